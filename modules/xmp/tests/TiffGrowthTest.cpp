// A hundred caption saves of one TIFF, CR2-like and real CR2 file through the
// real XMP plug-in: what each save adds stays bounded by what the compaction
// of our own leftovers allows (a plain TIFF's new values take the places
// earlier saves left, so it stops growing at all). The sizes are printed.

#include <QFile>
#include <iostream>

#include "formats/QVAnpaInfo.h"
#include "formats/QVTiffAppendWriter.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVIimBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kRealCr2[] = "/usr/share/doc/rawtran/IMG_5952.CR2";
constexpr int kSaves = 100;

// A scanner's TIFF or a camera's CR2-like file with a caption in IPTC.
Bytes Picture(const char* make) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 64, 48, 16);
    tiff.Ascii(ifd0, 271, make);
    tiff.Bytes(ifd0, 33723, 7, QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old").Bytes());
    return tiff.Build();
}

// Captions of changing length, as a user's are.
QString CaptionOfSave(int save) {
    return QStringLiteral("Harbour at dawn, take %1 ").arg(save) +
           QString((save * 7) % 40, QLatin1Char('x'));
}

}  // namespace

TEST_F(XmpPlugin, HundredCaptionSavesGrowNoMoreThanCompactionAllows) {
    QVSaveOptionsPrefs2::SetDefaults();
    struct Case {
        const char* name;
        QString path;
    };
    std::vector<Case> cases = {
        {"TIFF", iDir.Write(QStringLiteral("scan.tif"), Picture("Scanner"))},
        {"CR2-like", iDir.Write(QStringLiteral("camera.cr2"), Picture("Canon"))},
    };
    const QString realCr2 = iDir.File(QStringLiteral("IMG.CR2"));
    if (QFile::copy(QString::fromLatin1(kRealCr2), realCr2)) cases.push_back({"real CR2", realCr2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = uint64_t(QFileInfo(c.path).size());
        std::vector<uint64_t> sizes;
        for (int save = 1; save <= kSaves; ++save) {
            NimbPtr<QVHFSSupplier> supplier = Supplier(c.path);
            ASSERT_TRUE(supplier);
            const QString caption = CaptionOfSave(save);
            supplier->GetAnpaInfo()->SetCaption(caption);
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
            sizes.push_back(uint64_t(QFileInfo(c.path).size()));
            supplier.reset();
            ASSERT_EQ(Supplier(c.path)->GetAnpaInfo()->GetCaption(), caption) << "save " << save;
        }
        const uint64_t first = sizes.front() - original;
        std::cout << c.name << ": " << original << " bytes, after 1 save " << sizes[0]
                  << ", 10 saves " << sizes[9] << ", 50 saves " << sizes[49] << ", 100 saves "
                  << sizes.back() << " (+" << (sizes.back() - original) << ", first save +" << first
                  << ")\n";
        EXPECT_LE(sizes.back(),
                  original + QVTiffAppendWriter::CompactionThreshold(original) + 2 * first);
        if (QVTestDir::HasTool("exiftool")) {
            const QJsonObject tags = Tags(c.path);
            EXPECT_EQ(Value(tags, "XMP-dc:Description"), CaptionOfSave(kSaves));
            EXPECT_FALSE(tags.contains(QStringLiteral("ExifTool:Error")));
        }
    }
}
