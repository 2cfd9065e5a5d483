// Windows and views several parts share: the path menu of popup windows, the
// half-and-half split view and the fold view.

#include <gtest/gtest.h>

#include "app/QVApp.h"
#include "editor/QVPopupTarget.h"
#include "editor/QVPopupWindow.h"
#include "foundation/QVShell.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NBFoldView.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/QVSplitView50.h"
#include "tests/support/QVTestDir.h"

namespace {

// Builds the first object of a JSON resource as a T, or gives null when the text cannot be read,
// holds no object, or holds one of another class.
template <class T>
NimbPtr<T> Read(const QByteArray& json) {
    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    if (stream.OpenForReading(json) != kNoErr || stream.ReadTopLevelObjects(objects) != kNoErr ||
        objects.empty())
        return nullptr;
    T* typed = dynamic_cast<T*>(objects.front().get());
    // Ownership leaves the vector only once the cast has succeeded. An object of another class
    // stays there and is freed with it.
    if (typed) (void)objects.front().release();
    return NimbPtr<T>(typed);
}

// Takes the place of the desktop: it notes the local path of each URL and reports success without
// opening anything.
class RecordingShell : public QVShell {
public:
    bool OpenUrl(const QUrl& url) override {
        iOpened << url.toLocalFile();
        return true;
    }
    QStringList iOpened;
};

class SpineSharedViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        iDir.Write("a/b/c/file.jpg", QByteArray("x"));
        // The shell is a process-wide setting, so the previous one is kept and put back in
        // TearDown, before iShell is destroyed.
        iPrevious = QVShell::Install(&iShell);
        iApp = MakeNimb<QVApp>();
        iApp->SetDocumentOpener([this](const NimbFile& file) { iOpened << file.GetPath(); });
        iApp->CreateModules(0);
        iWindow = Read<QVPopupWindow>(R"({"objects": [{"class": "QVPopupWindow", "members": [
            ["iBounds", [0, 0, 300, 200]], ["iTitle", "Pictures"], ["iPopupHandler", null]]}]})");
        ASSERT_TRUE(iWindow);
    }
    void TearDown() override {
        // The window goes before the application, the reverse of the order in which SetUp made
        // them.
        iWindow.reset();
        iApp.reset();
        QVShell::Install(iPrevious);
        // The modifier source is shared by the whole process too, and the one set in a test refers
        // to that test's local table, so it must not outlast the test.
        NimbApplication::SetModifierSource({});
    }

    QVTestDir iDir;
    RecordingShell iShell;
    QVShell* iPrevious = nullptr;
    NimbPtr<QVApp> iApp;
    NimbPtr<QVPopupWindow> iWindow;
    QStringList iOpened;
};

TEST_F(SpineSharedViewsTest, PathTargetsRunFromTheRootToTheFile) {
    ASSERT_NE(iWindow->GetPathButton(), nullptr);
    const NimbFile file(iDir.File("a/b/c/file.jpg"));
    iWindow->SetTargetsFromFile(file);
    // One target for each slash, the root included, plus one for the file: /t/a/b/c/file.jpg has
    // five slashes and gives six targets, from / to file.jpg.
    const int32_t depth = int32_t(QDir::cleanPath(file.GetPath()).count('/')) + 1;
    ASSERT_EQ(iWindow->CountTargets(), depth);
    EXPECT_EQ(iWindow->GetTarget(0)->GetFile()->GetPath(), "/");
    EXPECT_EQ(iWindow->GetTarget(depth - 1)->GetFile()->GetPath(), file.GetPath());

    NimbMenu menu;
    (void)menu.InitMenu({});
    iWindow->FillPopupMenu(menu);
    ASSERT_EQ(menu.CountItems(), depth);
    EXPECT_EQ(menu.GetItem(0)->GetText(), "/");  // the root has no name: its path shows
    EXPECT_EQ(menu.GetItem(depth - 1)->GetText(), "file.jpg");

    // The entry before the last is the folder that holds the file, c. Choosing it must record the
    // index in the target list, which matches the menu's order.
    EXPECT_TRUE(menu.GetItem(depth - 2)->Choose());
    EXPECT_EQ(iWindow->GetChosenIndex(), depth - 2);
}

