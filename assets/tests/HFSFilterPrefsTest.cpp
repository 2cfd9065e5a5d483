/*
 * Checks the filters that hide files by name: how a name is matched, how the list is edited, and
 * how it is saved to and loaded from a preference store. The list is static state of
 * QVHFSFilterPrefs, so the tests share it and the fixture empties it after each one. LoadPrefs
 * replaces the list and falls back to a default filter when the store has no usable version.
 */
#include <gtest/gtest.h>

#include "assets/QVHFSFilterPrefs.h"
#include "nimb/NimbPrefSpace.h"

namespace {
using Filter = QVHFSFilterPrefs::Filter;

class HFSFilterPrefs : public ::testing::Test {
protected:
    void TearDown() override { QVHFSFilterPrefs::ClearFilters(); }
};
}  // namespace

TEST_F(HFSFilterPrefs, FreshInstallationHidesOnlySidecars) {
    NimbPrefSpace empty;
    QVHFSFilterPrefs::LoadPrefs(empty);
    struct Case {
        const char* name;
        bool filtered;
    };
    // The filter's text may stand anywhere in the name, so a.xmp.jpg is hidden, but its dot
    // counts, so xmp.jpg is not.
    const Case cases[] = {
        {"a.xmp", true}, {"A.XMP", true}, {"a.xmp.jpg", true}, {"a.jpg", false}, {"xmp.jpg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVHFSFilterPrefs::IsNameFiltered(c.name), c.filtered) << c.name;
}

TEST_F(HFSFilterPrefs, ActiveAndCaseRules) {
    // The two flags are active and case-sensitive, in this order: .TXT hides A.TXT but not a.txt,
    // and the inactive .jpg hides nothing.
    QVHFSFilterPrefs::AppendFilter({true, true, ".TXT"});
    QVHFSFilterPrefs::AppendFilter({false, false, ".jpg"});
    QVHFSFilterPrefs::AppendFilter({true, false, ""});  // would hide everything
    EXPECT_TRUE(QVHFSFilterPrefs::IsNameFiltered("A.TXT"));
    EXPECT_FALSE(QVHFSFilterPrefs::IsNameFiltered("a.txt"));
    EXPECT_FALSE(QVHFSFilterPrefs::IsNameFiltered("a.jpg"));
    EXPECT_FALSE(QVHFSFilterPrefs::IsNameFiltered("b.tif"));
}

TEST_F(HFSFilterPrefs, StoreRoundTripAndFallbacks) {
    QVHFSFilterPrefs::AddPreset();
    QVHFSFilterPrefs::AddPreset();  // twice gives duplicates
    QVHFSFilterPrefs::ReplaceFilter(0, {false, true, ".Jlh"});
    const std::vector<Filter> saved = QVHFSFilterPrefs::GetFilters();
    // Each preset adds five filters, and replacing one leaves the count at ten.
    ASSERT_EQ(saved.size(), 10u);

    NimbPrefSpace store;
    QVHFSFilterPrefs::SavePrefs(store);
    QVHFSFilterPrefs::ClearFilters();
    QVHFSFilterPrefs::LoadPrefs(store);
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters(), saved);

    // A filter without its text is dropped, not loaded empty.
    store.Remove("QVHFS_Filter1_Extension_String");
    QVHFSFilterPrefs::LoadPrefs(store);
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters().size(), 9u);

    // Version 0 with no filters is an empty list, not the default.
    NimbPrefSpace none;
    none.SetInt("QVHFS_Filter_Version", 0);
    none.SetInt("QVHFS_FilterCount", 0);
    QVHFSFilterPrefs::LoadPrefs(none);
    EXPECT_TRUE(QVHFSFilterPrefs::GetFilters().empty());

    // Without a version key (or another version) the default applies.
    store.Remove("QVHFS_Filter_Version");
    QVHFSFilterPrefs::LoadPrefs(store);
    // The store still holds its filters, but they are ignored without a version.
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters(), (std::vector<Filter>{{true, false, ".xmp"}}));
    store.SetInt("QVHFS_Filter_Version", 3);
    QVHFSFilterPrefs::LoadPrefs(store);
    EXPECT_EQ(QVHFSFilterPrefs::GetFilters().size(), 1u);
}

TEST_F(HFSFilterPrefs, RemovingTheOnlyFilterLeavesNone) {
    QVHFSFilterPrefs::SetDefaults();
    EXPECT_TRUE(QVHFSFilterPrefs::RemoveFilterAt(0));
    // The list is already empty, so index 0 is out of range and the call reports false.
    EXPECT_FALSE(QVHFSFilterPrefs::RemoveFilterAt(0));
    EXPECT_FALSE(QVHFSFilterPrefs::IsNameFiltered("a.xmp"));
}
