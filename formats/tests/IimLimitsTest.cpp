// Texts over their IIM dataset's maximum are cut in the IIM a save writes
// (never in the record, whose other forms keep the whole text), in UTF-8
// bytes and where a character ends, and every cut field is named. Values the
// user did not change go back as the file holds them, whatever their length.

#include <gtest/gtest.h>

#include "formats/QVAnpaInfo.h"
#include "formats/QVIimLimits.h"
#include "foundation/QVTextEncoding.h"

namespace {

QString Repeat(const char* utf8, int times) { return QString::fromUtf8(utf8).repeated(times); }

}  // namespace

TEST(IimLimits, CutsAtACharacterWithinTheByteCount) {
    struct Case {
        const char* name;
        QString text;
        int32_t maxBytes;
        qsizetype expectedUnits;
    };
    const Case cases[] = {
        {"ascii fits exactly", Repeat("a", 64), 64, 64},
        {"ascii one over", Repeat("a", 65), 64, 64},
        {"two-byte letter not split", Repeat("\xC3\xA9", 33), 64, 32},
        {"three-byte letter not split", Repeat("\xE2\x82\xAC", 22), 64, 21},
        {"surrogate pair kept whole", Repeat("\xF0\x9F\x93\xB7", 17), 64, 32},
        {"pair after one byte", QStringLiteral("a") + Repeat("\xF0\x9F\x93\xB7", 16), 64, 31},
        {"no maximum", Repeat("x", 70000), -1, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cut = QVIimLimits::CutToUtf8Bytes(c.text, c.maxBytes);
        EXPECT_EQ(cut.size(), c.expectedUnits);
        EXPECT_TRUE(c.text.startsWith(cut));
        if (c.maxBytes >= 0) {
            EXPECT_LE(cut.toUtf8().size(), c.maxBytes);
        }
        // the cut never leaves half a pair behind
        if (!cut.isEmpty()) {
            EXPECT_FALSE(cut.back().isHighSurrogate());
        }
    }
}

// The record and its IIM as read back.
NimbPtr<QVAnpaInfo> ReadBack(const QVAnpaInfo::Bytes& iim) {
    NimbPtr<QVAnpaInfo> back(new QVAnpaInfo());
    (void)back->Init();
    (void)back->ReadIIMWithEncoding(iim, kIptcReadUnicode);
    return back;
}

TEST(IimLimits, IimCopyIsCutAndEveryCutFieldNamed) {
    NimbPtr<QVAnpaInfo> record(new QVAnpaInfo());
    ASSERT_EQ(record->Init(), kNoErr);
    // 2,000 characters of two bytes each: 4,000 bytes.
    record->SetCaption(Repeat("\xC3\xA9", 2000));
    record->SetHeadline(Repeat("h", 300));
    record->SetCity(Repeat("c", 32));  // exactly the maximum: not cut
    record->GetKeywords() = QStringList{Repeat("k", 70), QStringLiteral("short")};
    record->SetCopyrightNotice(Repeat("\xE2\x82\xAC", 50));
    record->SetDataset23(Repeat("d", 70000));  // only the length field bounds it

    QVAnpaInfo::Bytes iim;
    (void)record->WriteIIMForSave({}, iim);
    const QStringList cut{"2:23 Dataset 23", "2:25 Keywords", "2:105 Headline",
                          "2:116 Copyright Notice", "2:120 Caption/Abstract"};
    EXPECT_EQ(record->GetCutFields(), cut);
    // The record keeps the whole texts for XMP and Exif.
    EXPECT_EQ(record->GetCaption(), Repeat("\xC3\xA9", 2000));
    EXPECT_EQ(record->GetHeadline().size(), 300);

    NimbPtr<QVAnpaInfo> back = ReadBack(iim);
    EXPECT_EQ(back->GetCaption(), Repeat("\xC3\xA9", 1000));
    EXPECT_EQ(back->GetHeadline().size(), 256);
    EXPECT_EQ(back->GetCity().size(), 32);
    EXPECT_EQ(back->GetKeywords(), (QStringList{Repeat("k", 64), QStringLiteral("short")}));
    EXPECT_EQ(back->GetCopyrightNotice(), Repeat("\xE2\x82\xAC", 42));
    EXPECT_EQ(back->GetDataset23().size(), 65535);

    // A record within every maximum is written whole, and says so.
    NimbPtr<QVAnpaInfo> fits(new QVAnpaInfo());
    ASSERT_EQ(fits->Init(), kNoErr);
    fits->SetCity(Repeat("c", 32));
    iim.clear();
    (void)fits->WriteIIMForSave({}, iim);
    EXPECT_TRUE(fits->GetCutFields().isEmpty());
}

TEST(IimLimits, EnglishCaptionSharesTheCaptionsRoom) {
    NimbPtr<QVAnpaInfo> record(new QVAnpaInfo());
    ASSERT_EQ(record->Init(), kNoErr);
    record->SetCaption(Repeat("a", 1990));
    record->SetCaptionEnglish(Repeat("b", 20));
    QVAnpaInfo::Bytes iim;
    (void)record->WriteIIMForSave({}, iim);
    EXPECT_EQ(record->GetCutFields(), QStringList{"2:120 Caption/Abstract"});
    // two line ends join the parts in the dataset
    EXPECT_EQ(ReadBack(iim)->GetCaption(),
              Repeat("a", 1990) + QStringLiteral("\r\n\r\n") + Repeat("b", 8));
}
