// A caption this program saved is marked as its own under every reading
// preference, also in a TIFF whose IFD0 Software names the program that made
// the picture (the toolkit's handler reads that tag as the packet's creator
// tool, and a save leaves it alone); a caption another program wrote stays
// marked as theirs.

#include <gtest/gtest.h>

#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"

namespace {

constexpr uint16_t kSoftwareTag = 305;

class OwnMark : public QVCaptionXmpTest {
protected:
    void TearDown() override {
        (void)QVSaveOptionsPrefs2::SetTypeForReading(QVSaveOptionsPrefs2::kReadMerge);
        QVCaptionXmpTest::TearDown();
    }

    static NimbPtr<QVHFSSupplier> SupplierFor(const QString& path) {
        return QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    }

    QVTestDir iDir;
};

}  // namespace

TEST_F(OwnMark, OurSaveIsOursWhateverIfd0SoftwareSays) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 8, 8);
    tiff.Ascii(ifd0, kSoftwareTag, "OtherApp 1.0");
    const std::vector<uint8_t> made = tiff.Build();
    const std::string othersPacket =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:CreatorTool=\"OtherApp 1.0\">"
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Their caption</rdf:li>"
        "</rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    for (int32_t reading : {QVSaveOptionsPrefs2::kReadXmpOnly, QVSaveOptionsPrefs2::kReadMerge,
                            QVSaveOptionsPrefs2::kReadIptcOnly}) {
        SCOPED_TRACE(reading);
        ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForReading(reading));
        const QString ours = iDir.Write(QStringLiteral("ours%1.tif").arg(reading), made);
        {
            NimbPtr<QVHFSSupplier> supplier = SupplierFor(ours);
            supplier->GetAnpaInfo()->SetCaption(QStringLiteral("Our caption"));
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr);
        }
        EXPECT_EQ(SupplierFor(ours)->GetCaptionStatus(), QVCaptionStatus::kByQuorvel);

        const QString theirs = iDir.Write(QStringLiteral("theirs%1.tif").arg(reading),
                                          QVXmpBombs::TiffWithXmp(othersPacket));
        if (reading != QVSaveOptionsPrefs2::kReadIptcOnly) {
            EXPECT_EQ(SupplierFor(theirs)->GetCaptionStatus(), QVCaptionStatus::kByOthers);
        }
    }
}
