/*
 * Checks how sorted lists order, find and store objects, and the comparators and helpers used with
 * them. Test items live in a pool and the lists hold bare pointers to them, so a pool is declared
 * before its list and outlives it. The order comes from a comparator or, without one, from a
 * message the list sends to its items; tags show where equal keys ended up. The stream test writes
 * older record layouts and reads them back through the list's own reader.
 */
#include <gtest/gtest.h>

#include "foundation/FQComparator.h"
#include "foundation/FQSortedList.h"
#include "foundation/QVFileComparator.h"
#include "foundation/QVPointerMap.h"
#include "foundation/QVStringItem.h"
#include "foundation/QVStringUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbObjStream.h"
#include "tests/support/QVTestDir.h"

namespace {

// An item with a sort key and a tag that tells equal keys apart. With
// `iAnswers` it orders itself through 'MCmp'.
class Item : public NimbObject {
public:
    Item(int key, char tag, bool answers = false) : iKey(key), iTag(tag), iAnswers(answers) {}
    // One message serves two steps: an enable query asks whether this item can compare at all,
    // then the comparison fetches the other item from the list and stores the result back there.
    // Returning false leaves the list without an order, so plain items stay as they arrived.
    bool ReceiveMessage(NimbMessage& message) override {
        if (!iAnswers || message.GetCode() != FQSortedList::kMsgCompare) return false;
        if (message.IsEnableQuery()) return true;
        auto* list = dynamic_cast<FQSortedList*>(message.GetSender());
        const auto* other = dynamic_cast<const Item*>(list->GetCompareItem());
        list->SetCompareResult(iKey - other->iKey);
        return true;
    }
    int iKey;
    char iTag;
    bool iAnswers;
};

// Answers far beyond -1..1, which the search must read by sign.
class KeyComparator : public FQComparator {
public:
    using FQComparator::Compare;
    // The untyped pointers hold NimbObject addresses, so they go back to that type before the step
    // down to Item; a direct cast would be wrong if the base sat at another address. Keys 2 and 3
    // give -1000.
    int32_t Compare(const void* item, const void* key, uint16_t mode) const override {
        iLastMode = mode;
        return (static_cast<const Item*>(static_cast<const NimbObject*>(item))->iKey -
                static_cast<const Item*>(static_cast<const NimbObject*>(key))->iKey) *
               1000;
    }
    mutable uint16_t iLastMode = 0;
};

// Owns the items of a test. Each has its own allocation, so the pointers handed out stay good
// while the vector grows.
class ItemPool {
public:
    Item* Make(int key, char tag, bool answers = false) {
        iItems.push_back(std::make_unique<Item>(key, tag, answers));
        return iItems.back().get();
    }

private:
    std::vector<std::unique_ptr<Item>> iItems;
};

NimbString Order(const FQSortedList& list) {
    NimbString out;
    for (NimbObject* object : list) {
        const auto* item = static_cast<const Item*>(object);
        out += std::to_string(item->iKey) + item->iTag + ' ';
    }
    return out;
}

// The list takes over the comparator and frees it. Mode 7 is a marker that a later test looks for
// in Compare. EXPECT is used because ASSERT cannot return from a function with a result.
NimbPtr<FQSortedList> NewKeyList(bool descending = false) {
    NimbPtr<FQSortedList> list(new FQSortedList());
    EXPECT_EQ(list->InitWithComparatorAndMode(new KeyComparator(), 7), kNoErr);
    list->SetDescending(descending);
    return list;
}

}  // namespace

