// Loading and saving every preference group in the fixed order, and the read
// and save options as the save rules see them.

#include <set>

#include "app/tests/QVAppFixture.h"
#include "assets/QVAsset.h"
#include "assets/QVHFSFilterPrefs.h"
#include "nimb/NimbPrefSpace.h"
#include "shell/QVPrefManager.h"
#include "shell/QVSaveOptionsPrefs2.h"

namespace {

// Checks QVPrefManager with fake groups whose functions only note their calls, and the save
// options with their real group. The fakes append to one list shared through Calls(), from which
// the first test reads the order of all loads and saves. The save options are static values: the
// tests set them, send them through SaveAll and LoadAll, and compare. The last test follows one of
// these values into the save request of an asset. The call list lives until the program ends, so
// SetUp has to empty it.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// The number is a template argument, so each instance is a separate plain function whose address
// can be registered: Load<3> notes "load3".
template <int N>
void Load(NimbPrefSpace&) {
    Calls().push_back("load" + std::to_string(N));
}
template <int N>
void Save(NimbPrefSpace&) {
    Calls().push_back("save" + std::to_string(N));
}

class PrefManagerTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        Calls().clear();
    }
    // Registered groups and option values are static and would reach later tests, where LoadAll
    // would run the fakes again.
    void TearDown() override {
        for (const char* name : {"fakeGallery", "entries", "editor", "thesaurus"})
            QVPrefManager::UnregisterGroup(name);
        QVSaveOptionsPrefs2::SetDefaults();
        QVAppFixture::TearDown();
    }
    NimbPrefSpace& Store() { return *iApp->GetPrefSpace(); }
};

// The number of each fake is its place among the seven known groups. Places 4, 5 and 7 belong to
// the built-in filter, save options and lock groups, so the noted calls go from 3 to 6.
TEST_F(PrefManagerTest, GroupsRunInTheFixedOrderWhateverOrderTheyRegister) {
    // Later groups register from their own code, in any order.
    QVPrefManager::RegisterGroup(QVPrefManager::kOrderThesaurus, "thesaurus", &Load<6>, &Save<6>);
    QVPrefManager::RegisterGroup(QVPrefManager::kOrderEditor, "editor", &Load<3>, &Save<3>);
    QVPrefManager::RegisterGroup(QVPrefManager::kOrderGallery, "fakeGallery", &Load<1>, &Save<1>);
    QVPrefManager::RegisterGroup(QVPrefManager::kOrderEntryFields, "entries", &Load<2>, &Save<2>);
    // Registering again replaces, never doubles.
    QVPrefManager::RegisterGroup(QVPrefManager::kOrderGallery, "fakeGallery", &Load<1>, &Save<1>);

    // Other parts of the program may have registered their groups too.
    const std::set<NimbString> known{"fakeGallery",        "entries",   "editor",
                                     "QVHFSFilterPrefs",   "thesaurus", "QVLockPrefs",
                                     "QVSaveOptionsPrefs2"};
    std::vector<NimbString> names;
    for (const QVPrefManager::Group& group : QVPrefManager::GetGroups())
        if (known.count(group.name)) names.push_back(group.name);
    EXPECT_EQ(names,
              (std::vector<NimbString>{"fakeGallery", "entries", "editor", "QVHFSFilterPrefs",
                                       "QVSaveOptionsPrefs2", "thesaurus", "QVLockPrefs"}));

    QVPrefManager::LoadAll();
    QVPrefManager::SaveAll();
    // The group registered twice appears once per pass, and every load comes before the first
    // save.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load1", "load2", "load3", "load6", "save1",
                                                 "save2", "save3", "save6"}));
    // The built-in groups ran between them: their keys are in the store.
    EXPECT_TRUE(Store().HasKey("QVHFS_Filter_Version"));
    EXPECT_TRUE(Store().HasKey(QVSaveOptionsPrefs2::kKeyTypeForSaving));
    EXPECT_TRUE(Store().HasKey("QVLockPrefs_Lock"));
}

