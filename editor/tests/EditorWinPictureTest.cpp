// The editor's picture view (fitting, drawing, double-click, pictures kept
// elsewhere) and the sub-editor base that plug-ins derive from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "editor/QVEditor.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVSubEditor.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSystem.h"
#include "tests/support/QVTestApplication.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

// Counts only the request to show a preview and refuses other codes, so anything else the view
// sends its target leaves the count alone.
class PreviewCounter : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() != QVEditor::kMsgShowPreview) return false;
        ++count;
        return true;
    }
    int count = 0;
};

// The caller owns the result and has to keep it, because the views here are handed the bare
// pointer. A failed Create32 is reported with EXPECT, since gtest's ASSERT macros can't be used in
// a function that returns a value.
NimbPtr<NimbPixMap> Solid(int width, int height, QRgb colour) {
    auto picture = MakeNimb<NimbPixMap>();
    EXPECT_TRUE(picture->Create32(width, height));
    picture->GetImage().fill(colour);
    return picture;
}

NimbPtr<QVEditorPictureView> PictureView(int width, int height) {
    EnsureApplication();
    auto view = MakeNimb<QVEditorPictureView>();
    EXPECT_EQ(view->Init(), kNoErr);
    view->SetFrame(QRect(0, 0, width, height));
    // Pure blue shares no channel with the red test pictures, so a single pixel tells picture from
    // background.
    view->SetBackgroundColor(QColor(0, 0, 255));
    return view;
}

}  // namespace

TEST(EditorWinPicture, FitsLargerPicturesKeepingProportionsAndNeverEnlarges) {
    struct Case {
        const char* name;
        QSize picture, view, drawn;
    };
    // The tighter side sets the scale for both. 400 x 200 in 100 x 100 is scaled by 100/400 to 100
    // x 50. 50 x 400 is scaled by 100/400 too, which gives 12.5 x 100, and the expected 12 fixes
    // that the half pixel is dropped. An empty picture or view yields 0 x 0.
    const Case cases[] = {
        {"wider and taller", {400, 200}, {100, 100}, {100, 50}},
        {"taller only", {50, 400}, {100, 100}, {12, 100}},
        {"wider only", {200, 50}, {100, 100}, {100, 25}},
        {"smaller stays", {50, 30}, {100, 100}, {50, 30}},
        {"exact fit", {100, 100}, {100, 100}, {100, 100}},
        {"empty picture", {0, 10}, {100, 100}, {0, 0}},
        {"empty view", {40, 20}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVEditorPictureView::FitSize(c.picture, c.view), c.drawn);
    }
}

TEST(EditorWinPicture, DrawsCentredOnTheBackground) {
    struct Case {
        const char* name;
        QSize picture;
        QPoint inside, outside;
    };
    // A 100 x 100 view: 400 x 200 is drawn 100 x 50 at y 25; 20 x 20 stays at 40..60.
    const Case cases[] = {
        {"scaled down", {400, 200}, {50, 30}, {50, 10}},
        {"small, not enlarged", {20, 20}, {50, 50}, {35, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = PictureView(100, 100);
        auto picture = Solid(c.picture.width(), c.picture.height(), qRgb(255, 0, 0));
        view->SetPicture(picture.get());
        const QImage shot = view->GetWidget()->grab().toImage();
        // The points in the table are view coordinates, so they mean something only if the grab
        // has one pixel for each unit. On a display scaled by two the image would be 200 x 200 and
        // the test stops here.
        ASSERT_EQ(shot.size(), QSize(100, 100));
        EXPECT_EQ(QColor(shot.pixel(c.inside)), QColor(255, 0, 0));
        EXPECT_EQ(QColor(shot.pixel(c.outside)), QColor(0, 0, 255));
        // The picture is declared after the view and is destroyed first, so the view lets go of it
        // beforehand.
        view->SetPicture(nullptr);
    }
}

TEST(EditorWinPicture, DoubleClickNeedsTheSamePointWithinTheInterval) {
    EnsureApplication();
    uint32_t now = 1000;
    // Time stands still unless the test adds to now, so the distance between two presses is exact
    // and doesn't depend on how fast the test runs.
    NimbSystem::SetTickSource([&now] { return now; });
    const uint32_t interval = NimbSystem::GetDoubleClickTicks();
    // One tick later has to lie inside the interval. With an interval of 1 the first case and the
    // "just too late" case would be the same press with opposite results.
    ASSERT_GT(interval, 1u);
    struct Case {
        const char* name;
        uint32_t ticksLater;
        QPoint second;
        bool withTarget;
        int previews;
    };
    // Each later row differs from the first in one thing: the point, the time or the target. The
    // late row waits exactly the interval, so the limit itself no longer counts as a double-click.
    const Case cases[] = {
        {"same point, at once", 1, {10, 10}, true, 1},
        {"one pixel right", 1, {11, 10}, true, 0},
        {"one pixel down", 1, {10, 11}, true, 0},
        {"just too late", interval, {10, 10}, true, 0},
        {"no target", 1, {10, 10}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case keeps the last press of one case from pairing with the first
        // press of the next.
        auto view = PictureView(50, 50);
        PreviewCounter target;
        if (c.withTarget) view->SetTarget(&target);
        (void)view->MouseDown({10, 10}, 0, 1);
        EXPECT_EQ(target.count, 0) << "a first click is never a double-click";
        now += c.ticksLater;
        (void)view->MouseDown(c.second, 0, 2);
        // The second press passes 2 as its last argument in every row, including those that expect
        // no preview, so that argument alone doesn't make a double-click.
        EXPECT_EQ(target.count, c.previews);
        // The target dies before the view, as it was declared later, so the view must not keep its
        // address.
        view->SetTarget(nullptr);
    }
    // The installed function refers to the local variable now and has to be replaced before the
    // test returns.
    NimbSystem::SetTickSource({});
}

TEST(EditorWinPicture, PicturesGivenToTheViewStayTheirOwners) {
    auto first = Solid(30, 30, qRgb(0, 255, 0));
    auto second = Solid(30, 30, qRgb(255, 0, 0));
    {
        // The inner block ends the view while both pictures are still held outside, so the pixel
        // checks after it would touch freed memory if the view had deleted either one.
        auto view = PictureView(50, 50);
        view->SetPicture(first.get());
        view->SetPicture(second.get());  // the first must survive being replaced
        EXPECT_TRUE(view->ShowsShareOf(second.get()));
        EXPECT_FALSE(view->ShowsShareOf(first.get()));
    }  // and the second the view's end
    EXPECT_EQ(QColor(first->GetImage().pixel(0, 0)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(second->GetImage().pixel(0, 0)), QColor(255, 0, 0));
}

TEST(EditorWinPicture, AViewStillDrawsAfterTheOwnerFreedItsPicture) {
    // The asset replaces or releases its thumbnail while the view waits for
    // its repaint; the view draws what it was given.
    auto view = PictureView(50, 50);
    auto picture = Solid(30, 30, qRgb(255, 0, 0));
    view->SetPicture(picture.get());
    view->Refresh();
    // Drops the test's own hold without telling the view, between the requested repaint and the
    // drawing. The 30 x 30 picture covers 10 to 39 in the 50 x 50 view, so the pixel at 25, 25
    // lies well inside it.
    picture.reset();
    const QImage shot = view->GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(25, 25)), QColor(255, 0, 0));
}

namespace {
// The references name ids that are defined further down, inside the window, so they have to be
// resolved across the whole text. The entry list names second before first while the subviews have
// them the other way round, which lets the test tell the two orders apart.
const char* const kSubEditorResource = R"({
  "format": "quorvel-objects", "version": 1,
  "module": "EditorWinSubEditorTest", "code": "tsub",
  "objects": [
    {"class": "QVSubEditor", "members": [
      ["iAllContaingView", {"ref": "page"}],
      ["iEntryList", [{"ref": "second"}, {"ref": "first"}]]]},
    {"class": "NimbWindow", "members": [
      ["iBounds", [0, 0, 200, 100]], ["iVisible", false],
      ["iSubviews", [
        {"class": "NimbView", "id": "page", "members": [
          ["iIdentifier", "page"], ["iBounds", [0, 0, 200, 100]],
          ["iSubviews", [
            {"class": "NimbView", "id": "first", "members": [["iIdentifier", "fst1"], ["iBounds", [0, 0, 10, 10]]]},
            {"class": "NimbView", "id": "second", "members": [["iIdentifier", "snd2"], ["iBounds", [0, 20, 10, 10]]]}
          ]]]}
      ]]]}
  ]})";
}  // namespace

