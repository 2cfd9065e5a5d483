/*
 * Runs the real program inside a test and drives the find window, menus and keys from outside.
 * SetUp puts the plug-in files in place, starts the program and picks up the module and its
 * window; the helpers then type, click and open documents through them. The helpers that press a
 * key, click a button or open a document end in Settle, so a test can check the result on the next
 * line. TearDown closes windows, shuts the program down and clears the process-wide registrations,
 * so that the next test starts from the same state.
 */
#pragma once
// The whole program with the built Tessily.Module (and Xmp.Module) in the
// Modules folder beside it, started as a user starts it; the plug-in is
// reached only as a user reaches it: its window's fields and buttons, its
// menu items' actions and the keys typed into the window in front.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <utility>
#include <vector>

#include "app/QVApp.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GallerySettle.h"
#include "modules/tessily/QVTessily.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCloseWindows.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace tessily_test {

constexpr int32_t kCaptionField = 1;
constexpr uint32_t kFind = QVTessily::kCmdFind;
constexpr uint32_t kFindNext = QVTessily::kCmdFindNext;
constexpr uint32_t kFindAll = QVTessily::kCmdFindAll;
constexpr uint32_t kReplace = QVTessily::kCmdReplace;
// Changes only the text shown in open editors, while kReplaceInFiles also saves the pictures.
constexpr uint32_t kReplaceAll = QVTessily::kCmdReplaceAllInEditors;
constexpr uint32_t kReplaceInFiles = QVTessily::kCmdReplaceAllInFiles;
constexpr uint32_t kOpen = QVTessily::kCmdOpen;

// The gallery is settled on both sides of the delivery because a posted message may itself give
// the gallery new work.
inline void Settle() {
    SettleGallery();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->DeliverPostedMessages();
    SettleGallery();
}

// Brings the window to the front as a click on it would and waits until it
// is the active one, which window shortcuts need.
inline void Activate(NimbWindow& window) {
    QWidget* top = window.GetTopLevel();
    ASSERT_NE(top, nullptr);
    window.BringToFront();
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top, 5000)) << window.GetTitle().toStdString();
    Settle();
}

// A key typed into the window: into its focused widget when it has one.
inline void Press(NimbWindow& window, Qt::Key key,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Comes before the focus is read, since activating a window can move the focus.
    Activate(window);
    QWidget* top = window.GetTopLevel();
    QWidget* focus = QApplication::focusWidget();
    // The application's focus may lie in another window; the key then goes to the top-level widget
    // instead.
    QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, key, modifiers);
    Settle();
}

// The selection the entry's field shows: start and end.
inline std::pair<qsizetype, qsizetype> Selection(QVEntry& entry) {
    // An entry with neither kind of field reports 0, 0, the same as a caret at the start of the
    // text.
    qsizetype start = 0, end = 0;
    if (NimbTextView* view = entry.GetTextView())
        view->GetSelection(start, end);
    else if (QVHashTextField* field = entry.GetTextField())
        field->GetSelection(start, end);
    return {start, end};
}

class TessilyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        // File dialogs are answered in code, so a run does not wait for a user.
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        const QString modules = iDir.File("install/bin/Modules");
        // QFile::copy creates no folders, so the path must exist first. All the copies must be in
        // place before StartUp for the plug-ins to be loaded.
        ASSERT_TRUE(QDir().mkpath(modules));
        ASSERT_TRUE(
            QFile::copy(QString::fromUtf8(QV_TESSILY_PLUGIN_PATH), modules + "/Tessily.Module"));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_XMP_PLUGIN_PATH), modules + "/Xmp.Module"));
#if defined(QV_PORTLING_PLUGIN_PATH) && defined(QV_EXIF_PLUGIN_PATH)
        // A derived fixture can set the flag in its constructor, which gtest runs before SetUp.
        if (iWithPortling) {
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_PORTLING_PLUGIN_PATH),
                                    modules + "/Portling.Module"));
            ASSERT_TRUE(
                QFile::copy(QString::fromUtf8(QV_EXIF_PLUGIN_PATH), modules + "/Exif.Module"));
        }