TEST(SortedList, InsertsInOrderByComparatorOrByItems) {
    struct Case {
        const char* name;
        bool comparator;
        bool descending;
        bool itemsAnswer;
        const char* order;
    };
    // Every row inserts the keys 1, 3, 2. The last has neither a comparator nor answering items,
    // so 2 stays behind 3.
    const Case cases[] = {
        {"ascending", true, false, false, "1a 2c 3b "},
        {"descending", true, true, false, "3b 2c 1a "},
        {"items order themselves", false, false, true, "1a 2c 3b "},
        {"unordered items keep arrival order", false, false, false, "1a 3b 2c "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemPool pool;
        NimbPtr<FQSortedList> list(new FQSortedList());
        ASSERT_EQ(c.comparator ? list->InitWithComparator(new KeyComparator()) : list->Init(),
                  kNoErr);
        list->SetDescending(c.descending);
        list->Insert(pool.Make(1, 'a', c.itemsAnswer));
        list->Insert(pool.Make(3, 'b', c.itemsAnswer));
        list->Insert(pool.Make(2, 'c', c.itemsAnswer));
        EXPECT_EQ(Order(*list), c.order);
    }
}

TEST(SortedList, EqualItemsStayInArrivalOrderThroughSorts) {
    ItemPool pool;
    NimbPtr<FQSortedList> list = NewKeyList();
    // Tags follow arrival, so within one key they must stay alphabetical. The first pair spells
    // out the type that the braces after it take.
    for (auto [key, tag] : {std::pair{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {2, 'e'}})
        list->Insert(pool.Make(key, tag));
    EXPECT_EQ(Order(*list), "1b 1d 2a 2c 2e ");

    EXPECT_TRUE(list->ToggleDescending());
    EXPECT_EQ(Order(*list), "1b 1d 2a 2c 2e ");  // nothing moves until Sort
    list->Sort();
    // Descending turns the keys round but not the ties: a plain reversal would give 2e 2c 2a.
    EXPECT_EQ(Order(*list), "2a 2c 2e 1b 1d ");
    list->SetDescending(false);
    list->Sort();
    EXPECT_EQ(Order(*list), "1b 1d 2a 2c 2e ");
}

TEST(SortedList, FindContainsInsertUniqueAndReposition) {
    ItemPool pool;
    NimbPtr<FQSortedList> list = NewKeyList();
    Item* probe = pool.Make(5, 'p');
    // Starts non-null so that the null below proves a failed search clears it.
    NimbObject* found = probe;
    EXPECT_EQ(list->FindIndex(probe, &found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(list->Contains(probe));

    EXPECT_TRUE(list->InsertUnique(pool.Make(5, 'a')));
    Item* nine = pool.Make(9, 'b');
    EXPECT_TRUE(list->InsertUnique(nine));
    // Uniqueness goes by key, not by object: this is a new item, but a already holds key 5.
    EXPECT_FALSE(list->InsertUnique(pool.Make(5, 'c')));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(static_cast<Item*>(list->Find(probe))->iTag, 'a');
    // Without a match the index is where the key would go: 7 lies between 5 at 0 and 9 at 1,
    // giving 1, and 10 goes after both, giving 2. The index alone does not tell a hit from a miss.
    EXPECT_EQ(list->FindIndex(pool.Make(7, 'q')), 1);
    EXPECT_EQ(list->FindIndex(pool.Make(10, 'q')), 2);

    // The list cannot see a key change, so the item stands out of order until Reposition moves it,
    // here from behind 5 to before it.
    nine->iKey = 1;
    list->Reposition(nine);
    EXPECT_EQ(Order(*list), "1b 5a ");
}

TEST(SortedList, SettingTheSameComparatorKeepsIt) {
    ItemPool pool;
    NimbPtr<FQSortedList> list = NewKeyList(true);
    NimbComparator* comparator = list->GetComparator();
    list->SetComparator(comparator);
    ASSERT_EQ(list->GetComparator(), comparator);
    list->Insert(pool.Make(1, 'a'));
    list->Insert(pool.Make(2, 'b'));  // uses the comparator: freed, the sanitizer would stop here
    EXPECT_EQ(Order(*list), "2b 1a ");
    EXPECT_EQ(static_cast<const KeyComparator*>(comparator)->iLastMode, 7);
    // The new comparator is allocated while the old one still lives, so their addresses are sure
    // to differ. From here on the old pointer may be compared but not followed.
    list->SetComparator(new FQComparator());  // the old one is freed
    EXPECT_NE(list->GetComparator(), comparator);
}

namespace {

// Writes the record of an older version; reading is the list's own.
class OldSortedList : public FQSortedList {
    NIMB_DECLARE_CLASS(OldSortedList)
public:
    // Version 1 holds the version and the mode, version 2 puts the direction between them, and
    // neither has a comparator. Each write runs only while err is clear, so the first error is the
    // one returned.
    NimbErr WriteToStream(NimbObjStream& stream) const override {
        if (iVersion == kStreamVersion) return FQSortedList::WriteToStream(stream);
        NimbErr err = stream.WriteInt32("version", iVersion);
        if (err == kNoErr && iVersion == 2) err = stream.WriteBool("descending", IsDescending());
        if (err == kNoErr) err = stream.WriteInt32("mode", GetMode());
        return err;
    }
    int32_t iVersion = kStreamVersion;
};
NIMB_DEFINE_CLASS(OldSortedList, FQSortedList)

}  // namespace

TEST(SortedList, StreamRecordsOfEveryVersion) {
    struct Case {
        int32_t version;
        bool comparator;
        bool descending;
    };
    // What a record lacks is not restored: version 2 loses the comparator and version 1 the
    // direction too, so a list written descending comes back ascending.
    const Case cases[] = {{3, true, true}, {2, false, true}, {1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        NimbPtr<OldSortedList> written(new OldSortedList());
        ASSERT_EQ(written->InitWithComparatorAndMode(new FQComparator(), 9), kNoErr);
        written->SetDescending(true);
        written->iVersion = c.version;

        NimbPtr<NimbObjStream> stream(new NimbObjStream());
        stream->BeginWriting();
        ASSERT_EQ(stream->WriteTopLevelObject(written.get()), kNoErr);
        const QByteArray document = stream->GetDocument();

        NimbPtr<NimbObjStream> reader(new NimbObjStream());
        ASSERT_EQ(reader->OpenForReading(document), kNoErr);
        std::vector<NimbPtr<NimbObject>> objects;
        ASSERT_EQ(reader->ReadTopLevelObjects(objects), kNoErr);
        ASSERT_EQ(objects.size(), 1u);
        auto* read = dynamic_cast<FQSortedList*>(objects[0].get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetMode(), 9);
        EXPECT_EQ(read->IsDescending(), c.descending);
        EXPECT_EQ(dynamic_cast<FQComparator*>(read->GetComparator()) != nullptr, c.comparator);
    }
}

TEST(SortedList, FileListsPutFilesBeforeFolders) {
    QVTestDir dir;
    const QString b = dir.Write(QStringLiteral("b.jpg"), QByteArray("b"));
    const QString a = dir.Write(QStringLiteral("A.jpg"), QByteArray("a"));
    // Writing the inner file is what creates the folder a.
    const QString folder = dir.Write(QStringLiteral("a/inner.jpg"), QByteArray("i"));
    NimbFile fileA(a), fileB(b), folderA(dir.File(QStringLiteral("a")));
    (void)folder;

    QVFileComparator comparator;
    const NimbObject* objFolder = &folderA;
    const NimbObject* objA = &fileA;
    const NimbObject* objB = &fileB;
    EXPECT_EQ(comparator.Compare(objFolder, objA), 1);
    EXPECT_EQ(comparator.Compare(objA, objFolder), -1);
    EXPECT_EQ(comparator.Compare(objA, objB), -1);  // case-insensitive: "A.jpg" before "b.jpg"

    NimbPtr<FQSortedList> list(NewSortedFileList());
    ASSERT_NE(list, nullptr);
    // Inserted in the reverse of the expected order. The files are locals declared before the
    // list, so they outlive it.
    list->Insert(&folderA);
    list->Insert(&fileB);
    list->Insert(&fileA);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItem(0), &fileA);
    EXPECT_EQ(list->GetItem(1), &fileB);
    EXPECT_EQ(list->GetItem(2), &folderA);
}

TEST(SortedList, StringListsByOption) {
    struct Case {
        uint8_t option;
        std::vector<const char*> order;
    };
    // Option 0 ignores case; option 1 goes by character code, where B (0x42) comes before a
    // (0x61).
    const Case cases[] = {{0, {"apple", "Banana", "cherry"}}, {1, {"Banana", "apple", "cherry"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.option));
        std::vector<std::unique_ptr<QVStringItem>> items;
        NimbPtr<FQSortedList> list(NewSortedStringList(c.option, true));
        for (const char* text : {"cherry", "apple", "Banana"}) {
            items.push_back(std::make_unique<QVStringItem>(QString::fromLatin1(text)));
            list->Insert(items.back().get());
        }
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(list->GetItemAs<QVStringItem>(int32_t(i))->GetWString(),
                      QString::fromLatin1(c.order[i]));
    }
}

TEST(SortedList, PointerMapRemovesOnlyMatchingPairs) {
    // Only the addresses serve as keys and values; the ints are never set or read.
    int k1, k2, v1, v2;
    NimbPtr<QVPointerMap> map(new QVPointerMap());
    map->Set(&k1, &v1);
    map->Set(&k2, &v2);
    // Both pointers are in the map, but not as a pair, so nothing is removed.
    EXPECT_FALSE(map->Remove(&k1, &v2));
    EXPECT_EQ(map->GetCount(), 2);
    EXPECT_TRUE(map->Remove(&k1, &v1));
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(map->Get(&k2), &v2);
    EXPECT_FALSE(map->Remove(&k1, &v1));
}

TEST(SortedList, CompareFileTime) {
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000);
    const QDateTime t2 = QDateTime::fromSecsSinceEpoch(2000);
    EXPECT_EQ(CompareFileTime(t1, t2), -1);
    EXPECT_EQ(CompareFileTime(t2, t1), 1);
    EXPECT_EQ(CompareFileTime(t1, t1.toOffsetFromUtc(3600)), 0);  // one instant, another zone
    // A null date-time counts as earlier than a real one.
    EXPECT_EQ(CompareFileTime(QDateTime(), t1), -1);
}
