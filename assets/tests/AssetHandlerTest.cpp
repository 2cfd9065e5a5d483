/*
 * Exercises QVAssetHandler, the ordered asset list behind a gallery, with real files in a
 * temporary directory. The fixture installs suppliers that report plain file facts, resets the
 * shared settings and holds the handler by one retain; tests then fill it and read the order back
 * as names, with "-" for a removed item. The asset registry is shared by the process, so lifetime
 * checks compare its count with one taken at the start of the test. A test that releases the
 * handler itself must clear iHandler, because TearDown releases whatever is still there.
 */
#include <gtest/gtest.h>

#include "assets/QVAsset.h"
#include "assets/QVAssetGallery.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetSettings.h"
#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVTestDir.h"

namespace assettest {
// Defined next to FileFactsSupplier in AssetTest.cpp, so both test files must be linked into one
// binary.
void UseFileFactsSuppliers();
void UseDefaultSuppliers();
}  // namespace assettest

namespace {

// A gallery that only counts what its handler asks of it.
class RecordingGallery : public QVAssetGallery {
public:
    void PostUpdate() override { ++iUpdates; }
    void Refresh(bool) override { ++iRefreshes; }
    // Adds the length of the list, so iRedrawn counts assets and not calls, in step with
    // RedrawAsset, which adds one.
    void RedrawAssets(const NimbList& assets) override { iRedrawn += assets.GetCount(); }
    void RedrawAsset(QVAsset*) override { ++iRedrawn; }
    void UpdateSelectionText() override {}
    QVAssetHandler* GetAssetHandler() const override { return nullptr; }
    bool ShowsAsset(const QVAsset*) const override { return false; }
    bool HasDiaView(const NimbObject*, int32_t*) const override { return false; }
    int32_t GetDiaType() const override { return 0; }
    bool IsInFrontWindow() const override { return false; }
    void FitWindow() override {}
    void UpdateLayout() override {}
    int iUpdates = 0;
    int iRefreshes = 0;
    int iRedrawn = 0;
};

class AssetHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // iHandler for null.
        ASSERT_TRUE(iDir.IsValid());
        // The factory must be in place before the first asset is made, since an asset gets its
        // facts from its supplier.
        assettest::UseFileFactsSuppliers();
        QVAssetSettings::Set({});
        iHandler = new QVAssetHandler();
        ASSERT_EQ(iHandler->Init(), kNoErr);
        iHandler->Retain();
    }
    void TearDown() override {
        // The handler goes while the test suppliers are still installed; settings and factory are
        // put back after it, so nothing leaks into the next test.
        if (iHandler) (void)iHandler->Release();
        QVAssetSettings::Set({});
        assettest::UseDefaultSuppliers();
    }
    // Adds assets for the names, in this order.
    void Fill(std::initializer_list<const char*> names) {
        // Each file contains its own name as text. The new assets have no users yet; the handler
        // becomes the first one.
        for (const char* name : names)
            iHandler->AddAsset(
                QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iDir.Write(name, QByteArray(name)))));
    }
    // Takes the count and the getter as member pointers so that the item list and the selection
    // share one loop. Placeholders are never asked for their name.
    QStringList Names(int32_t (QVAssetHandler::*count)() const,
                      QVAsset* (QVAssetHandler::*get)(int32_t) const) {
        QStringList names;
        for (int32_t i = 0; i < (iHandler->*count)(); ++i) {
            QVAsset* asset = (iHandler->*get)(i);
            names << (asset->IsRemoved() ? QStringLiteral("-") : asset->GetName());
        }
        return names;
    }
    QStringList Items() { return Names(&QVAssetHandler::GetCount, &QVAssetHandler::GetItem); }
    QStringList Selected() {
        return Names(&QVAssetHandler::GetSelectedCount, &QVAssetHandler::GetSelected);
    }
    // The pointer is borrowed: a test that needs the asset after the handler lets go must retain
    // it.
    QVAsset* Item(const char* name) { return iHandler->FindByName(name); }

    QVTestDir iDir;
    QVAssetHandler* iHandler = nullptr;
};

