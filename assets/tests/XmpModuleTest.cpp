/*
 * Checks how the process-wide XMP module is claimed and released, what the base module's default
 * methods return, and how a caption record is filled from a set of metadata streams. A test module
 * writes the packet text into the caption with an "xmp:" prefix, so the caption alone shows
 * whether XMP or IIM supplied the final value. The tests share the single module instance, so they
 * need it to be empty at the start and give it up through object lifetime or an explicit free.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "assets/QVAnpaStreamReader.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "tests/support/QVAlertRecorder.h"

namespace {

// A module that reads the whole packet as the caption, to see which path ran.
class PacketCaptionModule : public QVxmpWrapper {
    NIMB_DECLARE_CLASS(PacketCaptionModule)
public:
    // Sets the caption before returning, even when it reports failure, so a declined merge leaves
    // text behind that the IIM fallback has to overwrite.
    bool ReadAnpaFromXmpStream(QVAnpaInfo& record, std::span<const uint8_t> packet) override {
        record.SetCaption(QStringLiteral("xmp:") +
                          QString::fromUtf8(reinterpret_cast<const char*>(packet.data()),
                                            qsizetype(packet.size())));
        return completes;
    }
    bool completes = true;
};

// Copies the characters without the terminating zero: "packet" becomes 6 bytes, and the module
// turns them into exactly "xmp:packet".
std::unique_ptr<QVMetaStreams::Bytes> Text(const char* text) {
    return std::make_unique<QVMetaStreams::Bytes>(text, text + std::strlen(text));
}

}  // namespace

// Makes the class creatable by its name; the first test passes that name as a string, so the two
// must stay in step.
NIMB_DEFINE_CLASS(PacketCaptionModule, QVxmpWrapper)

TEST(XmpModule, FirstInitialisedModuleStaysTheInstanceUntilFreed) {
    // A module left over from elsewhere would keep the slot and make every later check here
    // meaningless, so the test stops at once.
    ASSERT_EQ(QVxmpWrapper::GetInstance(), nullptr);
    auto first = NimbClassRecord::Create<QVxmpWrapper>("PacketCaptionModule");
    auto second = MakeNimb<QVxmpWrapper>();
    ASSERT_TRUE(first);
    (void)first->Init();
    (void)second->Init();
    // Even an explicit set does not displace an instance that is still alive.
    QVxmpWrapper::SetInstance(second.get());
    EXPECT_EQ(QVxmpWrapper::GetInstance(), first.get());

    // Freeing another object leaves the instance; freeing the instance clears
    // it, so nobody calls into a deleted module.
    second.reset();
    EXPECT_EQ(QVxmpWrapper::GetInstance(), first.get());
    first.reset();
    EXPECT_EQ(QVxmpWrapper::GetInstance(), nullptr);

    // The slot is free again, so the next module to be initialised claims it.
    auto later = MakeNimb<QVxmpWrapper>();
    (void)later->Init();
    EXPECT_EQ(QVxmpWrapper::GetInstance(), later.get());
}

TEST(XmpModule, DefaultsDoNothing) {
    QVxmpWrapper module;
    (void)module.Init();
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    // A nonzero start value tells the two calls apart: the orientation query leaves it at 42,
    // while the reserved read overwrites it with 0.
    int32_t value = 42;
    EXPECT_FALSE(module.GetXmpOrientation(nullptr, value));
    EXPECT_EQ(value, 42);
    module.ReservedRead(1, 2, 3, value, 5);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(module.NewXmpMeta(), nullptr);
    EXPECT_EQ(module.XmpToStream(nullptr), nullptr);
    EXPECT_FALSE(module.ReadAnpaFromXmpStream(*record, {}));
    // Gives up the instance while the module object itself is still alive.
    module.FreeMembersOnce();
    EXPECT_EQ(QVxmpWrapper::GetInstance(), nullptr);
}

TEST(XmpModule, RecordFromMetaStreams) {
    struct Case {
        const char* name;
        int32_t kind;
        bool withModule;
        bool moduleCompletes;
        bool withIim;
        const char* iimEditStatus;
        const char* expectedCaption;
    };
    const Case cases[] = {
        {"best choice takes XMP through the module", -1, true, true, false, nullptr, "xmp:packet"},
        {"best choice without module takes IIM", -1, false, false, true, nullptr, "iim"},
        {"module merge declined falls back to IIM", -1, true, false, true, nullptr, "iim"},
        {"cleared IIM is replaced by XMP", -1, true, true, true, "clear", "xmp:packet"},
        {"kind 8 without module reads nothing", 8, false, false, true, nullptr, ""},
        {"kind 0 reads only IIM", 0, true, true, true, nullptr, "iim"},
    };
    QVAlertRecorder notes(NimbAlert::kAnswerOK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that it is freed after each case, which empties the
        // instance; otherwise a case without a module would still find the previous one.
        NimbPtr<PacketCaptionModule> module;
        if (c.withModule) {
            module = MakeNimb<PacketCaptionModule>();
            (void)module->Init();
            module->completes = c.moduleCompletes;
        }
        QVMetaStreams streams;
        streams.SetStream(Text("packet"), kMetaStreamXmp, false);
        if (c.withIim) {
            auto record = MakeNimb<QVAnpaInfo>();
            (void)record->Init();
            record->SetCaption(QStringLiteral("iim"));
            if (c.iimEditStatus) record->SetEditStatus(QString::fromLatin1(c.iimEditStatus));
            // The IPTC bytes come from a real record's own writer, so the reader parses genuine
            // IIM, including the edit status.
            auto bytes = std::make_unique<QVMetaStreams::Bytes>();
            (void)record->WriteIIM(*bytes);
            streams.SetStream(std::move(bytes), kMetaStreamIptc, false);
        }
        streams.SetStream(Text("http://example.com"), kMetaStreamUrl, false);
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        QVAnpaStreamReader::ReadFromMetaStreams(c.kind, record.get(), &streams, 0, 0);
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.expectedCaption));
        // The URL is expected only where IIM supplied the record. Kind 8 needs its own exclusion,
        // because its empty caption would otherwise pass the second condition.
        if (c.kind != 8 && QString::fromLatin1(c.expectedCaption) != QStringLiteral("xmp:packet")) {
            EXPECT_EQ(record->GetCopyrightUrl(), QStringLiteral("http://example.com"));
        }
    }
    // A cleared record without the module says why its caption is empty: the
    // reader answers the notice, and the command that asked tells it.
    {
        QVMetaStreams streams;
        streams.SetStream(Text("packet"), kMetaStreamXmp, false);
        auto cleared = MakeNimb<QVAnpaInfo>();
        (void)cleared->Init();
        cleared->SetEditStatus(QStringLiteral("clear"));
        auto bytes = std::make_unique<QVMetaStreams::Bytes>();
        (void)cleared->WriteIIM(*bytes);
        streams.SetStream(std::move(bytes), kMetaStreamIptc, false);
        // Drops whatever the loop's cases recorded, so the empty list below speaks for this one
        // read.
        notes.Clear();
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        EXPECT_EQ(QVAnpaStreamReader::ReadFromMetaStreams(-1, record.get(), &streams, 0, 0),
                  QVAnpaStreamReader::Notice::kClearedIptcNeedsXmpModule);
        EXPECT_TRUE(notes.Alerts().empty());
        EXPECT_TRUE(
            QVAnpaStreamReader::NoticeText(QVAnpaStreamReader::Notice::kClearedIptcNeedsXmpModule)
                .startsWith("IPTC information was cleared."));
    }
    QVAnpaStreamReader::ReadFromMetaStreams(-1, nullptr, nullptr, 0, 0);  // nothing to do, no crash
}
