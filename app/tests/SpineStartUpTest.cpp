// The program's spine with real widgets: the application object built from
// its resource starts, shows its main window and menus, answers commands and
// enable queries, opens documents and shuts down in order.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenuBar>
#include <functional>

#include "app/KPSplashWindow.h"
#include "app/QVApp.h"
#include "app/QVMainWindow.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopupFile.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/FQScrollText.h"
#include "nimb/gui/NimbFont.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVLockPrefs.h"
#include "shell/QVPrintMgr.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"
#include "thesaurus/QVThesaurus2.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the codes it is told to, recording them; answers enable queries.
class Recorder : public NimbMessageHandler {
public:
    explicit Recorder(std::vector<uint32_t> takes) : iTakes(std::move(takes)) {}
    bool HandleMessage(NimbMessage& message) override {
        // Codes outside the list go on to the base class, so one recorder can stand in for a view
        // that knows just a few commands.
        if (std::find(iTakes.begin(), iTakes.end(), message.GetCode()) == iTakes.end())
            return NimbMessageHandler::HandleMessage(message);
        // A query is answered by taking it but is not recorded. iReceived therefore holds real
        // commands only, in the order they came.
        if (!message.IsEnableQuery()) iReceived.push_back(FourCCText(message.GetCode()));
        return true;
    }
    std::vector<std::string> iReceived;

private:
    std::vector<uint32_t> iTakes;
};

// A text that is no valid code fails the test without stopping it.
uint32_t Code(const char* text) {
    uint32_t code = 0;
    EXPECT_TRUE(FourCCFromText(text, code)) << text;
    return code;
}

// Each test begins with a running application on its own folder. A test that needs a different
// start shuts this one down, resets iApp and calls Start again.
class SpineStartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // iApp for null.
        ASSERT_TRUE(iDir.IsValid());
        // No real dialog may block a test: alerts and file choosers are scripted.
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        // A developer's switch: the window menu gets the "UnitTests" menu.
        iDir.Write("config/Quorvel/Settings/Log/UnitTests", QByteArray());
        // The start comes last because it reads what was set up above: the switch file has to
        // exist before the menus are built.
        Start();
    }
    // The assertions leave only this function. After a failed start the failure is recorded, but
    // the calling test goes on with its next line.
    void Start(const char* dataFolder = "config/Quorvel") {
        iApp = QVMakeTestApp(iDir, dataFolder);
        ASSERT_TRUE(iApp);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        // The tests run no event loop of their own here, so the message that start-up leaves
        // posted is delivered by hand.
        iApp->DeliverPostedMessages();  // 'Init'
    }
    void TearDown() override {
        // iApp is already null in tests that ended the application themselves.
        if (iApp) iApp->ShutDown();
        iApp.reset();
        NimbAlert::SetDefaultAnswerer({});
        NimbFileDialog::SetAnswerer({});
        NimbFileDialog::SetDefaultAnswerer({});
        // The answerers are static and some capture a test's locals by reference. Clearing them
        // keeps the next test from calling into variables that are gone.
        NimbWindow::SetModalAnswerer({});
    }
    // The item is looked up anew on each call, so no pointer from an earlier start or an earlier
    // state of the menus is kept. Callers check for null where the item may be missing.
    NimbMenuItem* Item(const char* command) {
        return FindCommand(NimbMenuBar::GetMenuBar(), Code(command));
    }

    // Members are destroyed in reverse order, so the folder outlasts the application that works in
    // it.
    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts;
};

