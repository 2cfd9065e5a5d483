#pragma once
// Wires the class library to the Qt GUI once a QApplication exists (the
// application's start-up calls Install):
// - the focused view becomes the application's target, so menu commands start
//   there and go down the chain;
// - alerts and file dialogs get real message boxes and file choosers as their
//   default answerers (a test's answerer still comes first);
// - NimbSystem::Beep beeps.
// The program hands MakeQtApplication to NimbApplication::SetQtAppFactory, so
// the application it runs is a QApplication.

#include <QCoreApplication>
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
};
