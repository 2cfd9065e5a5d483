// The desk as the build installs it. Started with the Modules folder exactly
// as the build makes it, the program opens a picture from its gallery in the
// standard mask; a headline typed and saved through the File menu reaches the
// file, and its Country, Sub-location and date stay as they were. A desk that
// copies the optional Ostel plug-in into its Modules folder gets that
// customer's mask instead.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <vector>

#include "app/QVApp.h"
#include "app/tests/DeskRoad.h"
#include "app/tests/QVBuiltModules.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVModuleLoader.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCloseWindows.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace {

constexpr int32_t kHeadlineDataset = 105;
constexpr int32_t kSublocationDataset = 92;
constexpr int32_t kCountryDataset = 101;

// A camera picture of a place, dated: what the customer mask used to break
// (a Country it refused as a time, a Sub-location it wrote its week over).
std::vector<uint8_t> PictureOfAPlace() {
    QVIimBuilder iim;
    iim.Text(1, 90, "\x1b%G")
        .Number16(2, 0, 4)
        .Text(2, 55, "20240315")
        .Text(2, kSublocationDataset, "Old Harbour")
        .Text(2, kCountryDataset, "Norway");
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

QJsonObject IptcByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:all", path});
    if (!tool.waitForFinished(60000)) return {};
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return results.size() == 1 ? results[0].toObject() : QJsonObject();
}

// The title labels the editor shows, one per field.
QStringList ShownTitles(QVEditor& editor) {
    QStringList titles;
    for (QVEntry* entry : editor.GetEntryList())
        for (NimbView* view : entry->GetSubviews())
            if (auto* text = dynamic_cast<NimbStaticText*>(view)) {
                titles << text->GetText();
                break;
            }
    return titles;
}

QVEntry* EntryOfDataset(QVEditor& editor, int32_t dataset) {
    for (QVEntry* entry : editor.GetEntryList())
        if (entry->GetRecord() == 2 && entry->GetDataset() == dataset) return entry;
    return nullptr;
}

// Types into the entry's field as a user does, its window in front and the
// field focused; answers the field for the keys that follow.
QWidget* TypeInto(NimbWindow& window, QVEntry& entry, const char* text) {
    QWidget* field =
        entry.GetTextField() ? entry.GetTextField()->GetWidget() : entry.GetTextView()->GetWidget();
    Activate(window);
    field->setFocus();
    QTest::keyClicks(field, text);
    return field;
}

class DeskAsInstalled : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        NimbWindow::SetModalAnswerer([](NimbWindow&) { return NimbWindow::kResultCancel; });
        ASSERT_TRUE(QDir().mkpath(iDir.File("pics")));
        iPicture = iDir.File("pics/place.jpg");
        const std::vector<uint8_t> bytes = PictureOfAPlace();
        QFile file(iPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
                  qint64(bytes.size()));
    }
    void TearDown() override {
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        PutDeskAway(iApp);
    }

    void StartWithModules(const QString& modules) {
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        iApp->SetModulesFolder(modules);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init' makes the module objects
        Settle();
    }
    QStringList LoadedPlugins() const {
        QStringList names;
        for (const QVModuleLoader::Plugin& plugin : iApp->GetModuleLoader().GetPlugins()) {
            EXPECT_FALSE(plugin.HasError()) << plugin.error.toStdString();
            names << QString::fromStdString(plugin.name);
        }
        return names;
    }
    // The picture opened as a user opens it: its gallery, a click on its
    // cell and Return.
    QVEditor* OpenFromGallery() {
        NimbFile folder(iDir.File("pics"));
        iApp->OpenDocument(&folder);
        Settle();
        QVGallery* gallery = QVGallery::FindGalleryOfFolder(folder);
        EXPECT_NE(gallery, nullptr);
        if (!gallery) return nullptr;
        QVAssetHandler* pictures = gallery->GetAssetHandler();
        EXPECT_EQ(pictures->GetCount(), 1);
        if (pictures->GetCount() != 1) return nullptr;
        Activate(*gallery->GetGalleryWindow());
        gallery->ClickSelect(pictures->GetItem(0), false);
        gallery->GetGalleryView()->Focus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Settle();
        return QVEditorMgr::GetInstance()->FindEditorForAsset(pictures->GetItem(0));
    }

    QVTestDir iDir;
    QString iPicture;
    QVPluginResourcesGuard iResources;  // declared before the program: it outlives it
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
};

}  // namespace

