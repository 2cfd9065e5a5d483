// One QApplication (offscreen) for the whole binary: the sub-editor's list
// and the editor are real widgets.

#include "tests/support/QVTestApplication.h"

namespace {
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);
}  // namespace