TEST_F(AssetHandlerTest, ItemsCountAsUsersAndLeaveWithTheHandler) {
    const int before = QVAsset::CountRegisteredAssets();
    Fill({"a.jpg", "b.jpg"});
    QVAsset* a = Item("a.jpg");
    a->Retain();  // kept alive past the handler by this test
    EXPECT_EQ(a->GetUserCount(), 1);
    // The asset is already listed, so nothing is added and the user count stays at 1 instead of
    // rising to 2.
    iHandler->AddAssetOnce(a);
    EXPECT_EQ(a->GetUserCount(), 1);

    // Release answers true when it gave up the last hold and the object is gone.
    EXPECT_TRUE(iHandler->Release());
    iHandler = nullptr;
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 1);  // b went with its last user
    // With no user left, only the retain taken above keeps the asset alive, so the next Release
    // deletes it.
    EXPECT_EQ(a->GetUserCount(), 0);
    EXPECT_TRUE(a->Release());
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before);
}

// A handler's teardown takes all its items out at once: those with no other
// holder leave the registry and no other entry does, whatever the item order,
// so a second handler over the same files finds the kept asset and makes new
// ones for the rest.
TEST_F(AssetHandlerTest, TeardownLeavesTheRegistryRightForTheNextHandler) {
    const int before = QVAsset::CountRegisteredAssets();
    // Items keep this order, which is sorted neither forwards nor backwards, so a teardown that
    // relied on sorted items would show up here.
    Fill({"d.jpg", "b.jpg", "e.jpg", "a.jpg", "c.jpg"});
    QVAsset* kept = Item("c.jpg");
    kept->Retain();
    // Puts a and c in the selection and the marks too. Teardown has to empty those lists as well,
    // with a dying and c living on.
    iHandler->Select(Item("a.jpg"), false, false);
    iHandler->Select(kept, true, false);
    iHandler->MarkSelection();
    ASSERT_EQ(QVAsset::CountRegisteredAssets(), before + 5);

    EXPECT_TRUE(iHandler->Release());
    iHandler = nullptr;
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 1);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
        SCOPED_TRACE(name);
        QVAsset* found = nullptr;
        // A new file object with the same path is enough for the lookup, because the registry goes
        // by path. The result is looked at only when the lookup succeeds.
        const bool present = QVAsset::FindAsset(NimbFile(iDir.Path() + "/" + name), &found);
        EXPECT_EQ(present, QByteArray(name) == "c.jpg");
        if (present) {
            EXPECT_EQ(found, kept);
        }
    }

    iHandler = new QVAssetHandler();
    ASSERT_EQ(iHandler->Init(), kNoErr);
    iHandler->Retain();
    Fill({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    EXPECT_EQ(Item("c.jpg"), kept);
    // The first handler's use was taken back and the second one's added. A count of 2 would mean
    // that the old use was left behind.
    EXPECT_EQ(kept->GetUserCount(), 1);
    // The entry for c is reused and four new ones join it, so the total is again five more than at
    // the start.
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 5);
    (void)iHandler->Release();
    iHandler = nullptr;
    EXPECT_TRUE(kept->Release());
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before);
}

TEST_F(AssetHandlerTest, RemovingASelectedMarkedAssetTakesItOutEverywhere) {
    const int before = QVAsset::CountRegisteredAssets();
    Fill({"a.jpg", "b.jpg"});
    QVAsset* a = Item("a.jpg");
    iHandler->Select(a, false, false);
    iHandler->MarkSelection();
    ASSERT_EQ(iHandler->GetMarked(0), a);
    // From here on the pointer dangles, so only counts and names are checked.
    EXPECT_TRUE(iHandler->RemoveAsset(a));  // its last user: deleted
    EXPECT_EQ(iHandler->GetSelectedCount(), 0);
    EXPECT_EQ(iHandler->GetMarkedCount(), 0);
    EXPECT_EQ(Items(), QStringList({"b.jpg"}));
    EXPECT_EQ(QVAsset::CountRegisteredAssets(), before + 1);
}