TEST_F(DeskAsInstalled, TheBuildsModulesGiveTheStandardMaskWhichSavesAndKeepsThePlace) {
    EXPECT_EQ(PluginFilesIn(BuiltModulesFolder()).join(", ").toStdString(),
              "Exif.Module, Portling.Module, Tessily.Module, Vigilo.Module, Xmp.Module");
    StartWithModules(BuiltModulesFolder());
    EXPECT_EQ(LoadedPlugins().join(", ").toStdString(), "Exif, Portling, Tessily, Vigilo, Xmp");

    QVEditor* editor = OpenFromGallery();
    ASSERT_NE(editor, nullptr);
    NimbWindow& window = *editor->GetEditorWindow();
    EXPECT_FALSE(editor->IsModified()) << "a picture opens unchanged";
    const QStringList titles = ShownTitles(*editor);
    for (const char* title : {"Headline", "Country", "Sublocation", "Caption"})
        EXPECT_TRUE(titles.contains(QString::fromLatin1(title))) << titles.join(", ").toStdString();
    EXPECT_FALSE(titles.contains("Sendezeit:")) << titles.join(", ").toStdString();

    // A headline typed into its field.
    QVEntry* headline = EntryOfDataset(*editor, kHeadlineDataset);
    ASSERT_NE(headline, nullptr);
    TypeInto(window, *headline, "Ferry at dawn");
    Settle();
    ASSERT_EQ(headline->GetText(), "Ferry at dawn");

    // File > Save, chosen as a click on the item does.
    NimbMenuItem* save = FindCommand(NimbMenuBar::GetMenuBar(), QVEditor::kMsgSave);
    ASSERT_NE(save, nullptr);
    Activate(window);
    QMenu* menu = save->GetMenu()->GetQMenu();
    menu->popup(window.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(save->GetAction()->isEnabled());
    save->GetAction()->trigger();
    menu->hide();
    Settle();
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const QJsonObject tags = IptcByExiftool(iPicture);
    EXPECT_EQ(tags["Headline"].toString(), "Ferry at dawn");
    EXPECT_EQ(tags["Country-PrimaryLocationName"].toString(), "Norway");
    EXPECT_EQ(tags["Sub-location"].toString(), "Old Harbour");
    EXPECT_EQ(tags["DateCreated"].toString(), "2024:03:15");
}

// A PNG named as a JPEG is captioned as the PNG it is: the headline typed
// and saved with Ctrl+S reaches its XMP, which exiftool reads from a PNG it
// finds valid but for its name.
TEST_F(DeskAsInstalled, APngNamedJpgIsCaptionedAsAPng) {
    const QByteArray png = QVPictureFixtures::Png(QSize(64, 48), Qt::darkCyan);
    {
        QFile file(iPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(png), png.size());
    }
    StartWithModules(BuiltModulesFolder());
    QVEditor* editor = OpenFromGallery();
    ASSERT_NE(editor, nullptr);
    NimbWindow& window = *editor->GetEditorWindow();
    QVEntry* headline = EntryOfDataset(*editor, kHeadlineDataset);
    ASSERT_NE(headline, nullptr);
    QWidget* field = TypeInto(window, *headline, "Ferry at dawn");
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    QProcess tool;
    tool.start("exiftool", {"-j", "-validate", "-warning", "-a", "-File:FileType",
                            "-XMP-photoshop:Headline", iPicture});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    ASSERT_EQ(results.size(), 1);
    const QJsonObject tags = results[0].toObject();
    EXPECT_EQ(tags["FileType"].toString(), "PNG");
    EXPECT_EQ(tags["Headline"].toString(), "Ferry at dawn");
    // Its one warning is the name the user gave it.
    EXPECT_EQ(tags["Validate"].toString(), "1 Warning")
        << QJsonDocument(tags).toJson().toStdString();
    EXPECT_TRUE(tags["Warning"].toString().startsWith("File has wrong extension"))
        << QJsonDocument(tags).toJson().toStdString();
}

TEST_F(DeskAsInstalled, OstelCopiedIntoModulesBringsItsCustomerMask) {
    const QString modules = iDir.File("desk/Modules");
    ASSERT_TRUE(InstallBuiltModules(modules, {QString::fromUtf8(QV_OSTEL_PLUGIN_PATH)}));
    StartWithModules(modules);
    EXPECT_TRUE(LoadedPlugins().contains("Ostel"));

    QVEditor* editor = OpenFromGallery();
    ASSERT_NE(editor, nullptr);
    const QStringList titles = ShownTitles(*editor);
    EXPECT_TRUE(titles.contains("Sendezeit:")) << titles.join(", ").toStdString();
    EXPECT_FALSE(titles.contains("Country")) << titles.join(", ").toStdString();
}

// A program ended without its shut-down (a tool that frees the application
// object, as the benchmarks do) while an editor with the Exif plug-in's page
// is open: the editor goes before the plug-ins' code does.
TEST_F(DeskAsInstalled, EndedWithAnEditorOpenTheEditorGoesBeforeThePlugins) {
    StartWithModules(BuiltModulesFolder());
    QVEditor* editor = OpenFromGallery();
    ASSERT_NE(editor, nullptr);
    ASSERT_GT(editor->GetSubEditorCount(), 0) << "the Exif page";
    iApp.reset();
    EXPECT_EQ(QVEditorMgr::GetInstance(), nullptr);
}