TEST_F(SpineSharedViewsTest, ChosenEntriesOpenByKindAndModifiers) {
    const NimbFile file(iDir.File("a/b/c/file.jpg"));
    iWindow->SetTargetsFromFile(file);
    // The last target is the file and the one before it its folder, so both kinds can be tried on
    // a single path.
    const int32_t fileIndex = iWindow->CountTargets() - 1;
    const int32_t folderIndex = fileIndex - 1;
    const QString folder = iDir.File("a/b/c");
    struct Case {
        const char* name;
        int32_t index;
        uint32_t modifiers;
        QString shell;   // what the desktop is asked to open
        QString opened;  // what the program opens
    } const cases[] = {
        {"folder, no modifier: the desktop", folderIndex, 0, folder, {}},
        {"folder with Control: a gallery", folderIndex, NimbApplication::kModControl, {}, folder},
        {"file, no modifier: its folder", fileIndex, 0, folder, {}},
        {"file with Shift: an editor", fileIndex, NimbApplication::kModShift, {}, file.GetPath()},
    };
    for (const Case& c : cases) {
        // Both records are emptied for each case and both are compared afterwards, so opening an
        // entry in the wrong place, or in two places, fails. An empty path in the table means that
        // nothing may be opened there.
        iShell.iOpened.clear();
        iOpened.clear();
        NimbApplication::SetModifierSource([&c] { return c.modifiers; });
        iWindow->OpenTarget(c.index);
        EXPECT_EQ(iShell.iOpened, c.shell.isEmpty() ? QStringList() : QStringList{c.shell})
            << c.name;
        EXPECT_EQ(iOpened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened}) << c.name;
    }
}

TEST(SpineSplitViewTest, HalvesFollowTheSizeWhicheverWayTheyLie) {
    struct Case {
        const char* name;
        const char* first;  // bounds of the resource's first subview
        const char* second;
        QSize size;
        bool vertical;
        // Along the split axis: start and extent of the top or left subview, then the other.
        int firstStart, firstExtent, secondStart, secondExtent;
    } const cases[] = {
        // The handle takes its width between the panes; an odd rest goes to the second.
        {"one above the other, odd height", "[0, 0, 80, 40]", "[0, 50, 80, 40]", QSize(80, 101),
         true, 0, 48, 53, 48},
        {"right then left", "[50, 0, 40, 30]", "[0, 0, 40, 30]", QSize(100, 30), false, 0, 47, 52,
         48},
    };
    for (const Case& c : cases) {
        // The bounds of the two subviews carry the information here: their positions decide both
        // the direction of the split and which pane counts as first, whatever their order in the
        // resource.
        const QByteArray json = QStringLiteral(R"json({"objects": [{"class": "QVSplitView50",
            "members": [["iBounds", [0, 0, 100, 100]], ["iSubviews", [
              {"class": "NimbView", "members": [["iBounds", %1]]},
              {"class": "NimbView", "members": [["iBounds", %2]]}]]]}]})json")
                                    .arg(c.first, c.second)
                                    .toUtf8();
        NimbPtr<QVSplitView50> split = Read<QVSplitView50>(json);
        ASSERT_TRUE(split) << c.name;
        // Checked before LayOut, so the direction has to come from the resource and not from the
        // new size.
        EXPECT_EQ(split->IsVertical(), c.vertical) << c.name;
        split->LayOut(c.size);
        auto along = [&c](NimbView* view) {
            const QRect frame = view->GetFrame();
            // Vertical means one pane above the other, so position and extent are then read from y
            // and height, otherwise from x and width.
            return c.vertical ? std::make_pair(frame.y(), frame.height())
                              : std::make_pair(frame.x(), frame.width());
        };
        EXPECT_EQ(along(split->GetFirst()), std::make_pair(c.firstStart, c.firstExtent)) << c.name;
        EXPECT_EQ(along(split->GetSecond()), std::make_pair(c.secondStart, c.secondExtent))
            << c.name;
    }
}

TEST(SpineFoldViewTest, UnfoldGivesBackWhatFoldTookFromViewsStillThere) {
    NBFoldView fold;
    ASSERT_EQ(fold.Init(), kNoErr);
    const std::pair<bool, bool> settings[] = {{true, false}, {false, true}, {true, true}};
    // Plain pointers for looking at the views later; the fold view owns them once they are added.
    std::vector<NimbView*> views;
    for (const auto& [h, v] : settings) {
        auto view = MakeNimb<NimbView>();
        (void)view->Init();
        view->SetAutoResize(h, v);
        views.push_back(view.get());
        fold.AddSubview(std::move(view));
    }
    fold.SetFoldViews(views);
    fold.Fold();
    for (NimbView* view : views) {
        // Both start as true, so a call that left them untouched would fail the check that folding
        // switched both off.
        bool h = true, v = true;
        view->GetAutoResize(h, v);
        EXPECT_FALSE(h || v);
    }
    // The fold view was told about this view and has stored its settings, yet Unfold must not
    // touch it any more. views[1] dangles from here on, so the loop below visits only 0 and 2.
    fold.RemoveSubview(views[1]).reset();  // freed while folded
    fold.Unfold();
    for (size_t i : {size_t(0), size_t(2)}) {
        bool h = false, v = false;
        views[i]->GetAutoResize(h, v);
        // Each view must get back its own pair, not a common value: the first true and false, the
        // third true for both.
        EXPECT_EQ(std::make_pair(h, v), settings[i]) << i;
    }
}

}  // namespace
