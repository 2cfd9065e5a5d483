#pragma once
// The whole program started as a user starts it, with the built Ostel.Module
// in the Modules folder beside it (or without it); the customer mask is
// reached only as a user reaches it: keys typed into its fields, the
// editor's save key, the buttons of its date popup.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/QVApp.h"
#include "app/tests/DeskRoad.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVHashTextField.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCloseWindows.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace ostel_test {

// A key typed into the window: into its focused widget when it has one.
inline void Press(NimbWindow& window, Qt::Key key,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* top = window.GetTopLevel();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, key, modifiers);
    Settle();
}

// Clicks into the field, selects what it holds and types the text over it.
inline void TypeInto(NimbView* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QWidget* widget = field->GetWidget();
    ASSERT_NE(widget, nullptr);
    field->Focus();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->selectAll();
    if (text.isEmpty())
        QTest::keyClick(widget, Qt::Key_Backspace);
    else
        QTest::keyClicks(widget, text);
    Settle();
}

class OstelFixture : public ::testing::Test {
protected:
    // Whether the program starts with the plug-in in its Modules folder.
    virtual bool WithPlugin() const { return true; }

    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        const QString modules = iDir.File("install/bin/Modules");
        ASSERT_TRUE(QDir().mkpath(modules));
        if (WithPlugin()) {
            ASSERT_TRUE(
                QFile::copy(QString::fromUtf8(QV_OSTEL_PLUGIN_PATH), modules + "/Ostel.Module"));
        }
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init' makes the module objects
        Settle();
    }
    void TearDown() override {
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        QVCloseWindowsUnasked();
        Settle();
        if (iApp) iApp->ShutDown();
        iApp.reset();  // unloads the plug-in
        NimbObjectResources& resources = NimbObjectResources::Get();
        resources.RemoveResource("OSTELModule", FourCC("Ostl"));
        resources.RemoveResource("EditorMaskCustomModule", FourCC("OSTL"));
        resources.RemoveResource("ostelDateViewModule", FourCC("APdv"));
        NimbAlert::SetDefaultAnswerer({});
        NimbFileDialog::SetAnswerer({});
        NimbWindow::SetModalAnswerer({});
    }

    // An editor open on the picture, in front.
    QVEditor* OpenEditor(const QString& path) {
        NimbFile file(path);
        QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
        Settle();
        EXPECT_NE(editor, nullptr);
        if (editor && editor->GetEditorWindow()) Activate(*editor->GetEditorWindow());
        return editor;
    }
    // The field the user types into: the entry's text field or text view.
    static NimbView* FieldOf(QVEditor* editor, int32_t fieldId) {
        QVEntry* entry = editor->FindEntry(fieldId);
        if (!entry) return nullptr;
        if (entry->GetTextField()) return entry->GetTextField();
        return entry->GetTextView();
    }
    // Day, month and year typed into the date field's popup.
    static void TypeDate(QVEditor* editor, int32_t fieldId, const QString& day,
                         const QString& month, const QString& year) {
        QVEntry* entry = editor->FindEntry(fieldId);
        ASSERT_NE(entry, nullptr);
        QVDateView* view = entry->GetDateView();
        ASSERT_NE(view, nullptr);
        TypeInto(view->GetDayField(), day);
        TypeInto(view->GetMonthField(), month);
        TypeInto(view->GetYearField(), year);
    }
    static NimbWString TextOf(QVEditor* editor, int32_t fieldId) {
        QVEntry* entry = editor->FindEntry(fieldId);
        return entry ? entry->GetText() : NimbWString("<no entry>");
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace ostel_test
