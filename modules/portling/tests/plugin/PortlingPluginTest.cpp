// The Portling plug-in as the program loads it: Portling.Module in a Modules
// folder, loaded by the program's own loader at start-up, its classes
// registered, its object resources and texts added, its two items in the
// application's "Import/Export" submenu. Both items are chosen as the user
// chooses them (the menu's actions) on a gallery's folder, and exiftool reads
// what the import wrote. The plug-in's string table answers every text its
// code and resources use.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "app/QVApp.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

// Registered while the globals are initialized, which is before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

// Builds a small JPEG whose IPTC block holds a record version and the caption at 2/120. The block
// sits in Photoshop resource 0x0404, where readers of IPTC look for it.
std::vector<uint8_t> Jpeg(const char* caption) {
    const auto iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// exiftool answers with an array that has one object for each file, and -G1 puts the group in
// front of each name, as in "IPTC:Caption-Abstract". A failed run or one over two minutes gives an
// empty object, so a comparison of a tag then fails instead of crashing.
QJsonObject Tags(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {"-j", "-a", "-G1", "-sep", "|", path});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
}

// Each test gets its own folder, program and freshly loaded plug-in. The folder is declared first
// and therefore destroyed last, after the program that uses it.
class PortlingPlugin : public ::testing::Test {
protected:
    // The dialogs get their answers before the program starts, because start-up itself may ask for
    // a file. If a step here fails the test body is skipped, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        const QString modules = iDir.File("Modules");
        ASSERT_TRUE(QDir().mkpath(modules));
        ASSERT_TRUE(
            QFile::copy(QString::fromUtf8(QV_PORTLING_PLUGIN_PATH), modules + "/Portling.Module"));
        // Keeps each request for later checks and hands out the prepared answers in order. With
        // none left it returns an empty name, so an unexpected dialog cannot hold up the test.
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request& request) {
            iRequests.push_back(request);
            return iAnswers.isEmpty() ? NimbWString() : iAnswers.takeFirst();
        });
        // The structure dialog is answered with its own OK button.
        NimbWindow::SetModalAnswerer([](NimbWindow& window) {
            auto* ok = dynamic_cast<NimbButton*>(window.FindSubview(FourCC("okay")));
            if (!ok) return NimbWindow::kResultCancel;
            ok->Click();
            // Clicking OK has to end the dialog by itself. If the window is still modal
            // afterwards, the button did not work and the dialog counts as cancelled.
            return window.IsRunningModal() ? NimbWindow::kResultCancel : NimbWindow::kResultOK;
        });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        // Must come before StartUp, which loads the modules from this folder.
        iApp->SetModulesFolder(modules);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init': the module objects
    }
    // The program goes first, as it still uses the plug-in. The object resource and the answerers
    // are global and would reach into the next test; the file answerer also points to this
    // fixture. The program may be missing when SetUp stopped early.
    void TearDown() override {
        if (iApp) iApp->ShutDown();
        iApp.reset();  // unloads the plug-in
        NimbObjectResources::Get().RemoveResource("PortlingModule", FourCC("PoLg"));
        NimbWindow::SetModalAnswerer({});
        NimbFileDialog::SetAnswerer({});
    }
    // Looks the command up through the whole menu bar, so a test does not depend on where the item
    // stands.
    static NimbMenuItem* Item(const char* command) {
        uint32_t code = 0;
        EXPECT_TRUE(FourCCFromText(command, code));
        return FindCommand(NimbMenuBar::GetMenuBar(), code);
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    std::vector<NimbFileDialog::Request> iRequests;
    QStringList iAnswers;
};

}  // namespace

TEST_F(PortlingPlugin, LoadsRegistersItsClassesAndAddsItsMenuItems) {
    const QVModuleLoader::Plugin* plugin = iApp->GetModuleLoader().FindPlugin("Portling");
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->HasError()) << plugin->error.toStdString();
    EXPECT_EQ(plugin->state, QVModuleLoader::State::Running);
    for (const char* name : {"QVPortling", "QVStructureEditor"})
        EXPECT_NE(NimbClassRecord::Find(name), nullptr) << name;
    ASSERT_NE(iApp->GetPortlingModule(), nullptr);
    EXPECT_STREQ(iApp->GetPortlingModule()->GetClassName(), "QVPortling");

    NimbMenuItem* read = Item("Impo");
    NimbMenuItem* write = Item("Expo");
    ASSERT_NE(read, nullptr);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(read->GetText(), "Read IPTC...");
    EXPECT_EQ(write->GetText(), "Write IPTC...");
    // Both items have to share one submenu, and that submenu has to hang in the Modules menu.
    // Equal titles alone would also fit two separate submenus.
    EXPECT_EQ(read->GetMenu(), write->GetMenu());
    EXPECT_EQ(read->GetMenu()->GetTitle(), "Import/Export");
    EXPECT_EQ(iApp->GetModulesMenu()->IndexOf(read->GetMenu()) >= 0, true);
    // Without a folder in front there is nothing to read into.
    EXPECT_FALSE(read->UpdateEnabled());
}