TEST_F(AssetHandlerTest, InsertPastTheEndFillsWithPlaceholders) {
    Fill({});
    QVAsset* a = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iDir.Write("a.jpg", QByteArray("a"))));
    // The list is empty, so positions 0 to 2 get placeholders and the asset lands at index 3.
    // Purging later moves it to index 0.
    iHandler->InsertAsset(a, 3);
    EXPECT_EQ(Items(), QStringList({"-", "-", "-", "a.jpg"}));
    EXPECT_EQ(iHandler->CountRemovedItems(), 3);
    iHandler->PurgeRemoved();
    EXPECT_EQ(Items(), QStringList({"a.jpg"}));
}

TEST_F(AssetHandlerTest, StepsThroughAcceptableItems) {
    Fill({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    iHandler->InsertAsset(QVAsset::NewEmptyAsset(), 1);  // a, -, b, c, d
    QVAsset* a = Item("a.jpg");
    QVAsset* c = Item("c.jpg");
    QVAsset* d = Item("d.jpg");
    struct Case {
        const char* what;
        QVAsset* got;
        const char* expected;  // null for none
    };
    // The calls run while the table is built, all on the same list. Distances count positions,
    // placeholder included: a is at 0, so two after it is position 2, b. From c at 3, two back is
    // position 1, the placeholder, so the search goes on back to a. Five after c would be 8 and
    // nine before it -6, both outside the list, so c itself is returned.
    const Case cases[] = {
        {"next skips the placeholder", iHandler->NextAsset(a, false, false), "b.jpg"},
        {"next with removed", iHandler->NextAsset(a, false, true), "-"},
        {"next after the last", iHandler->NextAsset(d, false, false), nullptr},
        {"previous", iHandler->PreviousAsset(c, false, false), "b.jpg"},
        {"previous of the first", iHandler->PreviousAsset(a, false, false), nullptr},
        {"after beyond the end stays", iHandler->AssetAfter(c, 5, false, false), "c.jpg"},
        {"after two", iHandler->AssetAfter(a, 2, false, false), "b.jpg"},
        {"before beyond the start stays", iHandler->AssetBefore(c, 9, false, false), "c.jpg"},
        {"before two skips back", iHandler->AssetBefore(c, 2, false, false), "a.jpg"},
        {"before of no item", iHandler->AssetBefore(nullptr, 1, false, false), nullptr},
    };
    for (const Case& row : cases) {
        if (!row.expected) {
            EXPECT_EQ(row.got, nullptr) << row.what;
        } else {
            // Fatal, because the pointer is used in the next check.
            ASSERT_NE(row.got, nullptr) << row.what;
            EXPECT_EQ(row.got->IsRemoved() ? QStringLiteral("-") : row.got->GetName(),
                      QString(row.expected))
                << row.what;
        }
    }
}

TEST_F(AssetHandlerTest, SelectionOperations) {
    RecordingGallery gallery;
    iHandler->SetListener(&gallery);
    Fill({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    iHandler->Select(Item("d.jpg"), true, true);
    iHandler->SelectRange(Item("b.jpg"), true);  // before the anchor: b up to d
    EXPECT_EQ(Selected(), QStringList({"b.jpg", "c.jpg", "d.jpg"}));
    // The range of three gives way to a alone: this form of Select replaces the selection.
    iHandler->Select(Item("a.jpg"), true, true);
    EXPECT_EQ(Selected(), QStringList({"a.jpg"}));
    // Each item changes state: a drops out and the other four come in.
    iHandler->ToggleSelectAll(false);
    EXPECT_EQ(Selected(), QStringList({"b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    iHandler->Deselect(Item("c.jpg"), true);
    iHandler->MarkSelection();
    EXPECT_EQ(iHandler->GetMarkedCount(), 3);
    // Taking c out left b, d and e marked, so the step from b passes over c.
    EXPECT_EQ(iHandler->NextMarked(Item("b.jpg")), Item("d.jpg"));
    iHandler->DeselectAll(true);
    EXPECT_EQ(iHandler->GetSelectedCount(), 0);
    // Marks become a copy of the selection and are not added to, so an empty selection clears
    // them.
    iHandler->MarkSelection();
    EXPECT_EQ(iHandler->GetMarkedCount(), 0);
    EXPECT_GT(gallery.iRedrawn, 0);
    // The gallery is a local and ends before TearDown releases the handler, so the handler must
    // forget it first.
    iHandler->SetListener(nullptr);
}

TEST_F(AssetHandlerTest, MarksSkipPlaceholdersAndStrangers) {
    Fill({"a.jpg"});
    QVAsset* placeholder = QVAsset::NewEmptyAsset();
    iHandler->InsertAsset(placeholder, 1);
    iHandler->SelectAll(false);
    iHandler->MarkSelection();
    EXPECT_EQ(iHandler->GetMarkedCount(), 1);
    // Setting the mark drops the old one first. A placeholder cannot be marked, so none is left.
    iHandler->SetMarked(placeholder);
    EXPECT_EQ(iHandler->GetMarkedCount(), 0);
}

TEST_F(AssetHandlerTest, SortCommandStoresTheKindOnlyWhenItChanges) {
    NimbApplication app;
    NimbPrefSpace* store = app.GetPrefSpace();
    ASSERT_NE(store, nullptr);
    RecordingGallery gallery;
    iHandler->SetListener(&gallery);
    Fill({"b.jpg", "a.jpg"});

    NimbMessage byName(FourCC("SrtN"), nullptr, iHandler);
    // The message counts as handled, but nothing is stored, refreshed or sorted: the items are
    // still b, a after the next command, which keeps their order.
    EXPECT_TRUE(iHandler->HandleMessage(byName));  // already by name
    EXPECT_FALSE(store->HasKey(QVGalleryPrefs::kKeySortCriteria));
    EXPECT_EQ(gallery.iRefreshes, 0);

    NimbMessage byType(FourCC("SrtT"), nullptr, iHandler);
    EXPECT_TRUE(iHandler->HandleMessage(byType));
    // A changed kind has to arrive in three places: the stored preferences, the shared settings
    // and the handler itself.
    EXPECT_EQ(store->GetInt(QVGalleryPrefs::kKeySortCriteria), QVAsset::kSortType);
    EXPECT_EQ(QVAssetSettings::Get().sortCriteria, QVAsset::kSortType);
    EXPECT_EQ(iHandler->GetSortKind(), QVAsset::kSortType);
    EXPECT_EQ(Items(), QStringList({"b.jpg", "a.jpg"}));  // every pair equal: order kept
    EXPECT_EQ(gallery.iRefreshes, 1);

    EXPECT_TRUE(iHandler->HandleMessage(byName));
    EXPECT_EQ(Items(), QStringList({"a.jpg", "b.jpg"}));
    iHandler->SetListener(nullptr);
}

TEST_F(AssetHandlerTest, PostedUpdateArrivesOnce) {
    RecordingGallery gallery;
    iHandler->SetListener(&gallery);
    iHandler->PostUpdate();
    // The first post is still waiting, so this one adds no second message.
    iHandler->PostUpdate();
    NimbMessageQueue::Get().DeliverPending();
    EXPECT_EQ(gallery.iUpdates, 1);
    iHandler->PostUpdate();
    EXPECT_TRUE(iHandler->Release());  // the pending update goes with the handler
    iHandler = nullptr;
    // Nothing may be left to deliver, as the message's target no longer exists.
    EXPECT_EQ(NimbMessageQueue::Get().DeliverPending(), 0u);
}

TEST_F(AssetHandlerTest, IndexSortedItemsKeepPlaceholderPositions) {
    Fill({"a.jpg", "b.jpg"});
    iHandler->InsertAsset(QVAsset::NewEmptyAsset(), 1);  // a, -, b
    iHandler->SetSortKind(QVAsset::kSortIndex);
    // Indexes 0 and 2 leave position 1 to the placeholder. The list below holds b before a, to
    // show that the index decides the place and not the order of the new list.
    Item("a.jpg")->SetIndex(0);
    Item("b.jpg")->SetIndex(2);
    NimbList same;
    same.Append(Item("b.jpg"));
    same.Append(Item("a.jpg"));
    iHandler->SetItems(&same);
    EXPECT_EQ(Items(), QStringList({"a.jpg", "-", "b.jpg"}));
    iHandler->SetItems(nullptr);  // no new items: nothing is put back twice
    EXPECT_EQ(Items(), QStringList({"a.jpg", "-", "b.jpg"}));
}

}  // namespace
