// One QApplication (offscreen) for the whole binary: the structure dialog
// and the editors are real widgets.

#include "tests/support/QVTestApplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);
}  // namespace
