// One QApplication for the whole test binary (offscreen), made before the
// first test and freed after the last.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "nimb_gui_tests";
        static char* argv[] = {name, nullptr};
        iApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { iApp.reset(); }

private:
    std::unique_ptr<QApplication> iApp;
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
}  // namespace