TEST_F(SpineStartUpTest, StartsWithMainWindowMenusAndModules) {
    EXPECT_TRUE(iApp->IsInitialized());
    EXPECT_NE(QVThesaurus2::GetInstance(), nullptr);
    NimbWindow* main = iApp->GetMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsVisible());
    ASSERT_NE(main->GetMenuBar(), nullptr);
    QStringList titles;
    // The titles are read from the Qt menu bar itself, so this checks what the user sees, and the
    // list comparison checks the order too.
    for (QAction* action : main->GetWidget()->findChild<QMenuBar*>()->actions())
        titles << action->text();
    // The editor manager, built from its resource at start-up, adds "Caption".
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "Content", "Caption", "Gallery Subtitles",
                                   "Modules", "&Window", "&Help"}));
    // The managers built from their resources at start-up.
    EXPECT_NE(QVAssetMgr::GetInstance(), nullptr);
    EXPECT_NE(QVPrintMgr::GetInstance(), nullptr);
    EXPECT_NE(QVEditorMgr::GetInstance(), nullptr);
    // The references of the application resource.
    EXPECT_NE(iApp->GetGalleryMenu(), nullptr);
    EXPECT_NE(iApp->GetModulesMenu(), nullptr);
    // This item depends on the switch file that SetUp wrote before the start.
    ASSERT_NE(Item("RuNa"), nullptr);
    EXPECT_EQ(Item("RuNa")->GetMenu()->GetTitle(), "UnitTests");
    ASSERT_NE(iApp->GetPasswordTextField(), nullptr);
    EXPECT_TRUE(iApp->GetPasswordTextField()->IsPassword());
    // The splash shows while start-up goes on.
    bool splash = false;
    // The cast gives null for windows of other kinds, so only a visible splash window sets the
    // flag.
    for (NimbWindow* window : NimbWindow::GetWindows())
        splash = splash || (dynamic_cast<KPSplashWindow*>(window) && window->IsVisible());
    EXPECT_TRUE(splash);
    // An ordinary start must raise no alert; the tests below that expect one rely on that.
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // A look at the window: saved beside the test's files, and copied where
    // a developer asked for it.
    main->SetFrame(QRect(0, 0, 720, 460));
    iDir.Write("samples/beach.jpg", QByteArray("x"));
    NimbFile folder(iDir.File("samples"));
    iApp->OpenDocument(&folder);
    const QString shot = iDir.File("main-window.png");
    // grab() renders the widget into a pixmap itself, so the picture does not depend on what else
    // is on the screen.
    ASSERT_TRUE(main->GetWidget()->grab().save(shot));
    const QString keep = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    // Without the environment variable the picture stays in the test's folder only.
    if (!keep.isEmpty()) QFile::copy(shot, QDir(keep).filePath("main-window.png"));
}

TEST_F(SpineStartUpTest, OpenedFolderShowsItsGalleryAndIsListedAndRemembered) {
    iDir.Write("pics/a.jpg", QByteArray("x"));
    NimbFile folder(iDir.File("pics"));
    iApp->OpenDocument(&folder);
    ASSERT_EQ(QVGallery::CountGalleries(), 1);
    // The gallery is found through its folder as well as counted, so a gallery of some other
    // folder would not pass.
    EXPECT_NE(QVGallery::FindGalleryOfFolder(folder), nullptr);
    // The document list belongs to the concrete window class, while GetMainWindow hands out the
    // base type.
    auto* main = dynamic_cast<QVMainWindow*>(iApp->GetMainWindow());
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->GetDocumentList()->GetRowCount(), 1);
    // Column 2 of the list shows the folder's path.
    EXPECT_EQ(main->GetDocumentList()->GetCellText(0, 2), folder.GetPath());
    ASSERT_EQ(iApp->GetRecentList(QVApp::kRecentFolders)->size(), 1u);

    // The Open Recent menu follows once the current event is done.
    QCoreApplication::processEvents();
    // The lookup has to wait for the events above. Until then the menu still holds its template
    // item, which has the same command but carries no file and stays disabled.
    NimbMenuItem* recent = Item("RcMe");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->GetText(), folder.GetPath());
    // Enabling is worked out on request, so it is brought up to date before it is read.
    recent->GetMenu()->UpdateEnabling();
    EXPECT_TRUE(recent->IsEnabled());
}