#endif
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init' makes the module objects
        Settle();
        // A failed assertion here skips the test body, but gtest still calls TearDown, which
        // therefore checks iApp for null.
        iModule = iApp->GetModule(QVApp::kModuleTessily);
        ASSERT_NE(iModule, nullptr);
        ASSERT_STREQ(iModule->GetClassName(), "QVTessily");
        iWindow = iModule->FindObject<NimbWindow>();
        ASSERT_NE(iWindow, nullptr);
    }
    void TearDown() override {
        // Alerts raised while the windows close get No instead of the Cancel used during the test.
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        QVCloseWindowsUnasked();
        Settle();
        // The module's code goes away with the plug-in, so the borrowed pointer is dropped first.
        iModule = nullptr;
        if (iApp) iApp->ShutDown();
        iApp.reset();  // unloads the plug-ins
        // This registry is reached through a static Get and outlives iApp, so the entries are
        // removed by hand before another test loads the plug-ins again.
        NimbObjectResources::Get().RemoveResource("TessilyModule", FourCC("TeSy"));
        NimbObjectResources::Get().RemoveResource("XmpModule", FourCC("xmpM"));
        if (iWithPortling) {
            NimbObjectResources::Get().RemoveResource("PortlingModule", FourCC("PoLg"));
            NimbObjectResources::Get().RemoveResource("ExifModule", FourCC("exif"));
        }
        // The answerers are set through static functions and would otherwise carry over into the
        // next test.
        NimbAlert::SetDefaultAnswerer({});
        NimbFileDialog::SetAnswerer({});
        NimbWindow::SetModalAnswerer({});
    }

    // ---- the find window, as the user works it ----
    template <class T>
    T* View(const char (&identifier)[5]) {
        // The array reference admits just four characters plus the terminator. A view of another
        // type gives null, as a missing one does.
        return dynamic_cast<T*>(iWindow->FindSubview(FourCC(identifier)));
    }
    // Sets both texts and both boxes on each call: SetFind("cat") after SetFind("cat", "dog",
    // true) also replaces "dog" with the empty default and unticks whole words.
    void SetFind(const QString& text, const QString& replacement = {}, bool wholeWord = false,
                 bool matchCase = false) {
        for (auto [field, value] : {std::pair{View<NimbTextField>("fTxt"), text},
                                    std::pair{View<NimbTextField>("rTxt"), replacement}}) {
            ASSERT_NE(field, nullptr);
            // Selecting the old text first makes the typing replace it rather than add to it.
            field->SelectAll();
            field->TypeText(value);
        }
        for (auto [box, on] : {std::pair{View<NimbCheckBox>("whol"), wholeWord},
                               std::pair{View<NimbCheckBox>("case"), matchCase}}) {
            ASSERT_NE(box, nullptr);
            // A click toggles the box, so it is clicked only when its state differs.
            if (box->IsChecked() != on) box->Click();
        }
    }
    // The window's button of the command, clicked.
    void Click(uint32_t command) {
        NimbButton* button = nullptr;
        // A copy serving as the stack of a depth-first search through nested views; popping from
        // it leaves the window's own list alone.
        std::vector<NimbView*> views = iWindow->GetSubviews();
        while (!views.empty() && !button) {
            NimbView* view = views.back();
            views.pop_back();
            auto* candidate = dynamic_cast<NimbButton*>(view);
            if (candidate && candidate->GetCommand() == command) button = candidate;
            views.insert(views.end(), view->GetSubviews().begin(), view->GetSubviews().end());
        }
        ASSERT_NE(button, nullptr);
        button->Click();
        Settle();
    }
    // The Edit menu's item of the command.
    static NimbMenuItem* EditItem(uint32_t command) {
        NimbMenuBar* bar = NimbMenuBar::GetMenuBar();
        // Items count from 0, so 1 is the second menu in the bar.
        NimbMenuItem* edit = bar ? bar->GetItem(1) : nullptr;
        return edit ? FindCommand(edit->GetSubmenu(), command) : nullptr;
    }

    // ---- documents ----
    QVGallery* OpenGallery(const QString& folder) {
        NimbFile file(folder);
        iApp->OpenDocument(&file);
        Settle();
        // Looked up by folder after settling; null when no gallery shows that folder.
        return QVGallery::FindGalleryOfFolder(file);
    }
    static QVEditor* OpenEditor(const QString& path) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        Settle();
        return editor;
    }
    static QVEditor* EditorOf(const QString& path) {
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        for (int32_t i = 0; editors && i < editors->GetEditorCount(); ++i) {
            QVEditor* editor = editors->GetEditor(i);
            // An editor of a stored description may have no picture behind it and is passed over.
            NimbFile* file = editor->GetAsset() ? editor->GetAsset()->GetFile() : nullptr;
            // Paths are compared as plain strings, so pass the spelling iDir.Write returned.
            if (file && file->GetPath() == path) return editor;
        }
        return nullptr;
    }

    // Declared first so that it is destroyed last, after the program that was set up in it.
    QVTestDir iDir;
    // Set before SetUp: the Portling and Exif plug-ins are installed beside Tessily.
    bool iWithPortling = false;
    NimbPtr<QVApp> iApp;
    // Borrowed, like iWindow: both are found in SetUp and must not be used once TearDown has
    // begun.
    NimbModule* iModule = nullptr;
    NimbWindow* iWindow = nullptr;
    // Answers Cancel unless a test queues other answers, and keeps the alert texts for checking.
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
};

}  // namespace tessily_test
