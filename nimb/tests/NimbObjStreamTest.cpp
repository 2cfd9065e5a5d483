/*
 * Tests reading and writing object graphs as JSON documents: modules made from resources, objects
 * kept in the preference store, malformed input, and the freeing of a build that fails. The test
 * classes read their members in a fixed order with InitFromStream, and those that own other
 * objects free them in FreeMembers, while references stay plain pointers that own nothing.
 * Resources go into the one shared NimbObjectResources, from which NimbModule creates modules by
 * name and code, so tests that add some also remove them. The failure tests rely on the stream
 * keeping its first error and on a log that outlives the freed objects.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbList.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVTestDir.h"

// Test classes: a module with one member of every kind, and a small item.
class TestItem : public NimbObject {
    NIMB_DECLARE_CLASS(TestItem)
public:
    NimbErr InitFromStream(NimbObjStream& stream) override {
        // The base part comes first, then the members in the order WriteToStream puts them: the
        // stream checks each name against the next member, so swapping two reads gives
        // kErrCorrupt.
        NimbErr err = NimbObject::InitFromStream(stream);
        if (err == kNoErr) err = stream.ReadWString("iLabel", iLabel);
        if (err == kNoErr) err = stream.ReadInt32("iValue", iValue);
        return err;
    }
    NimbErr WriteToStream(NimbObjStream& stream) const override {
        NimbErr err = NimbObject::WriteToStream(stream);
        if (err == kNoErr) err = stream.WriteWString("iLabel", iLabel);
        if (err == kNoErr) err = stream.WriteInt32("iValue", iValue);
        return err;
    }
    NimbWString iLabel;
    int32_t iValue = 0;
};

class TestPanel : public NimbModule {
    NIMB_DECLARE_CLASS(TestPanel)
public:
    NimbErr InitFromStream(NimbObjStream& stream) override {
        (void)NimbModule::InitFromStream(stream);
        // Every read, then one check: the first error sticks.
        (void)stream.ReadWString("iTitle", iTitle);
        (void)stream.ReadString("iName", iName);
        (void)stream.ReadBool("iVisible", iVisible);
        (void)stream.ReadInt32("iCount", iCount);
        (void)stream.ReadFloat("iScale", iScale);
        (void)stream.ReadCode("iKind", iKind);
        (void)stream.ReadRect("iFrame", iFrame);
        (void)stream.ReadBytes("iBlob", iBlob);
        (void)stream.ReadObjectAs("iChild", iChild);
        // The objects arrive in owning pointers and move to iItems by release(), so from then on
        // FreeMembers must dispose of them. On a failed read the loop still hands over whatever
        // the vector holds.
        std::vector<NimbPtr<NimbObject>> items;
        (void)stream.ReadObjectList("iItems", items);
        for (auto& item : items) iItems.Append(item.release());
        (void)stream.ReadReferenceAs("iPartner", iPartner);
        (void)stream.ReadReferenceAs("iWindow", iWindow);
        return stream.GetError();
    }
    NimbErr WriteToStream(NimbObjStream& stream) const override {
        (void)NimbModule::WriteToStream(stream);
        (void)stream.WriteWString("iTitle", iTitle);
        (void)stream.WriteString("iName", iName);
        (void)stream.WriteBool("iVisible", iVisible);
        (void)stream.WriteInt32("iCount", iCount);
        (void)stream.WriteFloat("iScale", iScale);
        (void)stream.WriteCode("iKind", iKind);
        (void)stream.WriteRect("iFrame", iFrame);
        (void)stream.WriteBytes("iBlob", iBlob);
        (void)stream.WriteObject("iChild", iChild.get());
        // The list of plain pointers is only a view for the writer; the panel still owns the
        // items.
        std::vector<const NimbObject*> items(iItems.begin(), iItems.end());
        (void)stream.WriteObjectList("iItems", items);
        (void)stream.WriteReference("iPartner", iPartner);
        return stream.WriteReference("iWindow", iWindow);
    }
    NimbErr Start() override {
        // Counts the calls so that ExpectSample can check that creating a module starts it exactly
        // once.
        ++iStarts;
        return NimbModule::Start();
    }
    void FreeMembers() override {
        // Items go through Dispose, the list is emptied so that no freed pointer stays in it, and
        // the base class runs last, after the panel's own objects are gone.
        for (NimbObject* item : iItems) item->Dispose();
        iItems.RemoveAll();
        iChild.reset();
        NimbModule::FreeMembers();
    }

    NimbWString iTitle;
    NimbString iName;
    bool iVisible = false;
    int32_t iCount = 0;
    float iScale = 0;
    uint32_t iKind = 0;
    QRect iFrame;
    QByteArray iBlob;
    NimbPtr<TestItem> iChild;
    NimbList iItems;  // owned by this panel
    // Both point at objects owned elsewhere, so FreeMembers must not free them.
    TestItem* iPartner = nullptr;
    TestItem* iWindow = nullptr;
    int iStarts = 0;
};

// An object that refers to another and, as views and galleries do, reaches
// it again while it is freed (here: writes into it).
class TestLinked : public NimbObject {
    NIMB_DECLARE_CLASS(TestLinked)
public:
    // One log for the process, as it must still be readable after the objects that wrote to it are
    // deleted.
    static std::vector<std::string>& FreedLog() {
        static std::vector<std::string> log;
        return log;
    }
    NimbErr InitFromStream(NimbObjStream& stream) override {
        (void)stream.ReadString("iLabel", iLabel);
        (void)stream.ReadReferenceAs("iPartner", iPartner);
        std::vector<NimbPtr<NimbObject>> parts;
        (void)stream.ReadObjectList("iParts", parts);
        for (auto& part : parts) iParts.push_back(static_cast<TestLinked*>(part.release()));
        return stream.GetError();
    }
    void FreeMembers() override {
        // The label is logged as it stands now: an object made for a reference but never read
        // itself still has an empty one, which appears as "" in the expected lists.
        FreedLog().push_back(iLabel);
        // The write touches the partner's memory, so a partner already deleted would be caught by
        // the sanitizer build. The parts then go last to first.
        if (iPartner) ++iPartner->iReached;
        for (auto it = iParts.rbegin(); it != iParts.rend(); ++it) (*it)->Dispose();
        iParts.clear();
        NimbObject::FreeMembers();
    }
    NimbString iLabel;
    TestLinked* iPartner = nullptr;
    std::vector<TestLinked*> iParts;  // owned
    int iReached = 0;
};

NIMB_DEFINE_CLASS(TestItem, NimbObject)
NIMB_DEFINE_CLASS(TestPanel, NimbModule)
NIMB_DEFINE_CLASS(TestLinked, NimbObject)

namespace {
constexpr uint32_t kSampleCode = FourCC("SmpL");

QByteArray SampleResource() {
    // The sample is found next to this source file, so the sources must be present where the test
    // runs. A file that does not open gives an empty array.
    QFile file(QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() +
               QStringLiteral("/SampleModule.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Used for both the module read from the sample and its written copy. It returns void because
// gtest's ASSERT_ macros leave the function with a plain return.
void ExpectSample(const NimbModule* module) {
    ASSERT_NE(module, nullptr);
    auto* panel = dynamic_cast<const TestPanel*>(module);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->iTitle, QString::fromUtf8("Grüße – “quoted”"));
    EXPECT_EQ(panel->iName, NimbString("Caf\xE9"));  // 8-bit text is Latin-1
    EXPECT_TRUE(panel->iVisible);
    EXPECT_EQ(panel->iCount, -42);
    EXPECT_FLOAT_EQ(panel->iScale, 0.75f);
    EXPECT_EQ(panel->iKind, FourCC("pref"));
    EXPECT_EQ(panel->iFrame, QRect(10, 20, 300, 200));
    // The length is given because the data begins with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(panel->iBlob, QByteArray("\x00\x01\x02\xFF", 4));
    ASSERT_TRUE(panel->iChild);
    EXPECT_EQ(panel->iChild->iLabel, QStringLiteral("Child"));
    ASSERT_EQ(panel->iItems.GetCount(), 2);
    EXPECT_EQ(panel->iItems.GetItemAs<TestItem>(1)->iLabel, QStringLiteral("B"));
    // The reference is the nested object itself, and the forward reference the
    // later top-level object, which the module holds.
    EXPECT_EQ(panel->iPartner, panel->iChild.get());
    ASSERT_NE(panel->iWindow, nullptr);
    EXPECT_EQ(panel->iWindow->iValue, 99);
    // The child and the list items are TestItem objects too, yet the lookup has to give the
    // separate top-level one.
    EXPECT_EQ(module->FindObject<TestItem>(), panel->iWindow);
    EXPECT_EQ(module->GetRootObject(), module);
    EXPECT_EQ(panel->iStarts, 1);
}
}  // namespace

TEST(NimbObjStream, ModuleFromResourceRoundTrips) {
    NimbObjectResources& resources = NimbObjectResources::Get();
    ASSERT_EQ(resources.AddResource(SampleResource()), kNoErr);
    NimbPtr<NimbModule> module = NimbModule::Create("SampleModule", kSampleCode, -1);
    ExpectSample(module.get());
    EXPECT_EQ(module->GetModuleName(), "SampleModule");

    // Written back and read again, everything is the same.
    NimbObjStream writer;
    writer.BeginWriting("SampleCopy", kSampleCode, QStringLiteral("SampleCopy.OMDUL"));
    ASSERT_EQ(writer.WriteTopLevelObject(module.get()), kNoErr);
    // The panel writes iWindow only as a reference, so its target needs a top-level entry of its
    // own. It comes after the panel, which makes the reference a forward one in the copy as well.
    ASSERT_EQ(writer.WriteTopLevelObject(module->FindObject<TestItem>()), kNoErr);
    // Starts as a failure, so kNoErr below can only have come from GetDocument.
    NimbErr err = kErrIO;
    const QByteArray copy = writer.GetDocument(&err);
    ASSERT_EQ(err, kNoErr);
    ASSERT_EQ(resources.AddResource(copy), kNoErr);
    ExpectSample(NimbModule::Create("SampleCopy", kSampleCode).get());

    // Name and code form the key together: the right name with another code finds nothing.
    EXPECT_FALSE(NimbModule::Create("SampleModule", FourCC("None")));
    EXPECT_TRUE(resources.RemoveResource("SampleModule", kSampleCode));
    EXPECT_TRUE(resources.RemoveResource("SampleCopy", kSampleCode));
}

TEST(NimbObjStream, PlainRootIsHeldByAModuleAndGetByCodeFindsEveryModule) {
    QVTestDir dir;
    const QByteArray item = R"({"class": "TestItem", "members": [["iLabel", "x"], ["iValue", 5]]})";
    // PanelB is written first, yet PanelA is expected first below, so the result must not depend
    // on the order of writing. The root is a plain TestItem, which a module made around it has to
    // hold.
    for (const char* name : {"PanelB", "PanelA"})
        dir.Write(QString::fromLatin1(name) + ".json", QByteArray(R"({"module": ")") + name +
                                                           R"(", "code": "tpnl", "objects": [)" +
                                                           item + "]}");
    dir.Write("broken.json", "{ not json");
    EXPECT_EQ(NimbObjectResources::Get().AddFolder(dir.Path()),
              kErrCorrupt);  // the good ones count

    std::vector<NimbPtr<NimbModule>> modules = NimbModule::GetByCode(FourCC("tpnl"), -1);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]->GetModuleName(), "PanelA");
    auto* root = modules[0]->GetRootAs<TestItem>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->iValue, 5);
    // The caller may take the root out; the module then no longer frees it.
    NimbPtr<NimbObject> taken = modules[0]->TakeObject(root);
    EXPECT_EQ(taken.get(), root);
    // The modules are freed here while taken keeps the item; reading its value afterwards shows
    // that the item did not go with them.
    modules.clear();
    EXPECT_EQ(static_cast<TestItem*>(taken.get())->iValue, 5);
    for (const char* name : {"PanelA", "PanelB"})
        NimbObjectResources::Get().RemoveResource(name, FourCC("tpnl"));
}

TEST(NimbObjStream, MalformedResourcesGiveErrors) {
    // A hundred nested arrays with matching brackets, used as the label in the "too deep" case,
    // which is refused as corrupt.
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    struct Case {
        const char* what;
        QByteArray objects;  // the "objects" array's inside, or a whole document
        NimbErr expected;
        bool whole = false;
    };
    // A read past the last member gives kErrEOF: with only "iLabel" present, the read of "iValue"
    // finds nothing. Numbers for an integer must be whole and fit in 32 signed bits, so 3000000000
    // is over the limit of 2147483647 and 1.5 is refused as well. Members nobody reads, repeated
    // ids, references without a target and nested objects outside the members count as corrupt,
    // not as something to skip.
    const Case cases[] = {
        {"not JSON", "{", kErrCorrupt, true},
        {"newer format", R"({"version": 9, "objects": []})", kErrUnsupported, true},
        {"unknown class", R"({"class": "NoSuchClass"})", kErrCorrupt},
        {"abstract class", R"({"class": "NimbObject", "id": "a"})", kErrCorrupt},
        {"missing member", R"({"class": "TestItem", "members": [["iLabel", "x"]]})", kErrEOF},
        {"wrong type", R"({"class": "TestItem", "members": [["iLabel", 3], ["iValue", 1]]})",
         kErrCorrupt},
        {"other name", R"({"class": "TestItem", "members": [["iLabel", "x"], ["iCount", 1]]})",
         kErrCorrupt},
        {"int out of range",
         R"({"class": "TestItem", "members": [["iLabel", "x"], ["iValue", 3000000000]]})",
         kErrCorrupt},
        {"fraction", R"({"class": "TestItem", "members": [["iLabel", "x"], ["iValue", 1.5]]})",
         kErrCorrupt},
        {"member not read",
         R"({"class": "TestItem", "members": [["iLabel", "x"], ["iValue", 1], ["iMore", 2]]})",
         kErrCorrupt},
        {"member not a pair", R"({"class": "TestItem", "members": [["iLabel"], ["iValue", 1]]})",
         kErrCorrupt},
        {"duplicate id",
         R"({"class": "TestItem", "id": "a", "members": [["iLabel", "x"], ["iValue", 1]]},
            {"class": "TestItem", "id": "a", "members": [["iLabel", "y"], ["iValue", 2]]})",
         kErrCorrupt},
        {"object nobody owns",
         R"({"class": "TestItem", "members": [["iLabel", "x"], ["iValue", 1]],
             "stray": {"class": "TestItem", "id": "s"}})",
         kErrCorrupt},
        {"unresolved reference",
         R"({"class": "TestPanel", "members": [["iTitle", "t"], ["iName", "n"],
             ["iVisible", true], ["iCount", 1], ["iScale", 1], ["iKind", "abcd"],
             ["iFrame", [0, 0, 1, 1]], ["iBlob", {"base64": ""}], ["iChild", null],
             ["iItems", []], ["iPartner", {"ref": "nowhere"}], ["iWindow", null]]})",
         kErrCorrupt},
        {"nested object of the wrong class",
         R"({"class": "TestPanel", "members": [["iTitle", "t"], ["iName", "n"],
             ["iVisible", true], ["iCount", 1], ["iScale", 1], ["iKind", "abcd"],
             ["iFrame", [0, 0, 1, 1]], ["iBlob", {"base64": ""}],
             ["iChild", {"class": "NimbList"}]]})",
         kErrCorrupt},
        {"code of five characters",
         R"({"class": "TestPanel", "members": [["iTitle", "t"], ["iName", "n"],
             ["iVisible", true], ["iCount", 1], ["iScale", 1], ["iKind", "abcde"]]})",
         kErrCorrupt},
        {"negative rect size",
         R"({"class": "TestPanel", "members": [["iTitle", "t"], ["iName", "n"],
             ["iVisible", true], ["iCount", 1], ["iScale", 1], ["iKind", "abcd"],
             ["iFrame", [0, 0, -1, 1]]]})",
         kErrCorrupt},
        {"8-bit text beyond Latin-1",
         R"({"class": "TestPanel", "members": [["iTitle", "t"], ["iName", "€"]]})", kErrCorrupt},
        {"too deep", R"({"class": "TestItem", "members": [["iLabel", )" + deep + "]]}",
         kErrCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray json = c.whole ? c.objects : R"({"objects": [)" + c.objects + "]}";
        NimbObjStream stream;
        std::vector<NimbPtr<NimbObject>> objects;
        // The error may come from opening or from reading, whichever meets it first; objects must
        // stay empty in both cases, so no half-built object reaches the caller.
        NimbErr err = stream.OpenForReading(json);
        if (err == kNoErr) err = stream.ReadTopLevelObjects(objects);
        EXPECT_EQ(err, c.expected);
        EXPECT_TRUE(objects.empty());
        EXPECT_EQ(stream.GetError(), c.expected);  // the first error sticks
    }
    // A module needs a root object.
    ASSERT_EQ(NimbObjectResources::Get().AddResource(R"({"module": "Bad", "code": "bad ",
                                                         "objects": []})"),
              kNoErr);
    NimbPtr<NimbModule> module;
    // An empty "objects" array is accepted when the resource is added and refused only when a
    // module is built from it; module then stays null.
    EXPECT_EQ(NimbModule::CreateModule("Bad", FourCC("bad "), module), kErrCorrupt);
    EXPECT_FALSE(module);
    NimbObjectResources::Get().RemoveResource("Bad", FourCC("bad "));
    EXPECT_FALSE(NimbModule::Create("NoSuchModule", FourCC("none")));
}

TEST(NimbObjStream, ObjectsSurviveThePreferenceStore) {
    QVTestDir dir;
    TestItem item;
    item.iLabel = QStringLiteral("Watched folder");
    item.iValue = 12;
    NimbObjStream writer;
    ASSERT_EQ(writer.WriteInt32("count", 1), kNoErr);
    ASSERT_EQ(writer.WriteTopLevelObject(&item), kNoErr);

    NimbPrefSpace store;
    store.SetPath(dir.File("PrefFile.prf"));
    ASSERT_EQ(store.SetObject("NewVigiloDataStream", writer), kNoErr);
    ASSERT_EQ(store.Save(), kNoErr);

    NimbPrefSpace reloaded;
    reloaded.SetPath(dir.File("PrefFile.prf"));
    ASSERT_EQ(reloaded.Load(), kNoErr);
    NimbPtr<NimbObjStream> reader = reloaded.GetObject("NewVigiloDataStream");
    ASSERT_TRUE(reader);
    int32_t count = 0;
    EXPECT_EQ(reader->ReadInt32("count", count), kNoErr);
    EXPECT_EQ(count, 1);
    std::vector<NimbPtr<NimbObject>> objects;
    ASSERT_EQ(reader->ReadTopLevelObjects(objects), kNoErr);
    ASSERT_EQ(objects.size(), 1u);
    auto* back = dynamic_cast<TestItem*>(objects[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->iLabel, item.iLabel);
    EXPECT_EQ(back->iValue, 12);
    EXPECT_FALSE(reloaded.GetObject("absent"));

    // A reference to an object never written is refused on writing.
    NimbObjStream dangling;
    // This call succeeds because the target could still be written later, as with iWindow in the
    // round trip. The gap shows only when SetObject takes the finished stream.
    ASSERT_EQ(dangling.WriteReference("iWindow", &item), kNoErr);
    EXPECT_NE(store.SetObject("dangling", dangling), kNoErr);
}

// A build that fails part-way frees what it built, the failed object first
// and then back to the first, and the objects made for references last; an
// object reaching its partner while it is freed never meets a deleted one
// (the sanitizer build checks), and the caller gets the code.
TEST(NimbObjStream, FailedBuildFreesInReverseWithoutDanglingReferences) {
    // Builds one TestLinked object as JSON. A null partner is written as null and a null id is
    // left out. A lastName other than "iParts" makes the object fail at its last member, after its
    // label and partner are already read.
    const auto linked = [](const char* label, const char* partner, const char* id = nullptr,
                           const QByteArray& parts = "[]", const char* lastName = "iParts") {
        QByteArray json = QByteArray(R"({"class": "TestLinked", )") +
                          (id ? QByteArray(R"("id": ")") + id + R"(", )" : QByteArray()) +
                          R"("members": [["iLabel", ")" + label + R"("], ["iPartner", )" +
                          (partner ? QByteArray(R"({"ref": ")") + partner + R"("})" : "null") +
                          R"(], [")" + lastName + R"(", )" + parts + "]]}";
        return json;
    };
    struct Case {
        const char* what;
        QByteArray objects;
        std::vector<std::string> freed;
    };
    // In the first case A refers to b and B to a, each before its target is read. B then fails on
    // "iPartsx" and is freed, A follows, and the object made for "a", whose own entry C was never
    // reached, goes last with its empty label: B, A, "". The second case adds parts, which go P3,
    // P2, P1 before their owner B.
    const Case cases[] = {
        {"a later object fails after an earlier one referred to it",
         linked("A", "b") + "," + linked("B", "a", "b", "[]", "iPartsx") + "," +
             linked("C", nullptr, "a"),
         {"B", "A", ""}},
        {"a part fails after an earlier object referred to its sibling",
         linked("A", "p2") + "," +
             linked("B", nullptr, nullptr,
                    "[" + linked("P1", nullptr) + "," + linked("P2", "a", "p2") + "," +
                        linked("P3", nullptr, nullptr, "[]", "iPartsx") + "]") +
             "," + linked("C", nullptr, "a"),
         {"P3", "P2", "P1", "B", "A", ""}},
        {"the first object fails after referring to the others",
         linked("A", "b", nullptr, "[]", "iPartsx") + "," + linked("B", nullptr, "b"),
         {"A", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestLinked::FreedLog().clear();
        {
            // The stream and the vector end with this block, so the log is compared only after
            // both have let go of their objects.
            NimbObjStream stream;
            std::vector<NimbPtr<NimbObject>> objects;
            ASSERT_EQ(stream.OpenForReading(R"({"objects": [)" + c.objects + "]}"), kNoErr);
            EXPECT_EQ(stream.ReadTopLevelObjects(objects), kErrCorrupt);
            EXPECT_TRUE(objects.empty());
        }
        EXPECT_EQ(TestLinked::FreedLog(), c.freed);
    }
}

TEST(NimbObjStream, ResourcesAreStoredUnderTheirTopLevelMembers) {
    // Stored by one pass over the bytes where the members come plainly, by
    // the full parser otherwise; the same keys and singleton order either way.
    struct Case {
        const char* what;
        QByteArray json;
        NimbErr expected;
        const char* module;  // stored under it with code 'tlm ' when accepted
        int singleton;
    };
    const Case cases[] = {
        {"plain", R"({"module": "TlmA", "code": "tlm ", "objects": [{"module": "Inner"}]})", kNoErr,
         "TlmA", 0},
        {"members after nested values",
         R"({"objects": [{"code": "xxxx", "s": "}]\"{", "t": "a\\"}], "singleton": 7, "module": "TlmB",
            "code": "tlm "})",
         kNoErr, "TlmB", 7},
        {"escaped name", R"({"module": "Tlm\u0043", "code": "tlm ", "singleton": 2.0})", kNoErr,
         "TlmC", 2},
        {"singleton not a number", R"({"module": "TlmD", "code": "tlm ", "singleton": "1"})",
         kNoErr, "TlmD", 0},
        {"cut", R"({"module": "TlmE", "code": "tlm ")", kErrCorrupt, nullptr, 0},
        {"trailing comma", R"({"module": "TlmF", "code": "tlm ",})", kErrCorrupt, nullptr, 0},
        {"bytes after the end", R"({"module": "TlmG", "code": "tlm "} x)", kErrCorrupt, nullptr, 0},
        {"code not text", R"({"module": "TlmH", "code": 5})", kErrCorrupt, nullptr, 0},
        {"no module", R"({"code": "tlm ", "objects": {"module": "TlmI"}})", kErrCorrupt, nullptr,
         0},
    };
    NimbObjectResources& resources = NimbObjectResources::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resources.AddResource(c.json), c.expected);
        if (!c.module) continue;
        // An accepted document is given back byte for byte, not as a reformatted copy.
        EXPECT_EQ(resources.GetResource(c.module, FourCC("tlm ")), c.json);
        const auto singletons = resources.GetSingletons();
        const bool listed =
            std::ranges::find(singletons, std::pair<NimbString, uint32_t>(
                                              c.module, FourCC("tlm "))) != singletons.end();
        // A document with no singleton, or one given as text, is stored but not listed.
        EXPECT_EQ(listed, c.singleton > 0);
    }
    EXPECT_FALSE(resources.HasResource("Inner", FourCC("tlm ")));
    const auto singletons = resources.GetSingletons();
    // Gives the position in the list, or the list's size when the name is absent; both names used
    // below were checked as listed in the loop above.
    const auto at = [&](const char* name) {
        return std::ranges::find(singletons,
                                 std::pair<NimbString, uint32_t>(name, FourCC("tlm "))) -
               singletons.begin();
    };
    EXPECT_LT(at("TlmC"), at("TlmB"));  // 2 before 7
    for (const char* name : {"TlmA", "TlmB", "TlmC", "TlmD"})
        resources.RemoveResource(name, FourCC("tlm "));
}
