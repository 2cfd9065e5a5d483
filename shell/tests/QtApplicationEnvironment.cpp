// One QApplication (offscreen) for the whole shell_tests binary: the windows,
// panels and print tests need widgets, and Qt allows one application object.

#include "tests/support/QVTestApplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);
}  // namespace