TEST_F(PrefManagerTest, SaveOptionsDefaultsRoundTripAndOlderKey) {
    QVPrefManager::LoadAll();  // empty store
    EXPECT_FALSE(QVSaveOptionsPrefs2::GetSaveCompleteFile());
    EXPECT_TRUE(QVSaveOptionsPrefs2::GetWriteCreatorTool());
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForReading(), QVSaveOptionsPrefs2::kReadMerge);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetIPTCTypeForReading(), QVSaveOptionsPrefs2::kReadIptcAll);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForSaving(), QVSaveOptionsPrefs2::kSaveAlsoIptc);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetIPTCTypeForSaving(), QVSaveOptionsPrefs2::kSaveIptcAll);

    // Each value set here differs from its default, so one that was not stored or not loaded would
    // show up below.
    QVSaveOptionsPrefs2::SetSaveCompleteFile(true);
    QVSaveOptionsPrefs2::SetWriteCreatorTool(false);
    ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForReading(QVSaveOptionsPrefs2::kReadIptcOnly));
    ASSERT_TRUE(QVSaveOptionsPrefs2::SetIPTCTypeForReading(QVSaveOptionsPrefs2::kReadIptcMwg));
    ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForSaving(QVSaveOptionsPrefs2::kSaveDeleteIptc));
    ASSERT_TRUE(QVSaveOptionsPrefs2::SetIPTCTypeForSaving(QVSaveOptionsPrefs2::kSaveIptcMwg));
    // 3 is one past the highest type. The refusal must leave the type set above, which is what
    // SaveAll then stores.
    EXPECT_FALSE(QVSaveOptionsPrefs2::SetTypeForSaving(3));
    QVPrefManager::SaveAll();
    // Without this the values would still be in memory and the load would prove nothing.
    QVSaveOptionsPrefs2::SetDefaults();
    QVPrefManager::LoadAll();
    EXPECT_TRUE(QVSaveOptionsPrefs2::GetSaveCompleteFile());
    EXPECT_FALSE(QVSaveOptionsPrefs2::GetWriteCreatorTool());
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForReading(), QVSaveOptionsPrefs2::kReadIptcOnly);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetIPTCTypeForReading(), QVSaveOptionsPrefs2::kReadIptcMwg);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForSaving(), QVSaveOptionsPrefs2::kSaveDeleteIptc);
    EXPECT_EQ(QVSaveOptionsPrefs2::GetIPTCTypeForSaving(), QVSaveOptionsPrefs2::kSaveIptcMwg);

    // A store that knows only the older panel's key.
    Store().RemoveAll();
    // RemoveAll has taken away the current key, so only the older one can supply the value.
    Store().SetBool(QVSaveOptionsPrefs2::kKeyOldSaveCompleteFile, true);
    // A choice out of range is damage: the default stands.
    Store().SetInt(QVSaveOptionsPrefs2::kKeyTypeForSaving, 7);
    QVPrefManager::LoadAll();
    EXPECT_TRUE(QVSaveOptionsPrefs2::GetSaveCompleteFile());
    // The type was kSaveDeleteIptc (2) before this load. Getting 0 shows that the bad 7 brings the
    // default and does not just leave the former value in place.
    EXPECT_EQ(QVSaveOptionsPrefs2::GetTypeForSaving(), QVSaveOptionsPrefs2::kSaveAlsoIptc);
    QVPrefManager::SaveAll();
    // Saving carries the older panel's value over to the current key.
    EXPECT_TRUE(Store().GetBool(QVSaveOptionsPrefs2::kKeySaveCompleteFile, false));
}

TEST_F(PrefManagerTest, TypeForSavingFeedsTheSaveRules) {
    struct Case {
        int32_t type;
        QVSaveAction iptc;
    };
    // Stored types 0, 1 and 2 mean write, keep and remove for the IPTC block. These numbers are in
    // users' preference files, so the mapping must not shift.
    for (const Case& c :
         {Case{0, kSaveActionWrite}, Case{1, kSaveActionKeep}, Case{2, kSaveActionRemove}}) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForSaving(c.type));
        QVPrefManager::SaveAll();
        // A new asset each round, so no request state is carried over from the type before.
        auto asset = MakeNimb<QVAsset>();
        ASSERT_EQ(asset->Init(), kNoErr);
        QVSaveRequest request;
        asset->GetSaveRequest(request);
        EXPECT_EQ(request.iptcAction, c.iptc);
        // XMP is written whatever is chosen for IPTC.
        EXPECT_EQ(request.xmpAction, kSaveActionWrite);
    }
}

}  // namespace
