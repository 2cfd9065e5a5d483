// Gallery cells on their own: sizes, the cell resource and its title lines,
// double clicks, the path menu, asking the worker for bigger thumbnails and
// drawing a thumbnail scaled into the cell.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "gallery/QVDiaTitle.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

NimbPtr<NimbPixMap> Picture(int width, int height, QRgb color) {
    auto picture = MakeNimb<NimbPixMap>();
    picture->Create32(width, height);
    picture->GetImage().fill(color);
    return picture;
}

class DiaView : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(iDir.IsValid());
        iManager = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iManager->FinishCreate(), kNoErr);
        iCell = QVDiaView::NewCell(iContainer);
        ASSERT_NE(iCell, nullptr);
    }
    void TearDown() override {
        iContainer.reset();
        for (QVAsset* asset : iHeld) (void)asset->Release();
        QVThread::StopAll();
        iManager.reset();
        QVGalleryPrefs::SetDefaults();
        NimbSystem::SetTickSource({});
        NimbMessageQueue::Get().Clear();
    }

    // An asset held by the test for a JPEG of the given size.
    QVAsset* AssetOf(const QString& name, int width, int height) {
        const QString path = iDir.Write(name, QVJpegBuilder().SetImage(width, height).Build());
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        asset->Retain();
        iHeld.push_back(asset);
        return asset;
    }

    void SetCreateIfMissing(bool onlyIfMissing) {
        NimbPrefSpace store;
        store.SetBool(QVGalleryPrefs::kKeyCreateIfMissing, onlyIfMissing);
        QVGalleryPrefs::LoadPrefs(store);
    }

    QVTestDir iDir;
    NimbPtr<QVAssetMgr> iManager;
    NimbPtr<NimbView> iContainer;
    QVDiaView* iCell = nullptr;
    std::vector<QVAsset*> iHeld;
};

}  // namespace

TEST(DiaViewSizes, ThumbnailAndCellSizeByTypeAndTitleLines) {
    EnsureApplication();  // the line height comes from the application's font
    // A line is as high as the font's full line height, so descenders and
    // underscores fit; never lower than the classic 13 pixels.
    const int32_t line = QVDiaView::GetTitleLineHeight();
    EXPECT_GE(line, QVDiaView::kMinTitleLineHeight);
    EXPECT_GE(line, QFontMetrics(QGuiApplication::font()).height());
    struct Case {
        int32_t type, columns, width, height;
    };
    const Case cases[] = {
        {0, 0, 82, 82},
        {1, 0, 114, 114},
        {2, 0, 202, 202},  // no title area at all
        {0, 1, 82, 82 + line + 8},
        {1, 1, 114, 114 + line + 8},
        {2, 3, 202, 202 + 3 * line + 8},  // the lines, then 4 above and 4 below
        {-1, 0, 82, 82},
        {7, 0, 202, 202},  // out of range: clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", columns " << c.columns);
        EXPECT_EQ(QVDiaView::GetCellSize(c.type, c.columns), QSize(c.width, c.height));
    }
    EXPECT_EQ(QVDiaView::GetThumbnailSize(1), QSize(114, 114));
}

TEST_F(DiaView, BuildsOneTitleLinePerVisibleColumnAtTheBottom) {
    EXPECT_EQ(iCell->GetAllContainingSuperView(), iContainer.get());
    ASSERT_EQ(iCell->GetTitleCount(), 1);
    // Three visible columns: name plus two more.
    const char* extra[] = {"Filesystem: FileSize", "Filesystem: Pixel"};
    for (const char* key : extra) {
        QVAssetInfoProvider* column = iManager->FindInfoColumnByKey(key);
        ASSERT_NE(column, nullptr) << key;
        NimbMessage toggle(QVAssetInfoProvider::kMsgToggleVisible, nullptr, column);
        ASSERT_TRUE(toggle.Send());
    }
    ASSERT_EQ(iManager->GetVisibleColumnCount(), 3);
    const QSize cell = QVDiaView::GetCellSize(2, 3);
    iContainer->SetSize(cell.width(), cell.height());
    iCell->BuildTitles();

    ASSERT_EQ(iCell->GetTitleCount(), 3);
    EXPECT_EQ(iCell->GetFrame(), QRect(0, 0, 202, 202));
    NimbView* titles = iCell->GetTitleSuperView();
    EXPECT_EQ(titles->GetFrame().bottom(), cell.height() - 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(iCell->GetTitleAt(i)->GetFrame().height(), QVDiaView::GetTitleLineHeight());
        if (i == 0) continue;
        EXPECT_EQ(
            iCell->GetTitleAt(i)->GetFrame().top() - iCell->GetTitleAt(i - 1)->GetFrame().top(),
            QVDiaView::GetTitleLineHeight());
    }
    EXPECT_EQ(iCell->GetTitleAt(3), nullptr);

    // The lines show the columns' texts for the asset, and nothing without one.
    QVAsset* asset = AssetOf("look.jpg", 40, 30);
    iCell->SetAsset(asset);
    EXPECT_EQ(iCell->GetTitleAt(0)->GetTitle(), "look.jpg");
    EXPECT_FALSE(iCell->GetTitleAt(2)->GetTitle().isEmpty());
    iCell->SetAsset(nullptr);
    EXPECT_TRUE(iCell->GetTitleAt(0)->GetTitle().isEmpty());
}

