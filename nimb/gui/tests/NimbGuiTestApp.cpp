// One QApplication for the whole test binary (offscreen), made before the
// first test and freed after the last.

#include "tests/support/QVTestApplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);
}  // namespace