TEST_F(SpineStartUpTest, CommandsReachTheTargetFirstThenTheApplication) {
    // The recorder takes 'SAVE' alone; every other command passes it by.
    Recorder view({FourCC("SAVE")});
    iApp->SetTarget(&view);
    ASSERT_NE(Item("SAVE"), nullptr);
    EXPECT_TRUE(Item("SAVE")->Choose());
    // Exactly one entry: the command arrived once, and any enable query sent along the way was
    // left out.
    EXPECT_EQ(view.iReceived, std::vector<std::string>{"SAVE"});

    // Enable queries: items the application answers, by its state and settings.
    QVAnpaInfo::SetReadEncoding(5);
    // Read encoding 5 goes with 'RMac' and write encoding 3 with 'WUni', so those two are expected
    // checked below. 'RWin' stands for read encoding 4 and stays unchecked.
    QVAnpaInfo::SetWriteEncoding(3);
    struct Case {
        const char* command;
        int32_t state;
        bool enabled;
        bool checked;
    } const cases[] = {
        {"OFol", NimbApplication::kStateRunning, true, false},
        {"OFol", NimbApplication::kStateCommandsDisabled, false, false},
        {"PREF", NimbApplication::kStateRunning, true, false},
        {"PREF", NimbApplication::kStateCommandsDisabled, false, false},
        {"RMac", NimbApplication::kStateRunning, true, true},
        {"RWin", NimbApplication::kStateRunning, true, false},
        {"WUni", NimbApplication::kStateRunning, true, true},
        {"RcMe", NimbApplication::kStateRunning, false, false},  // the template carries no file
    };
    // The recorder is still the target here but takes none of these codes, so the answers come
    // from beyond it. Each case sets the state itself and does not lean on the one before.
    for (const Case& c : cases) {
        iApp->SetState(c.state);
        NimbMenuItem* item = Item(c.command);
        ASSERT_NE(item, nullptr) << c.command;
        item->SetChecked(!c.checked);  // a stale mark goes
        item->UpdateEnabled();
        EXPECT_EQ(item->IsEnabled(), c.enabled) << c.command << " state " << c.state;
        EXPECT_EQ(item->IsChecked(), c.checked) << c.command;
    }
    // The last case may leave any state behind, and the command below needs a running application.
    iApp->SetState(NimbApplication::kStateRunning);
    // The recorder is a local and is gone before TearDown shuts the application down, so the
    // target must not point to it any longer.
    iApp->SetTarget(nullptr);

    // A command no view takes ends at the application.
    EXPECT_TRUE(Item("RWin")->Choose());
    // The read encoding was 5 before the command, so 4 can only come from it.
    EXPECT_EQ(QVAnpaInfo::GetReadEncoding(), 4);
}

// A caption read in one 8-bit encoding reads anew when the user chooses
// another read encoding, without a restart.
TEST_F(SpineStartUpTest, ChoosingAReadEncodingReadsCaptionsAgain) {
    // The choice is made before the asset is first read, so the first caption below is known to
    // come from this encoding.
    ASSERT_TRUE(Item("RWin")->Choose());
    // The caption holds the bytes E9 and E4, which are different characters in the two encodings.
    // That makes a stale caption visible.
    const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Caf\xE9 \xE4").Bytes();
    const QString path = iDir.Write(
        "pics/photo.jpg", QVJpegBuilder()
                              .SetImage(16, 16)
                              .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
                              .Build());
    QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(path));
    ASSERT_NE(asset, nullptr);
    // The test holds its own reference until the end, so the same object is asked after each
    // change of encoding.
    asset->Retain();
    ASSERT_NE(asset->GetAnpaInfo(), nullptr);
    // In the Windows encoding E9 is e with acute and E4 is a with diaeresis.
    EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), QString::fromUtf8("Caf\xC3\xA9 \xC3\xA4"));
    ASSERT_TRUE(Item("RMac")->Choose());
    // The same two bytes in the Mac encoding: E9 is E with grave and E4 is the per mille sign. The
    // asset was not fetched again, so it read its data anew.
    EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), QString::fromUtf8("Caf\xC3\x88 \xE2\x80\xB0"));
    ASSERT_TRUE(Item("RWin")->Choose());
    // Going back gives the first text again, which shows that the reading starts from the stored
    // bytes and not from the text decoded last.
    EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), QString::fromUtf8("Caf\xC3\xA9 \xC3\xA4"));

    // An open editor keeps the text it shows; the user is told to reopen it.
    NimbFile file(path);
    // The editor opens while the Windows encoding is in force, so its entry starts with the first
    // of the two texts.
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindEntry(1), nullptr);
    // Only the alert raised by the next choice shall count.
    iAlerts.Clear();
    ASSERT_TRUE(Item("RMac")->Choose());
    // Entry 1 is the caption field. Its text was decoded before the change and must not be
    // replaced under the user's hands.
    EXPECT_EQ(editor->FindEntry(1)->GetText(), QString::fromUtf8("Caf\xC3\xA9 \xC3\xA4"));
    EXPECT_EQ(iAlerts.Texts(), QStringList{"Opened images have to be reopened."});
    QVEditorMgr::GetInstance()->DeleteEditor(editor);
    (void)asset->Release();
}