// "IMG_001.jpg" once read "IMG 001.jpg": the line was lower than the font,
// so the underscore fell outside it.
TEST_F(DiaView, TitleLinesShowUnderscoresAndDescenders) {
    const QSize cell = QVDiaView::GetCellSize(2, 1);
    iContainer->SetSize(cell.width(), cell.height());
    iCell->BuildTitles();
    QVDiaTitle* title = iCell->GetTitleAt(0);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(title->GetWidget(), nullptr);
    for (const char* text : {"___", "gjpq"}) {
        SCOPED_TRACE(text);
        title->SetTitle(QString::fromLatin1(text));
        const QImage shot = title->GetWidget()->grab().toImage();
        // The lowest inked row lies inside the line, with the font's descent
        // drawn: some ink below the text's vertical middle.
        int lowestInk = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 128) lowestInk = y;
        ASSERT_GE(lowestInk, 0) << "nothing drawn";
        const QFontMetrics metrics(title->GetWidget()->font());
        EXPECT_GE(shot.height(), metrics.height());
        EXPECT_GT(lowestInk, shot.height() / 2);
    }
}

// A long caption of several paragraphs once ran out of the gallery window.
TEST_F(DiaView, TheStatusLineShowsACaptionOnOneElidedLine) {
    auto field = MakeNimb<NimbStaticText>();
    ASSERT_EQ(field->Init(), kNoErr);
    field->SetFrame(QRect(0, 0, 320, 20));
    ASSERT_NE(field->GetWidget(), nullptr);
    const QFontMetrics metrics(field->GetWidget()->font());
    const NimbWString caption =
        QStringLiteral("Harbour at dawn,\r\nfishing boats coming in ") + QString(200, u'x');
    struct Case {
        const char* name;
        NimbView* field;
        NimbWString caption;
        NimbWString expected;  // empty: elided, checked by width
    } cases[] = {
        {"short text stays", field.get(), QStringLiteral("Boats"), QStringLiteral("Boats")},
        {"no field: whole, one line", nullptr, QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {"long text is cut to the field", field.get(), caption, NimbWString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NimbWString shown = QVDiaView::HelpLineText(c.caption, c.field);
        EXPECT_FALSE(shown.contains(u'\n') || shown.contains(u'\r'));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(shown, c.expected);
            continue;
        }
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Harbour at dawn, fish")));
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_LE(metrics.horizontalAdvance(shown), 320);
    }
}

TEST_F(DiaView, DoubleClickNeedsTheSamePointWithinTheInterval) {
    uint32_t now = 1000;
    NimbSystem::SetTickSource([&now] { return now; });
    const uint32_t interval = NimbSystem::GetDoubleClickTicks();
    struct Case {
        const char* name;
        uint32_t later;
        QPoint second;
        bool withAsset;
        bool isDouble;
    };
    const Case cases[] = {
        {"same point at once", 1, {10, 10}, true, true},
        {"one pixel apart", 1, {11, 10}, true, false},
        {"too late", interval, {10, 10}, true, false},
        {"empty cell", 1, {10, 10}, false, false},
    };
    QVAsset* asset = AssetOf("click.jpg", 40, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iCell->SetAsset(c.withAsset ? asset : nullptr);
        now += 10 * interval;  // far from any earlier press
        EXPECT_FALSE(iCell->IsDoubleClick(QPoint(10, 10)));
        now += c.later;
        EXPECT_EQ(iCell->IsDoubleClick(c.second), c.isDouble);
    }
}

TEST_F(DiaView, PathMenuListsEveryLevelAndChoosesByPosition) {
    // Two levels with the same name: the menu keeps both, in order.
    EXPECT_EQ(QVDiaTitle::PathLevels("/a/a/x.jpg"), QStringList({"/a/a/x.jpg", "/a/a", "/a", "/"}));
    EXPECT_EQ(QVDiaTitle::PathLevels("/a//b/"), QStringList({"/a/b", "/a", "/"}));
    EXPECT_TRUE(QVDiaTitle::PathLevels("").isEmpty());

    QVDiaTitle* line = iCell->GetTitleAt(0);
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu({}), kNoErr);
    EXPECT_FALSE(line->FillPathMenu(menu));  // no asset, no menu
    QVAsset* asset = AssetOf("deep/a/a/x.jpg", 40, 30);
    iCell->SetAsset(asset);
    EXPECT_TRUE(line->IsPathLine());
    ASSERT_TRUE(line->FillPathMenu(menu));
    const QStringList levels = QVDiaTitle::PathLevels(asset->GetFile()->GetPath());
    ASSERT_EQ(menu.CountItems(), levels.size());
    EXPECT_EQ(menu.GetItem(0)->GetText(), "x.jpg");
    EXPECT_EQ(menu.GetItem(1)->GetText(), "a");
    EXPECT_EQ(menu.GetItem(2)->GetText(), "a");
    EXPECT_EQ(menu.GetItem(menu.CountItems() - 1)->GetText(), "/");
    EXPECT_EQ(menu.GetItem(1)->GetTarget(), line);
    EXPECT_EQ(menu.GetItem(1)->GetCommand(), NimbView::kPathCode);
    // A position past the path matches no level and does nothing.
    EXPECT_FALSE(line->HandlePathChoice(menu.CountItems()));
    EXPECT_FALSE(line->HandlePathChoice(-1));
    EXPECT_FALSE(iCell->GetTitleAt(1));  // only line 0 here
}