TEST_F(PortlingPlugin, ReadAndWriteFromTheMenuOnAGallerysFolder) {
    QDir().mkpath(iDir.File("pictures"));
    const QString picture = iDir.Write("pictures/beach.jpg", Jpeg("Old"));
    NimbFile folder(iDir.File("pictures"));
    iApp->OpenDocument(&folder);
    // The gallery is counted only after the posted messages have been delivered, since opening a
    // document may leave work to them.
    iApp->DeliverPostedMessages();
    ASSERT_EQ(QVGallery::CountGalleries(), 1);
    QVAssetHandler* handler = QVGallery::GetGalleryAt(0)->GetAssetHandler();
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->GetCount(), 1);
    // Makes this folder's handler the current one and marks it as up to date, so that the menu
    // commands work on the picture written above.
    QVAssetMgr::GetInstance()->SetCurrentHandler(handler);
    QVAssetMgr::GetInstance()->SetCurrentHandlerDirty(false);

    // Write IPTC... of the folder (nothing marked: every picture), with the
    // default structure, then the caption changed in the file, read back.
    const QString values = iDir.File("IPTCValues.txt");
    iAnswers = {values};
    iRequests.clear();  // start-up may have asked for its folder
    // Triggers the action as a click would. The dialogs are answered inside this call, so the file
    // and the alert can be checked right after it.
    Item("Expo")->GetAction()->trigger();
    ASSERT_EQ(iRequests.size(), 1u);
    EXPECT_EQ(iRequests[0].defaultName, "IPTCValues.txt");
    ASSERT_TRUE(QFile::exists(values));
    EXPECT_EQ(
        iAlerts.Texts(),
        QStringList{QString::fromUtf8("1 picture was written to \u201CIPTCValues.txt\u201D.")});

    QFile file(values);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Stops the test if the caption is not there, because the replacement below would then change
    // nothing and the import would simply read the old text back.
    ASSERT_TRUE(bytes.contains("<-->\tOld<-->\t"));
    // The separators on both sides are part of the match, so only a column that is exactly "Old"
    // changes and the columns around it keep their places.
    bytes.replace("<-->\tOld<-->\t", "<-->\tFrom the agency<-->\t");
    iDir.Write("agency.txt", bytes);
    iAnswers = {iDir.File("agency.txt")};
    // Forgets the alert of the export, so that the next comparison sees only what the import
    // reports.
    iAlerts.Clear();
    Item("Impo")->GetAction()->trigger();
    EXPECT_EQ(iAlerts.Texts(), QStringList{"1 record read, 1 file found."});
    // Without exiftool the test still proves that one record was read and matched to its file, but
    // not what was written into the picture.
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(Tags(picture).value("IPTC:Caption-Abstract").toString(), "From the agency");
    }
}

// Collects the texts from the sources and looks each one up in the table, so a text changed in
// only one of the two places is found.
TEST_F(PortlingPlugin, ItsStringTableAnswersEveryTextItUses) {
    const QString source = qEnvironmentVariable("QV_SOURCE_DIR");
    if (source.isEmpty()) GTEST_SKIP() << "the sources are not known";
    // "$$$/key=text" in the code (adjacent literals joined) and the resources.
    static const QRegularExpression kLiterals(
        QStringLiteral("\"(\\$\\$\\$/(?:[^\"\\\\]|\\\\.)*)\"((?:\\s*\"(?:[^\"\\\\]|\\\\.)*\")*)"));
    static const QRegularExpression kPart(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList texts;
    QDirIterator it(source + "/modules/portling", {"*.cpp", "*.h", "*.json"}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        // The tests contain such literals themselves, for instance in the patterns above, and the
        // table does not have to answer those.
        if (path.contains("/tests/")) continue;
        QFile code(path);
        ASSERT_TRUE(code.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(code.readAll());
        for (auto match = kLiterals.globalMatch(content); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            QString text = m.captured(1);
            // Appends the literals that follow directly, as the C++ compiler joins them:
            // "$$$/a=One " and "two" become "$$$/a=One two".
            for (auto part = kPart.globalMatch(m.captured(2)); part.hasNext();)
                text += part.next().captured(1);
            // JSON keeps several texts a line apart in one string.
            for (const QString& one : text.split("\\n")) texts << one;
        }
    }
    // A wrong path or pattern would find few texts or none, and the loop below would then pass
    // without testing anything.
    ASSERT_GT(texts.size(), 40);
    const QString tablePath = source + "/modules/portling/resources/StringTables/Portling.zstrings";
    QFile tableFile(tablePath);
    ASSERT_TRUE(tableFile.open(QIODevice::ReadOnly));
    NimbLocalizer& localizer = NimbLocalizer::Get();
    // The localizer is shared by the whole program. It is emptied here so that only this table can
    // answer, and again at the end so that the table does not stay behind.
    localizer.Clear();
    ASSERT_GT(localizer.AddTable(tableFile.readAll()), 40);
    for (QString text : texts) {
        // The text was read from source code, where a tab is still a backslash and a letter.
        text.replace("\\t", "\t");
        NimbWString key, fallback;
        bool hasDefault = false;
        // A text without a default of its own offers nothing to compare with and is passed over.
        if (!NimbLocalizer::SplitText(text, key, fallback, hasDefault) || !hasDefault) continue;
        SCOPED_TRACE(key.toStdString());
        // The key is asked for separately, because getting the default text back does not by
        // itself show that the table holds it.
        EXPECT_TRUE(localizer.HasKey(key));
        EXPECT_EQ(NimbLocalizer::Localize(text), fallback);
    }
    localizer.Clear();
}