TEST(EditorWinPicture, SubEditorBaseReadsItsPageAndEntries) {
    EnsureApplication();
    auto& resources = NimbObjectResources::Get();
    ASSERT_EQ(resources.AddResource(kSubEditorResource), kNoErr);
    // Module name and code must match the "module" and "code" in the resource text, as that pair
    // finds the objects to build.
    NimbPtr<NimbModule> module = NimbModule::Create("EditorWinSubEditorTest", FourCC("tsub"));
    ASSERT_TRUE(module);
    auto* sub = dynamic_cast<QVSubEditor*>(module.get());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(std::string(sub->GetClassName()), "QVSubEditor");
    EXPECT_TRUE(sub->GetName().empty());
    EXPECT_EQ(sub->GetEditor(), nullptr);
    ASSERT_NE(sub->GetRootView(), nullptr);
    EXPECT_EQ(sub->GetRootView()->GetIdentifier(), FourCC("page"));
    // Tab order is the resource's list order, not the drawing order.
    ASSERT_EQ(sub->GetEntryList()->GetCount(), 2);
    EXPECT_EQ(sub->GetEntryList()->GetItemAs<NimbView>(0)->GetIdentifier(), FourCC("snd2"));
    EXPECT_EQ(sub->GetEntryList()->GetItemAs<NimbView>(1)->GetIdentifier(), FourCC("fst1"));
    EXPECT_TRUE(NimbMessage::Send(nullptr, sub, NimbMessageHandler::kCmdPlaceholder));
    EXPECT_FALSE(NimbMessage::Send(nullptr, sub, FourCC("ZZZZ")));

    // A hole in the entry list is refused rather than left for every walk to trip on.
    QByteArray holed(kSubEditorResource);
    // QByteArray's replace does nothing when the text isn't found. If the resource's wording
    // changes, these search strings must change with it, or the intact resource is loaded again
    // and the refusal below isn't tested.
    holed.replace(R"([{"ref": "second"}, {"ref": "first"}])", R"([{"ref": "second"}, null])");
    holed.replace(R"({"class": "NimbView", "id": "first")", R"({"class": "NimbView")");
    // Adding under the same module and code succeeds even with the hole and takes the place of the
    // good resource. The null is noticed only when the objects are created.
    ASSERT_EQ(resources.AddResource(holed), kNoErr);
    EXPECT_FALSE(NimbModule::Create("EditorWinSubEditorTest", FourCC("tsub")));
    // The resource collection is shared by the whole process, so the broken entry is taken out
    // again.
    EXPECT_TRUE(resources.RemoveResource("EditorWinSubEditorTest", FourCC("tsub")));
}