TEST_F(DiaView, SmallThumbnailAsksForABiggerOneOnlyWhenItCanBeMade) {
    struct Case {
        const char* name;
        int imageWidth, imageHeight;
        bool onlyIfMissing;
        bool queued;
    };
    const Case cases[] = {
        {"large image", 400, 300, false, true},
        {"only if missing", 400, 300, true, false},
        {"image no bigger than the thumbnail", 80, 60, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCreateIfMissing(c.onlyIfMissing);
        QVAsset* asset = AssetOf(QString("s%1.jpg").arg(n++), c.imageWidth, c.imageHeight);
        asset->SetThumbnail(Picture(80, 60, qRgb(10, 200, 10)));
        iCell->SetAsset(asset);
        EXPECT_TRUE(iCell->ShowsShareOf(asset->GetThumbnail()));
        const auto& queue = QVThreadDrawThumbnails::GetInstance()->GetCreateQueue();
        EXPECT_EQ(std::count(queue.begin(), queue.end(), asset) == 1, c.queued);
        iCell->SetAsset(nullptr);
        // Letting go of its share leaves the asset's picture whole.
        ASSERT_NE(asset->GetThumbnail(), nullptr);
        EXPECT_EQ(asset->GetThumbnail()->GetWidth(), 80);
    }
}

TEST_F(DiaView, ThumbnailIsDrawnScaledDownAndCentred) {
    SetCreateIfMissing(true);
    iContainer->SetSize(82, 82);
    iCell->SetFrame(QRect(0, 0, 82, 82));
    QVAsset* asset = AssetOf("wide.jpg", 160, 120);
    asset->SetThumbnail(Picture(160, 120, qRgb(200, 20, 20)));
    iCell->SetAsset(asset);
    const QImage shot = iCell->GetWidget()->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(82, 82));
    // 160 x 120 fits as 82 x 61: a band of background above and below.
    EXPECT_GT(qRed(shot.pixel(41, 41)), 150);
    EXPECT_LT(qGreen(shot.pixel(41, 41)), 80);
    EXPECT_GT(qGreen(shot.pixel(41, 3)), 150);
    EXPECT_GT(qGreen(shot.pixel(41, 78)), 150);
    EXPECT_GT(qRed(shot.pixel(1, 41)), 150);  // full width
}

TEST_F(DiaView, ACellStillDrawsWhenItsThumbnailIsReplacedBeforeThePaint) {
    // A thumbnail replaced while the cell waits for its repaint (saving
    // thumbnails lets the progress window paint): the old picture is gone by
    // the time the cell draws.
    SetCreateIfMissing(true);
    iContainer->SetSize(82, 82);
    iCell->SetFrame(QRect(0, 0, 82, 82));
    QVAsset* asset = AssetOf("replaced.jpg", 82, 82);
    asset->SetThumbnail(Picture(82, 82, qRgb(200, 20, 20)));
    iCell->SetAsset(asset);
    iCell->Refresh();
    asset->SetThumbnail(Picture(82, 82, qRgb(20, 20, 200)));
    const QImage before = iCell->GetWidget()->grab().toImage();
    // Until it is told, the cell shows what it was given.
    EXPECT_EQ(QColor(before.pixel(41, 41)), QColor(200, 20, 20));
    iCell->ShowThumbnail(false, true);
    const QImage after = iCell->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(after.pixel(41, 41)), QColor(20, 20, 200));
}