TEST_F(SpineStartUpTest, AboutBoxShowsVersionAndScrollingTextThenGoes) {
    int runs = 0;
    // The answerer runs in place of the modal loop, so everything about the open box is checked
    // inside it, while its window still exists.
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) -> int32_t {
        auto* about = dynamic_cast<KPSplashWindow*>(&window);
        EXPECT_NE(about, nullptr);
        // The expectation above does not leave the function, and ASSERT cannot be used in a lambda
        // that returns a value, so null is tested again before use.
        if (about && about->GetScrollText()) {
            EXPECT_EQ(about->GetVersionText()->GetText(),
                      QStringLiteral("Version ") + QString::fromLatin1(QVApp::kVersion));
            EXPECT_FALSE(QString::fromLatin1(QVApp::kVersion).isEmpty());
            EXPECT_GT(about->GetScrollText()->CountLines(), 3);
            // The text is split at line feeds only, so a line that ended in CR LF keeps its
            // carriage return.
            EXPECT_EQ(about->GetScrollText()->GetLine(0), QByteArray("Quorvel\r"));
        }
        ++runs;
        return NimbWindow::kResultOK;
    });
    // Windows of the start-up are in this list too, so the count is compared with the one before
    // and not with a fixed number.
    const size_t before = NimbWindow::GetWindows().size();
    EXPECT_TRUE(Item("ABUT")->Choose());
    // Without this count the test would pass even if no box had opened, since the checks sit in
    // the answerer.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(NimbWindow::GetWindows().size(), before);
}

// A module that records what reaches it, and its own end.
class WatchedModule : public NimbModule {
public:
    explicit WatchedModule(std::vector<std::string>* log) : iLog(log) {}
    // The call has to stand in this class's destructor. Once the base destructor runs, a virtual
    // call no longer reaches the FreeMembers below.
    ~WatchedModule() override { FreeMembersOnce(); }
    bool HandleMessage(NimbMessage& message) override {
        // Every message is logged, so the exact comparison in the test also fails on one that
        // should not have come.
        iLog->push_back(FourCCText(message.GetCode()));
        return true;
    }
    void FreeMembers() override {
        // Logged before the base class frees its part, so the entry marks the beginning of the
        // end.
        iLog->push_back("freed");
        NimbModule::FreeMembers();
    }
    // Not owned. The vector must outlive the module, because the destructor may still write to it.
    std::vector<std::string>* iLog;
};

TEST_F(SpineStartUpTest, ShutDownSavesBeforeTheModulesGo) {
    std::vector<std::string> log;
    // The module passes to the application here; the test never deletes it.
    iApp->SetVigiloModule(new WatchedModule(&log));
    iApp->ShutDown();
    // The save message comes first, while the module can still act on it. The single "freed" shows
    // that the module's members are freed once.
    EXPECT_EQ(log, (std::vector<std::string>{"QVsp", "freed"}));
    EXPECT_EQ(iApp->GetVigiloModule(), nullptr);
    iApp.reset();
    // The thesaurus is gone once the application object is.
    EXPECT_EQ(QVThesaurus2::GetInstance(), nullptr);
}

}  // namespace

