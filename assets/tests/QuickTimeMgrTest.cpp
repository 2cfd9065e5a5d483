#include "assets/QVQuickTimeMgr.h"

#include "nimb/NimbFile.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

#include <gtest/gtest.h>

namespace {

// A 3 x 2 picture whose pixels are all different, to follow them through turns.
NimbPtr<NimbPixMap> Numbered() {
    auto picture = MakeNimb<NimbPixMap>();
    EXPECT_TRUE(picture->Create32(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture->GetImage().setPixel(x, y, qRgb(x * 40, y * 40, 7));
    return picture;
}

QRgb At(const NimbPixMap& p, int x, int y) { return p.GetImage().pixel(x, y); }

}  // namespace

TEST(QuickTimeMgr, FitSizeKeepsTheAspectRatio) {
    struct Case { QVSize size, box, expected; };
    const Case cases[] = {
        {{400, 200}, {100, 100}, {100, 50}},
        {{200, 400}, {100, 100}, {50, 100}},
        {{50, 50}, {100, 100}, {100, 100}},  // small pictures grow to the box
        {{0, 50}, {100, 100}, {0, 0}},
        {{50, 50}, {0, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        QVSize out;
        QVQuickTimeMgr::FitSize(c.size, c.box, out);
        EXPECT_EQ(out, c.expected) << c.size.width << "x" << c.size.height;
    }
}

TEST(QuickTimeMgr, RectanglesTruncateTowardZero) {
    QVShortRect r;
    QVQuickTimeMgr::RectToShortRect({10.7f, 20.2f, 30.5f, 40.9f}, r);
    EXPECT_EQ(r, (QVShortRect{20, 10, 61, 41}));
    QVRect back;
    QVQuickTimeMgr::ShortRectToRect(r, back);
    EXPECT_EQ(back, (QVRect{10, 20, 31, 41}));
}

TEST(QuickTimeMgr, OrientationTurns) {
    auto picture = Numbered();
    for (int orientation : {0, 1, 2, 4, 5, 7, 9})
        EXPECT_EQ(QVQuickTimeMgr::RotateForOrientation(picture.get(), orientation), nullptr);

    auto cw = QVQuickTimeMgr::RotateForOrientation(picture.get(), 6);
    ASSERT_TRUE(cw);
    EXPECT_EQ(cw->GetWidth(), 2);
    EXPECT_EQ(cw->GetHeight(), 3);
    EXPECT_EQ(At(*cw, 1, 0), At(*picture, 0, 0));  // top-left goes top-right
    auto ccw = QVQuickTimeMgr::RotateForOrientation(picture.get(), 8);
    EXPECT_EQ(At(*ccw, 0, 2), At(*picture, 0, 0));  // top-left goes bottom-left
    auto half = QVQuickTimeMgr::RotateForOrientation(picture.get(), 3);
    EXPECT_EQ(At(*half, 2, 1), At(*picture, 0, 0));

    for (int orientation : {3, 6, 8}) {
        auto turned = QVQuickTimeMgr::RotateForOrientation(picture.get(), orientation);
        auto back = QVQuickTimeMgr::RotateBackForOrientation(turned.get(), orientation);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetImage(), picture->GetImage()) << orientation;
    }
    QVQuickTimeMgr::RotateForOrientationInPlace(picture, 1);
    EXPECT_EQ(picture->GetWidth(), 3);
    QVQuickTimeMgr::RotateForOrientationInPlace(picture, 6);
    EXPECT_EQ(picture->GetWidth(), 2);
}

TEST(QuickTimeMgr, ThumbnailsAndFactsOfARealJpeg) {
    QVTestDir dir;
    NimbFile file(dir.Write("photo.jpg", QVJpegBuilder().SetImage(160, 120).Build()));
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();
    ASSERT_TRUE(manager->IsAvailable());

    QVSize size;
    ASSERT_EQ(manager->GetImageSize(&file, size), kNoErr);
    EXPECT_EQ(size, (QVSize{160, 120}));
    NimbPtr<NimbPixMap> picture;
    QVSize box{80, 80};
    ASSERT_EQ(manager->CreateThumbnailOfSize(&file, picture, box), kNoErr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(box, (QVSize{80, 60}));
    EXPECT_EQ(picture->GetWidth(), 80);
    EXPECT_EQ(picture->GetDepth(), 32);
    ASSERT_EQ(manager->CreateThumbnail(&file, picture, size), kNoErr);
    EXPECT_EQ(picture->GetWidth(), 160);

    int32_t depth = 0;
    EXPECT_EQ(manager->GetImageDepth(&file, depth), kNoErr);
    EXPECT_EQ(depth, 24);
    NimbWString name;
    EXPECT_EQ(manager->GetImageInfoText(&file, name), kNoErr);
    EXPECT_EQ(name, "JPEG");
    QVQuickTimeMgr::DeleteInstance();
}

TEST(QuickTimeMgr, UnreadableFilesGiveErrorsAndNoPicture) {
    QVTestDir dir;
    NimbFile junk(dir.Write("junk.jpg", QByteArray("\xFF\xD8\xFF\xE0 this is no picture", 24)));
    NimbFile missing(dir.File("missing.jpg"));
    QVQuickTimeMgr* manager = QVQuickTimeMgr::GetInstance();

    int32_t depth = 0;
    EXPECT_NE(manager->GetImageDepth(&junk, depth), kNoErr);
    EXPECT_EQ(depth, -1);
    EXPECT_EQ(manager->GetImageDepth(nullptr, depth), kErrFileNotFound);
    NimbPtr<NimbPixMap> picture = MakeNimb<NimbPixMap>();
    QVSize box{50, 50};
    EXPECT_NE(manager->CreateThumbnailOfSize(&junk, picture, box), kNoErr);
    EXPECT_EQ(picture, nullptr);
    QVSize size;
    EXPECT_EQ(manager->CreateThumbnail(&missing, picture, size), kErrFileNotFound);
    QVQuickTimeMgr::DeleteInstance();
}
