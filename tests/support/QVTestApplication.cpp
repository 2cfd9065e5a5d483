/*
 * Makes the binary's QApplication, either left alive until exit or owned by a gtest environment;
 * both ways first check for an existing instance.
 */
#include "tests/support/QVTestApplication.h"

#include <QApplication>

namespace {

std::unique_ptr<QApplication> MakeApplication() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to both for the application's whole life.
    static int argc = 1;
    static char name[] = "quorvel_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

void QVEnsureTestApplication() {
    if (QCoreApplication::instance()) return;
    static QApplication* app = MakeApplication().release();
    (void)app;
}

// Defined here because the header only declares QApplication, which unique_ptr must see whole to
// delete.
QVTestApplicationEnvironment::QVTestApplicationEnvironment() = default;
QVTestApplicationEnvironment::~QVTestApplicationEnvironment() = default;

void QVTestApplicationEnvironment::SetUp() {
    if (!QCoreApplication::instance()) iApp = MakeApplication();
}

void QVTestApplicationEnvironment::TearDown() { iApp.reset(); }