namespace {

TEST_F(SpineStartUpTest, PreferencesThatCannotBeReadOrWrittenAreToldOnce) {
    // SetUp has already started on the usual folder. That run has to end completely before one
    // begins on another folder.
    iApp->ShutDown();
    iApp.reset();
    iAlerts.Clear();
    // A settings folder this process has not written into yet.
    iDir.Write("other/Quorvel/PrefFile.prf", QByteArray("damaged"));
    // What a killed save of the preference file left beside it, and killed
    // saves of the stores in the settings folder and in folders at any depth in it.
    iDir.Write("other/Quorvel/QVTempPrefs2", QByteArray("half written"));
    const QStringList leftovers{"Settings/QVTempThes",
                                "Settings/Clipboards/QVTempDesc3",
                                "Settings/Popups/QVTempPopup1.txt",
                                "Settings/PortlingSettings/QVTempStructure",
                                "Settings/Clipboards/Sub/QVTempDesc",
                                "Settings/Clipboards/Sub/Deeper/QVTempDesc2.txt"};
    // These names matter because "QVTemplate.txt" also begins with "QVTemp". A clean-up that went
    // by that prefix alone would delete a user's file.
    const QStringList usersOwn{"Settings/Clipboards/QVTemplate.txt", "Settings/Popups/notes",
                               "Settings/Clipboards/Sub/QVTemplate.txt"};
    for (const QString& name : leftovers + usersOwn)
        iDir.Write("other/Quorvel/" + name, QByteArray("half written"));
    // Everything above has to be on disk by now, since both the clean-up and the reading of the
    // preferences happen during the start.
    Start("other/Quorvel");
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(iDir.File("other/Quorvel/" + name))) << name.toStdString();
    for (const QString& name : usersOwn)
        EXPECT_TRUE(QFileInfo::exists(iDir.File("other/Quorvel/" + name))) << name.toStdString();
    // The damaged file is told once, and the removed leftovers are not mentioned at all.
    ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
    // The alert has to name the path with ".damaged" at its end, so the user can find the old
    // file.
    EXPECT_TRUE(iAlerts.Texts()[0].contains(iDir.File("other/Quorvel/PrefFile.prf.damaged")))
        << iAlerts.Joined();
    EXPECT_FALSE(QFileInfo::exists(iDir.File("other/Quorvel/QVTempPrefs2")));

    NimbPrefSpace* prefs = iApp->GetPrefSpace();
    prefs->SetInt("QVTest_Written", 1);
    // The start must leave preferences that can be saved, even though the file it found was
    // damaged.
    ASSERT_EQ(prefs->Save(), kNoErr);
    // These bytes, with the value 1, are what has to survive the failed save below.
    const std::vector<uint8_t> written = QVTestDir::ReadBytes(prefs->GetPath());
    ASSERT_FALSE(written.empty());
    // An unsaved change gives the shutdown something to write.
    prefs->SetInt("QVTest_Written", 2);
    iAlerts.Clear();
    {
        // The disk is full when the program quits.
        QVFailingFileLayer full;
        // Zero makes the very first byte fail, so nothing of the new file can be written.
        full.iFailAfterBytes = 0;
        // Declared after the layer it refers to, so it ends first, and the checks below the braces
        // run without the failing layer.
        QVFileLayerScope scope(&full);
        iApp->ShutDown();
    }
    // Other alerts are allowed here, but this one must come exactly once.
    EXPECT_EQ(iAlerts.Texts().filter("The settings could not be saved").size(), 1)
        << iAlerts.Joined();
    // The file still holds the value 1 byte for byte, so a failed save neither empties nor
    // shortens the old one.
    EXPECT_EQ(QVTestDir::ReadBytes(iDir.File("other/Quorvel/PrefFile.prf")), written);
    iApp.reset();
}

namespace {
// Qt takes a plain function as its message handler, which cannot capture anything, so the texts
// are gathered in a global.
QStringList gLogged;
void KeepLogged(QtMsgType, const QMessageLogContext&, const QString& text) { gLogged << text; }
}  // namespace

