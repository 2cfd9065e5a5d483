// A TIFF may carry its IPTC twice: in tag 33723 and in the resource block of
// tag 34377. Where the two give a field the user did not change different
// values, a save that writes IPTC would put one block's value over the
// other's: it is refused with the field named, as on a JPEG whose IPTC
// resources disagree, and the file stays as it was. A field the user set
// takes the place of both, and blocks that agree save as ever.

#include <gtest/gtest.h>

#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes IimWith(const char* credit) {
    return QVIimBuilder()
        .Number16(2, 0, 4)
        .Text(2, 120, "Old caption")
        .Text(2, 110, credit)
        .Bytes();
}

Bytes TiffWith(const char* tagCredit, const char* resourceCredit) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 8, 8);
    tiff.Bytes(ifd0, 33723, 7, IimWith(tagCredit));
    tiff.Bytes(ifd0, 34377, 7,
               QVIrbBuilder::NoHeader().Add(0x0404, IimWith(resourceCredit)).Bytes());
    return tiff.Build();
}

// The credit each block of the file gives now: tag 33723, then the resource.
std::pair<QString, QString> Credits(const QString& path) {
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    if (!header) return {};
    auto creditOf = [](const Bytes& iim) {
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        (void)record->ReadIIM(iim);
        return record->GetCredit();
    };
    std::pair<QString, QString> credits;
    Bytes tagged;
    if (header->GetIptcStream(tagged)) credits.first = creditOf(tagged);
    Bytes irb;
    if (header->GetImageResourceBlock(irb)) {
        // The block of a TIFF file has no header text: the parser wants its zero.
        irb.insert(irb.begin(), 0);
        NimbPtr<QVImageResourceBlock> block = QVImageResourceBlock::Parse(irb);
        if (const std::optional<Bytes> iim = block ? block->GetIptc() : std::nullopt)
            credits.second = creditOf(*iim);
    }
    return credits;
}

class TiffIptcClash : public QVCaptionXmpTest {};

}  // namespace

TEST_F(TiffIptcClash, DisagreeingBlocksKeepOrRefuseAsOnJpeg) {
    struct Case {
        const char* name;
        const char* tagCredit;
        const char* resourceCredit;
        const char* typedCredit;  // null: the user leaves the credit alone
        bool saved;
        const char* creditAfter;  // in both blocks
    };
    const Case cases[] = {
        {"blocks disagree on an untouched field", "Tag Agency", "Resource Agency", nullptr, false,
         nullptr},
        {"the user sets the field they disagree on", "Tag Agency", "Resource Agency", "Desk Agency",
         true, "Desk Agency"},
        {"blocks agree", "Same Agency", "Same Agency", nullptr, true, "Same Agency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString path =
            dir.Write(QStringLiteral("two-blocks.tif"), TiffWith(c.tagCredit, c.resourceCredit));
        const Bytes before = QVTestDir::ReadBytes(path);
        NimbPtr<QVHFSSupplier> supplier =
            QVSupplierCreator::CreateSupplier(MakeNimb<NimbFile>(path).get());
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_TRUE(record);
        record->SetCaption(QStringLiteral("New caption"));
        if (c.typedCredit) record->SetCredit(QString::fromUtf8(c.typedCredit));
        const QVSaveOutcome outcome = supplier->Save();
        if (!c.saved) {
            EXPECT_NE(outcome.code, kNoErr);
            EXPECT_TRUE(outcome.reason.contains(QStringLiteral("Credit")))
                << outcome.reason.toStdString();
            EXPECT_EQ(QVTestDir::ReadBytes(path), before);
            EXPECT_EQ(dir.Entries().size(), 1);
            continue;
        }
        ASSERT_EQ(outcome.code, kNoErr) << outcome.reason.toStdString();
        EXPECT_EQ(Credits(path),
                  std::pair(QString::fromUtf8(c.creditAfter), QString::fromUtf8(c.creditAfter)));
    }
}
