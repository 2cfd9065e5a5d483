// What every gallery cell shows through its real paint: a picture, or the
// placeholder frame when it has none (a thumbnail bomb refused by the decode
// budget, a picture that cannot be decoded), and the caption mark in either
// case; Photoshop documents and raw files show the thumbnail they carry.

#include <gtest/gtest.h>

#include <QImage>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPixMap.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVLogLines.h"
#include "tests/support/QVPictureFixtures.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

// An XMP packet holding a caption another program wrote.
QByteArray Packet() {
    return QByteArrayLiteral(
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
        "<rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at noon</rdf:li></rdf:Alt>"
        "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
}

// The JPEG with the packet in an APP1 segment after its start.
QByteArray WithXmp(const QByteArray& jpeg) {
    const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + Packet();
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((body.size() + 2) >> 8)).append(char(body.size() + 2));
    return jpeg.left(2) + segment + body + jpeg.mid(2);
}

class GalleryCells : public GalleryFixture {
protected:
    QVGallery* Open() {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
        SettleGallery();
        return gallery;
    }

    static QVAsset* Asset(QVGallery* gallery, const QString& name) {
        QVAssetHandler* handler = gallery->GetAssetHandler();
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            if (handler->GetItem(i)->GetName() == name) return handler->GetItem(i);
        return nullptr;
    }

    // The cell of `name` as its widget paints it.
    static QImage Shot(QVGallery* gallery, const QString& name) {
        QVAsset* asset = Asset(gallery, name);
        QVDiaView* cell = asset ? gallery->FindDiaView(asset) : nullptr;
        return cell && cell->GetWidget() ? cell->GetWidget()->grab().toImage() : QImage();
    }

    static bool ShowsPicture(QVGallery* gallery, const QString& name) {
        QVAsset* asset = Asset(gallery, name);
        QVDiaView* cell = asset ? gallery->FindDiaView(asset) : nullptr;
        return cell && cell->GetPicture() && !cell->GetPicture()->IsNull();
    }

    // A cell without a picture paints the placeholder frame over its
    // background: its centre differs from its corner.
    static bool ShowsPlaceholder(const QImage& shot) {
        return !shot.isNull() &&
               shot.pixel(shot.width() / 2, shot.height() / 2) != shot.pixel(1, 1);
    }

    // Pixels that differ between two shots in the cell's lower left and
    // upper right quarters: the caption mark sits at the picture's lower
    // left corner.
    static std::pair<int, int> Changed(const QImage& before, const QImage& after) {
        int lowerLeft = 0, upperRight = 0;
        if (before.size() != after.size()) return {-1, -1};
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) continue;
                const bool left = x < before.width() / 2, lower = y >= before.height() / 2;
                if (left && lower) ++lowerLeft;
                if (!left && !lower) ++upperRight;
            }
        return {lowerLeft, upperRight};
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

// A folder of thumbnail bombs beside real large pictures: the bombs' cells
// show the placeholder with one log line each, and no decoder allocates
// their gigabytes or runs through their thousands of scans; a 50-megapixel JPEG and a 100-megapixel
// TIFF (too large to decode within the budget) with its thumbnail resource show pictures.
TEST_F(GalleryCells, BombsShowThePlaceholderAndLargePicturesTheirThumbnails) {
    const QStringList bombs = {"claim.jpg", "deep.png", "samples.tif", "deflate.tif", "scans.jpg"};
    iDir.Write("pictures/claim.jpg",
               QVPictureFixtures::ClaimedProgressiveJpeg(QSize(30000, 30000)));
    iDir.Write("pictures/scans.jpg", QVPictureFixtures::EmptyScansJpeg(QSize(2000, 1500), 20000));
    iDir.Write("pictures/deep.png", QVPictureFixtures::DeepPng(10000));
    iDir.Write("pictures/samples.tif", QVPictureFixtures::ManySamplesTiff());
    iDir.Write("pictures/deflate.tif", QVPictureFixtures::DeflateTiff(QSize(10950, 10950)));
    iDir.Write("pictures/large.jpg", QVPictureFixtures::Jpeg(QSize(8660, 5774), false));
    iDir.Write("pictures/large.tif",
               QVPictureFixtures::DeflateTiff(QSize(12000, 8400),
                                              QVPictureFixtures::Jpeg(QSize(160, 112), false)));
    QVLogLines log;
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    for (const QString& name : bombs) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(ShowsPicture(gallery, name));
        EXPECT_TRUE(ShowsPlaceholder(Shot(gallery, name)));
        EXPECT_EQ(log.Lines().filter(name).size(), 1) << log.Lines().join('\n').toStdString();
    }
    for (const QString& name : {QStringLiteral("large.jpg"), QStringLiteral("large.tif")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(ShowsPicture(gallery, name));
    }
    QVGallery::CloseAllGalleries();
    SettleGallery();
}

// A Photoshop document shows the thumbnail it carries, a NEF its preview, a
// picture whose thumbnail cannot be made the placeholder; each shows the
// caption mark once it carries a caption (as a batch insert leaves it): the
// captioned cell differs from the uncaptioned one only at the picture's
// lower left corner.
TEST_F(GalleryCells, EveryCellShowsItsPictureOrThePlaceholderAndTheCaptionMark) {
    NimbPtr<QVCaptionXmpModule> module(new QVCaptionXmpModule());
    QVxmpWrapper::SetInstance(module.get());
    const QByteArray thumbnail = QVPictureFixtures::Jpeg(QSize(160, 107), false);
    const QColor orange(230, 120, 20);
    const QByteArray bomb = QVPictureFixtures::ClaimedProgressiveJpeg(QSize(30000, 30000));
    struct Case {
        const char* name;
        QByteArray plain;
        QByteArray captioned;
        bool picture;
    };
    const Case cases[] = {
        {"psd", QVPictureFixtures::Psd(QSize(300, 200), orange, thumbnail),
         QVPictureFixtures::Psd(QSize(300, 200), orange, thumbnail, 0x040C, false, Packet()), true},
        {"nef", QVPictureFixtures::Nef(), QVPictureFixtures::Nef("Harbour at noon"), true},
        {"jpg", bomb, WithXmp(bomb), false},
    };
    for (const Case& tc : cases) {
        iDir.Write(QStringLiteral("pictures/plain.%1").arg(tc.name), tc.plain);
        iDir.Write(QStringLiteral("pictures/captioned.%1").arg(tc.name), tc.captioned);
    }
    QVGallery* gallery = Open();
    ASSERT_NE(gallery, nullptr);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString plain = QStringLiteral("plain.%1").arg(tc.name);
        const QString captioned = QStringLiteral("captioned.%1").arg(tc.name);
        ASSERT_NE(Asset(gallery, captioned), nullptr);
        EXPECT_NE(Asset(gallery, captioned)->GetCaptionStatus(), QVCaptionStatus::kNone);
        EXPECT_EQ(Asset(gallery, plain)->GetCaptionStatus(), QVCaptionStatus::kNone);
        for (const QString& name : {plain, captioned})
            EXPECT_EQ(ShowsPicture(gallery, name), tc.picture);
        const QImage before = Shot(gallery, plain);
        ASSERT_FALSE(before.isNull());
        if (!tc.picture) {
            EXPECT_TRUE(ShowsPlaceholder(before));
        }
        const auto [lowerLeft, upperRight] = Changed(before, Shot(gallery, captioned));
        EXPECT_GT(lowerLeft, 20);
        EXPECT_EQ(upperRight, 0);
    }
    QVGallery::CloseAllGalleries();
    SettleGallery();
    QVxmpWrapper::SetInstance(nullptr);
}