TEST_F(SpineStartUpTest, AnUnattendedStartLogsPreferenceProblemsInsteadOfWaitingForABox) {
    iApp->ShutDown();
    iApp.reset();
    struct Case {
        const char* what;
        // Each case makes its own obstacle at the preference path. It is a function because a pipe
        // cannot be described by file contents.
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"damaged", [this](const QString&) { iDir.Write("other/Quorvel/PrefFile.prf", "x"); }},
        {"a pipe", [](const QString& path) {
             // Opening a pipe for reading normally waits until someone opens it for writing. A
             // start that simply opened it would hang, and no one is there to help.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = iDir.File("other/Quorvel/PrefFile.prf");
        // mkfifo makes no folders, so the parent has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // mkfifo also fails when the name is already taken.
        QFile::remove(path);
        c.make(path);
        iAlerts.Clear();
        gLogged.clear();
        // The switch is static and is set before the start, because the start decides by it
        // whether to show a box or write to the log.
        QVApp::SetQuitAfterStart(true);
        const QtMessageHandler previous = qInstallMessageHandler(KeepLogged);
        Start("other/Quorvel");
        // The handler is in place for the start alone, so messages from the shutdown do not count.
        qInstallMessageHandler(previous);
        // Put back at once, or later starts in this process would be unattended too.
        QVApp::SetQuitAfterStart(false);
        // Both halves matter: no box that would wait for an answer, and a log entry naming the
        // file, so the problem is not lost.
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        EXPECT_FALSE(gLogged.filter("PrefFile.prf").isEmpty()) << gLogged.join('\n').toStdString();
        iApp->ShutDown();
        iApp.reset();
        // The next case needs a folder without traces of this one, such as a set-aside damaged
        // file.
        QDir(iDir.File("other/Quorvel")).removeRecursively();
    }
}

TEST_F(SpineStartUpTest, AStartWithoutAnImageDecoderThumbnailsNeedCautionsOnce) {
    iApp->ShutDown();
    iApp.reset();
    iAlerts.Clear();
    // An installation whose image library lacks one of the decoders.
    QVQuickTimeMgr::SetNeededFormatsForTest({"jpeg", "tiff", "no-such-decoder"});
    Start();
    // The list is static and would outlive this application, so it is cleared as soon as the start
    // has used it.
    QVQuickTimeMgr::SetNeededFormatsForTest({});
    // The whole list is compared: one missing decoder gives one caution.
    EXPECT_EQ(iAlerts.Texts(), QStringList{"Quorvel needs QuickTime 2.5 or later for thumbnail "
                                           "creation."});
    // The missing decoder is no reason to give up; the start completes and shows its window as
    // usual.
    EXPECT_TRUE(iApp->IsInitialized());
    ASSERT_NE(iApp->GetMainWindow(), nullptr);
    EXPECT_TRUE(iApp->GetMainWindow()->IsVisible());
}

TEST_F(SpineStartUpTest, LockedPreferencesAskForThePasswordOncePerRun) {
    ASSERT_EQ(QVLockPrefs::SetPassword("secret"), kNoErr);
    ASSERT_TRUE(QVLockPrefs::SetLocked(true));
    // One answer for each prompt expected. takeFirst needs a list that is not empty, so a third
    // prompt has no valid answer.
    QStringList typed{"wrong", "secret"};
    int prompts = 0, preferenceRuns = 0;
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) -> int32_t {
        // The password window is told by its address. Any other modal window counts as the
        // preferences and is cancelled, so nothing is changed there.
        if (&window != iApp->GetPasswordWindow()) {
            ++preferenceRuns;
            return NimbWindow::kResultCancel;
        }
        ++prompts;
        iApp->GetPasswordTextField()->SetText(typed.takeFirst());
        return NimbWindow::kResultOK;
    });
    // This first choice goes through the wrong password, the alert, the right password and then
    // the preferences. The second goes straight to the preferences.
    EXPECT_TRUE(Item("PREF")->Choose());
    EXPECT_TRUE(Item("PREF")->Choose());
    EXPECT_EQ(prompts, 2);  // one wrong answer, then the right one; none the second time
    EXPECT_EQ(iAlerts.Texts(), QStringList{"Password wrong. Try again."});
    EXPECT_TRUE(iApp->IsUnlocked());
    // Both choices got through to the preferences, so the first was not lost to the password
    // question.
    EXPECT_EQ(preferenceRuns, 2);
    // Lock and password are static settings and would otherwise lock the preferences in later
    // tests.
    QVLockPrefs::ResetDefaults();
}

}  // namespace

