#pragma once
// Wires the class library to the Qt GUI once a QApplication exists (the
// application's start-up calls Install):
// - the focused view becomes the application's target, so menu commands start
//   there and go down the chain;
// - alerts and file dialogs get real message boxes and file choosers as their
//   default answerers (a test's answerer still comes first);
// - NimbSystem::Beep beeps;
// - the program's command keys win over text widgets' own (NimbCommandKeys).
// The program hands MakeQtApplication to NimbApplication::SetQtAppFactory, so
// the application it runs is a QApplication.

#include <QCoreApplication>
#include <QLineEdit>
#include <QStringList>
#include <memory>

#include "nimb/NimbAlert.h"
#include "nimb/NimbFileDialog.h"

class NimbGui {
public:
    // Safe to call more than once; does nothing without a QApplication.
    static void Install();
    // Makes a QApplication (the factory for NimbApplication::Run).
    static std::unique_ptr<QCoreApplication> MakeQtApplication(int& argc, char** argv);
    // The answerers Install sets, for callers that want only them.
    static int32_t ShowAlert(const NimbAlert::Request& request);
    static NimbWString ShowFileDialog(const NimbFileDialog::Request& request);

    // Window managers cut a title wider than its window in the middle
    // ("Choos… oding"): the width a dialog needs for its title to show whole
    // beside the title bar's icon and buttons, in a bold title font.
    static int TitleFittingWidth(const QString& title);
    // Makes the dialog at least that wide (a message box through its layout,
    // which it sizes itself by when it shows).
    static void FitToTitle(QWidget& dialog);
    // QInputDialog's questions, each dialog wide enough for its title; the
    // answer and *ok as QInputDialog gives them.
    static QString AskText(const QString& title, const QString& label, QLineEdit::EchoMode echo,
                           const QString& text, bool* ok);
    static QString AskItem(const QString& title, const QString& label, const QStringList& items,
                           int current, bool* ok);
};