TEST_F(SpineStartUpTest, TheFontMenuListsTheFamiliesAndSetsTheFocusedFieldsFont) {
    NimbMenu* names = iApp->GetFontNameMenu();
    ASSERT_NE(names, nullptr);
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // One item for each family and nothing else, so no separator or heading is in this menu.
    EXPECT_EQ(names->CountItems(), families.size());
    ASSERT_NE(Item("deFo"), nullptr);
    EXPECT_EQ(Item("deFo")->GetMenu()->GetItem(0)->GetSubmenu(), names);

    // A field in a window, as the focused target the menu commands go to.
    auto window = MakeNimb<NimbWindow>();
    ASSERT_EQ(window->Init(), kNoErr);
    auto made = MakeNimb<QVHashTextField>();
    ASSERT_EQ(made->Init(), kNoErr);
    // The plain pointer is taken before the field moves into the window, which owns it from then
    // on; made is empty afterwards.
    QVHashTextField* field = made.get();
    window->AddSubview(std::move(made));
    iApp->SetTarget(field);
    // Any one size item leads to the menu that holds them all. The wanted size is then found by
    // its text, since the command does not tell the sizes apart.
    NimbMenu* sizes = Item("FoSi")->GetMenu();
    NimbMenuItem* sixteen = nullptr;
    for (int32_t i = 0; i < sizes->CountItems(); ++i)
        if (sizes->GetItem(i)->GetText() == "16") sixteen = sizes->GetItem(i);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_TRUE(sixteen->Choose());
    EXPECT_EQ(field->GetFont().GetSize(), 16);
    // The last item is a real family because the menu holds nothing but families.
    NimbMenuItem* family = names->GetItem(names->CountItems() - 1);
    EXPECT_TRUE(family->Choose());
    EXPECT_EQ(field->GetFont().GetFamily(), family->GetText());
    // Choosing a family must leave the size chosen before as it was.
    EXPECT_EQ(field->GetFont().GetSize(), 16);
    // Style items turn their bit on and off; Plain clears them all.
    struct Case {
        const char* command;
        uint32_t style;
    } const cases[] = {
        {"FoSB", NimbFont::kStyleBold},
        {"FoSI", NimbFont::kStyleBold | NimbFont::kStyleItalic},
        {"FoSB", NimbFont::kStyleItalic},
        {"FoSU", NimbFont::kStyleItalic | NimbFont::kStyleUnderline},
        {"FoSS", NimbFont::kStyleItalic | NimbFont::kStyleUnderline | NimbFont::kStyleStrikeout},
        {"FoSP", NimbFont::kStylePlain}};
    // The order counts, as each case starts from the style the last one left. Bold is set, italic
    // joins it, the second 'FoSB' takes bold away, and italic stays until Plain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_NE(Item(c.command), nullptr);
        EXPECT_TRUE(Item(c.command)->Choose());
        EXPECT_EQ(field->GetFont().GetStyle(), c.style);
    }
    EXPECT_EQ(field->GetFont().GetSize(), 16);
    // The field goes with its window at the end of this test, before the application shuts down.
    iApp->SetTarget(nullptr);
}

TEST_F(SpineStartUpTest, ARunHoldingThePopupFolderRemembersIntoItEvenAfterItWasRemoved) {
    const QString popups = iDir.File("config/Quorvel/Settings/Popups");
    const QString list = popups + "/Popup_2_90.txt";
    auto city = MakeNimb<QVEntryControl>();
    ASSERT_EQ(city->Init(12), kNoErr);
    // The hold lasts until the end of the test, so all three values belong to one run.
    const QVPopupFile::FolderHeld held;
    bool changed = false;
    EXPECT_TRUE(city->RememberValue(QStringLiteral("Bern"), changed));
    EXPECT_EQ(city->GetPopupFilePath(), list);
    // The file is there after the first value, so writing does not wait for the end of the hold.
    ASSERT_TRUE(QFileInfo::exists(list));
    // Another program takes the folder away in the middle of the run: the
    // value it could not write is written with the next, into the folder
    // made again.
    ASSERT_TRUE(QDir(popups).removeRecursively());
    // The answer is false because nothing could be written, yet the value is kept for the next
    // write.
    EXPECT_FALSE(city->RememberValue(QStringLiteral("Genf"), changed));
    EXPECT_TRUE(city->RememberValue(QStringLiteral("Zug"), changed));
    QVPopupItemList items;
    ASSERT_EQ(QVPopupFile::Load(list, items), kNoErr);
    QStringList texts;
    for (const QVPopupItem& item : items) texts << item.GetText();
    // Bern is back although its file was deleted, so the whole list is written from memory and not
    // just the new values.
    EXPECT_EQ(texts, (QStringList{"Bern", "Genf", "Zug"}));
}
