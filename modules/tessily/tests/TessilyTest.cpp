// Find and replace over captions, with the plug-in loaded from the program's
// Modules folder: its menu items and keys in a gallery and in an editor, find
// and find next in the front editor (whole words, case, "ß", "ı", combining
// accents, CJK), replace one and all in editors, Replace All that comes to
// an end whatever the replacement, and a folder of ten pictures whose
// matches are collected into a gallery and replaced in the files, which
// exiftool reads back, with the pictures that could not be saved named.

#include <QAbstractButton>
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <string>

#include "assets/QVAssetHandler.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEntryControl.h"
#include "gallery/QVGalleryView.h"
#include "modules/tessily/tests/TessilyFixture.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

using namespace tessily_test;
using Bytes = std::vector<uint8_t>;
using Range = std::pair<qsizetype, qsizetype>;

// A small JPEG with a UTF-8 caption and a headline.
Bytes Jpeg(const std::string& caption, const std::string& headline = "Headline") {
    const Bytes iim = QVIimBuilder()
                          .Text(1, 90, "\x1b%G")
                          .Number16(2, 0, 4)
                          .Text(2, 120, caption)
                          .Text(2, 105, headline)
                          .Bytes();
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// What exiftool reads as the caption in IPTC and in XMP.
std::pair<QString, QString> CaptionsByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:Caption-Abstract", "-XMP-dc:Description", path});
    if (!tool.waitForFinished(60000)) return {"<exiftool did not finish>", {}};
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    if (results.size() != 1) return {"<no answer>", {}};
    const QJsonObject tags = results[0].toObject();
    return {tags["Caption-Abstract"].toString(), tags["Description"].toString()};
}

QVGallery* GalleryTitled(const QString& title) {
    for (QVGallery* gallery : QVGallery::GetGalleries())
        if (gallery->GetTitle() == title) return gallery;
    return nullptr;
}

QStringList Names(const QVAssetHandler* handler) {
    QStringList names;
    for (int32_t i = 0; handler && i < handler->GetCount(); ++i)
        names << handler->GetItem(i)->GetName();
    return names;
}

class TessilyTest : public TessilyFixture {
protected:
    // An editor open on a picture of its own, in front, and its caption entry.
    QVEditor* OpenCaptionEditor(const std::string& caption, QVEntry** outCaption) {
        QVEditor* editor = OpenEditor(iDir.Write("one/x.jpg", Jpeg(caption, "-")));
        EXPECT_NE(editor, nullptr);
        if (!editor) return nullptr;
        *outCaption = editor->FindEntry(kCaptionField);
        EXPECT_NE(*outCaption, nullptr);
        Activate(*editor->GetEditorWindow());
        return editor;
    }
    static QVEntryControl* CaptionDefinition() {
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        return editors ? editors->FindDefinition(kCaptionField) : nullptr;
    }
};

}  // namespace

TEST_F(TessilyTest, LoadsFromTheModulesFolderWithItsMenusWindowAndTexts) {
    const QVModuleLoader::Plugin* plugin = iApp->GetModuleLoader().FindPlugin("Tessily");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->state, QVModuleLoader::State::Running) << plugin->error.toStdString();

    // In the shared menu bar's Edit menu, after a separator, with their keys.
    NimbMenuItem* find = EditItem(kOpen);
    NimbMenuItem* next = EditItem(kFindNext);
    ASSERT_NE(find, nullptr);
    ASSERT_NE(next, nullptr);
    NimbMenu* edit = find->GetMenu();
    const int32_t at = edit->IndexOf(find);
    ASSERT_GT(at, 0);
    EXPECT_TRUE(edit->GetItem(at - 1)->IsSeparator());
    EXPECT_EQ(edit->GetItem(at + 1), next);
    EXPECT_EQ(find->GetText(), QStringLiteral("Find and Replace"));
    EXPECT_EQ(next->GetText(), QStringLiteral("Find Next"));
    EXPECT_EQ(find->GetShortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(next->GetShortcut(), QKeySequence(Qt::Key_F3));

    // The Modules menu's copies carry no keys: a key given twice in one
    // window would reach neither item.
    NimbMenuItem* copy = FindCommand(iApp->GetModulesMenu(), kOpen);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, find);
    EXPECT_EQ(copy->GetMenu()->GetTitle(), QStringLiteral("Find and Replace"));
    EXPECT_TRUE(copy->GetShortcut().isEmpty());
    ASSERT_NE(FindCommand(copy->GetMenu(), kFindNext), nullptr);

    // The window floats over the documents; its texts come from the
    // plug-in's own table, its picture buttons have pictures.
    EXPECT_TRUE(iWindow->IsFloating());
    EXPECT_EQ(iWindow->GetTitle(), QStringLiteral("Find"));
    EXPECT_EQ(NimbLocalizer::Localize("$$$/Tessily_GalleryTitleFindAll=Gallery Title Find All"),
              QStringLiteral("Searching for:"));
    struct Picture {
        const char (&id)[5];
        const char* tooltip;
    };
    const Picture pictures[] = {{"next", "Find Next"},
                                {"fAll", "Find All"},
                                {"refi", "Replace and Find Next"},
                                {"reAl", "Replace All in Editors"},
                                {"reAs", "Replace All in Files"}};
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.tooltip);
        auto* button = View<NimbButton>(p.id);
        ASSERT_NE(button, nullptr);
        auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget());
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->icon().isNull());
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(p.tooltip));
    }
}

TEST_F(TessilyTest, MenuItemsAndTheirKeysWorkInAGalleryAndInAnEditor) {
    const QString a = iDir.Write("pics/a.jpg", Jpeg("A harbour at dawn"));
    iDir.Write("pics/b.jpg", Jpeg("Boats"));
    const QString c = iDir.Write("pics/c.jpg", Jpeg("harbour lights"));
    QVGallery* gallery = OpenGallery(iDir.File("pics"));
    ASSERT_NE(gallery, nullptr);
    NimbWindow& galleryWindow = *gallery->GetGalleryWindow();

    // Ctrl+F in the gallery shows the find window.
    Press(galleryWindow, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(iWindow->IsVisible());
    SetFind(QStringLiteral("harbour"));
    // With the window shown, Ctrl+F finds: the first match opens selected.
    Press(galleryWindow, Qt::Key_F, Qt::ControlModifier);
    QVEditor* first = EditorOf(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Selection(*first->FindEntry(kCaptionField)), Range(2, 9));

    // F3 in that editor goes on to the next picture with a match.
    Press(*first->GetEditorWindow(), Qt::Key_F3);
    QVEditor* second = EditorOf(c);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Selection(*second->FindEntry(kCaptionField)), Range(0, 7));

    // The menu item's action from the editor: no match is left, and the
    // item is off until the next Find.
    ASSERT_TRUE(EditItem(kFindNext)->GetAction());
    EditItem(kFindNext)->GetAction()->trigger();
    Settle();
    EXPECT_FALSE(EditItem(kFindNext)->UpdateEnabled());

    // "Find and Replace" from the gallery starts again at the first match.
    Activate(galleryWindow);
    EditItem(kOpen)->GetAction()->trigger();
    Settle();
    EXPECT_EQ(NimbWindow::GetFrontWindow(), first->GetEditorWindow());
    EXPECT_TRUE(EditItem(kFindNext)->UpdateEnabled());

    // The keys work in the find window too, on the window behind it.
    Press(*iWindow, Qt::Key_F3);
    EXPECT_EQ(NimbWindow::GetFrontWindow(), second->GetEditorWindow());
}

// Each case is one caption in an editor in front; Find selects the first
// match, F3 each next one. Text is compared as it stands.
TEST_F(TessilyTest, FindAndFindNextSelectEachMatchOfTheFrontEditor) {
    QVEntry* caption = nullptr;
    QVEditor* editor = OpenCaptionEditor("x", &caption);
    ASSERT_NE(editor, nullptr);
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        bool wholeWord, matchCase;
        std::vector<Range> matches;
    };
    const Case cases[] = {
        {"whole words, each occurrence tested",
         "cat category cat, (cat) concat",
         "cat",
         true,
         false,
         {{0, 3}, {13, 16}, {19, 22}}},
        {"without case", "Cat CAT cat", "cat", false, false, {{0, 3}, {4, 7}, {8, 11}}},
        {"with case", "Cat CAT cat", "cat", false, true, {{8, 11}}},
        {"ß is no SS", "Straße STRASSE straße", "STRASSE", false, false, {{7, 14}}},
        {"capital ß finds ß", "Straße STRASSE straße", "STRAẞE", false, false, {{0, 6}, {15, 21}}},
        {"ı finds only ı", "Kırıkkale Istanbul ıi", "ı", false, false, {{1, 2}, {3, 4}, {19, 20}}},
        {"I finds I and i, never ı",
         "Kırıkkale Istanbul ıi",
         "I",
         false,
         false,
         {{10, 11}, {20, 21}}},
        {"no match inside an accented letter",
         "Cafe\u0301 café cafe",
         "cafe",
         false,
         false,
         {{11, 15}}},
        {"an accent of two characters",
         "Cafe\u0301 café cafe",
         "CAFE\u0301",
         false,
         false,
         {{0, 5}}},
        {"CJK", "東京タワーと東京駅", "東京", false, false, {{0, 2}, {6, 8}}},
        {"nothing", "cat", "dog", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caption->SetText(QString::fromUtf8(c.text));
        SetFind(QString::fromUtf8(c.find), {}, c.wholeWord, c.matchCase);
        Activate(*editor->GetEditorWindow());
        Click(kFind);
        std::vector<Range> seen;
        // Bounded: a search that never ends fails here instead of hanging.
        for (int i = 0; i < 10 && EditItem(kFindNext)->UpdateEnabled(); ++i) {
            seen.push_back(Selection(*caption));
            Press(*editor->GetEditorWindow(), Qt::Key_F3);
        }
        EXPECT_EQ(seen, c.matches);
    }

    // Find Next stays off once the text to find changed, until Find runs.
    caption->SetText(QStringLiteral("cat cat"));
    SetFind(QStringLiteral("cat"));
    Click(kFind);
    EXPECT_TRUE(EditItem(kFindNext)->UpdateEnabled());
    SetFind(QStringLiteral("ca"));
    EXPECT_FALSE(EditItem(kFindNext)->UpdateEnabled());
    Click(kFind);
    EXPECT_TRUE(EditItem(kFindNext)->UpdateEnabled());
}

// An editor of a stored description has no pictures behind it: its own
// values are searched, and nothing else is opened.
TEST_F(TessilyTest, FindInADescriptionsEditorSearchesItsOwnValues) {
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    QVEditor* editor =
        QVEditorMgr::GetInstance()->EditDescription(descriptions->GetStandardClipboard());
    ASSERT_NE(editor, nullptr);
    Settle();
    QVEntry* caption = editor->FindEntry(kCaptionField);
    ASSERT_NE(caption, nullptr);
    caption->SetText(QStringLiteral("cat and cat"));
    Activate(*editor->GetEditorWindow());
    SetFind(QStringLiteral("cat"), QStringLiteral("dog"));
    Click(kFind);
    EXPECT_EQ(Selection(*caption), Range(0, 3));
    Press(*editor->GetEditorWindow(), Qt::Key_F3);
    EXPECT_EQ(Selection(*caption), Range(8, 11));
    Press(*editor->GetEditorWindow(), Qt::Key_F3);
    EXPECT_FALSE(EditItem(kFindNext)->UpdateEnabled());

    Click(kReplaceAll);
    EXPECT_EQ(caption->GetText(), QStringLiteral("dog and dog"));
    EXPECT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 1);
    EXPECT_NE(descriptions->GetStandardClipboard()->GetText(kCaptionField),
              QStringLiteral("dog and dog"))
        << "the description changes only when its editor saves";
}

TEST_F(TessilyTest, ReplaceOneThenAllInTheEditorLeavesTheFileAlone) {
    QVEntry* caption = nullptr;
    QVEditor* editor = OpenCaptionEditor("cat dog cat bird cat", &caption);
    ASSERT_NE(editor, nullptr);
    const QString path = editor->GetAsset()->GetFile()->GetPath();
    const Bytes before = QVTestDir::ReadBytes(path);
    SetFind(QStringLiteral("cat"), QStringLiteral("cow"));

    Click(kReplace);
    EXPECT_EQ(caption->GetText(), QStringLiteral("cow dog cat bird cat"));
    EXPECT_EQ(Selection(*caption), Range(0, 3));
    EXPECT_TRUE(editor->IsModified());

    Click(kReplaceAll);
    EXPECT_EQ(caption->GetText(), QStringLiteral("cow dog cow bird cow"));
    EXPECT_TRUE(editor->IsModified());
    EXPECT_EQ(QVTestDir::ReadBytes(path), before) << "replacing in editors saves nothing";
}

// Replace All passes every match it replaced or could not change, so it
// ends whatever the replacement holds and whatever the field allows.
TEST_F(TessilyTest, ReplaceAllEndsWhenTheReplacementRecreatesTheMatchOrNothingChanges) {
    QVEntry* caption = nullptr;
    QVEditor* editor = OpenCaptionEditor("x", &caption);
    ASSERT_NE(editor, nullptr);
    QVEntryControl* definition = CaptionDefinition();
    ASSERT_NE(definition, nullptr);
    const int32_t usualLimit = definition->GetNoOfChars();
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        const char* replacement;
        bool wholeWord;
        int32_t limit;  // 0: the field's usual one
        bool isProtected;
        const char* after;
    };
    const Case cases[] = {
        {"the replacement holds the word", "cat dog cat", "cat", "cat cat", true, 0, false,
         "cat cat dog cat cat"},
        {"the same word in other letters", "cat Cat", "cat", "CAT", false, 0, false, "CAT CAT"},
        {"the replacement holds the text", "banana", "a", "aa", false, 0, false, "baanaanaa"},
        {"a removal that joins a new match", "ccatat", "cat", "", false, 0, false, "cat"},
        {"a protected field", "cat cat", "cat", "dog", false, 0, true, "cat cat"},
        {"a field that fills up", "cat cat", "cat", "tigers", false, 12, false, "tigers tiger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caption->SetText(QString::fromUtf8(c.text));
        definition->SetNoOfChars(c.limit ? c.limit : usualLimit);
        definition->SetProtected(c.isProtected);
        SetFind(QString::fromUtf8(c.find), QString::fromUtf8(c.replacement), c.wholeWord);
        Activate(*editor->GetEditorWindow());
        Click(kReplaceAll);
        EXPECT_EQ(caption->GetText().toStdString(), c.after);
        EXPECT_FALSE(EditItem(kFindNext)->UpdateEnabled()) << "the run ended its search";
        definition->SetNoOfChars(usualLimit);
        definition->SetProtected(false);
    }
}

// Ten pictures, six with a match: Find All collects those six into a new
// gallery; Replace All in Files saves the changed ones by the save road of
// the editor, which exiftool reads back in IPTC and XMP. A read-only picture
// is named, not counted as replaced; one another program changed after the
// read takes the replacement in what that program wrote; a replacement cut
// to its field's limit is named too.
TEST_F(TessilyTest, AFolderOfTenFindAllCollectsAndReplaceAllInFilesSavesAndTells) {
    const std::string longCaption = "Boats rest in the harbour of five all year";
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        const std::string caption = i < 5    ? "The harbour of " + std::to_string(i)
                                    : i == 5 ? longCaption
                                             : "A field of " + std::to_string(i);
        paths << iDir.Write(QStringLiteral("pics/p%1.jpg").arg(i), Jpeg(caption));
    }
    // p1 is read-only from the start.
    ASSERT_TRUE(QFile::setPermissions(paths[1], QFile::ReadOwner | QFile::ReadGroup));
    std::vector<Bytes> before;
    for (const QString& path : paths) before.push_back(QVTestDir::ReadBytes(path));
    QVGallery* folder = OpenGallery(iDir.File("pics"));
    ASSERT_NE(folder, nullptr);
    NimbWindow& folderWindow = *folder->GetGalleryWindow();
    Press(folderWindow, Qt::Key_F, Qt::ControlModifier);
    const QString replacement = QStringLiteral("seaport of the north");
    SetFind(QStringLiteral("harbour"), replacement);

    Click(kFindAll);
    QVGallery* found = GalleryTitled(QStringLiteral("Searching for: \"harbour\""));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Names(found->GetAssetHandler()),
              (QStringList{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // The gallery read every caption; another program changes p2 after that:
    // the replacement goes into what it wrote.
    iDir.Write("pics/p2.jpg", Jpeg("The harbour of 2, as another program wrote it"));
    QVEntryControl* definition = CaptionDefinition();
    ASSERT_NE(definition, nullptr);
    definition->SetNoOfChars(48);

    Activate(folderWindow);
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    Click(kReplaceInFiles);

    ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Texts()[0], "Do you really want to replace and save into multiple images?");
    EXPECT_EQ(iAlerts.Texts()[1].toStdString(),
              "5 of 6 pictures were saved. Not saved:\n"
              "p1.jpg (the file is read-only)\n"
              "\n"
              "Replacements cut to the limits of their fields:\n"
              "p2.jpg: \u201CCaption\u201D holds at most 48 characters; the rest was left out.\n"
              "p5.jpg: \u201CCaption\u201D holds at most 48 characters; the rest was left out.");
    QVGallery* replaced =
        GalleryTitled(QStringLiteral("\"harbour\" replaced by: \"seaport of the north\""));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(Names(replaced->GetAssetHandler()),
              (QStringList{"p0.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
    EXPECT_EQ(QVEditorMgr::GetInstance()->GetEditorCount(), 0) << "the working editor closed";

    EXPECT_EQ(QVTestDir::ReadBytes(paths[1]), before[1]);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(QVTestDir::ReadBytes(paths[i]), before[i]) << i;
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const std::pair<int, QString> saved[] = {
        {0, "The seaport of the north of 0"},
        {2, "The seaport of of 2, as another program wrote it"},
        {3, "The seaport of the north of 3"},
        {4, "The seaport of the north of 4"},
        {5, "Boats rest in the seaport of th of five all year"},
    };
    for (const auto& [index, caption] : saved) {
        SCOPED_TRACE(index);
        EXPECT_EQ(CaptionsByExiftool(paths[index]), std::make_pair(caption, caption));
    }
}

// The editor delegate's check, as a plug-in that installs one makes it:
// it refuses the save of one picture.
class RefusingDelegate : public NimbMessageHandler {
public:
    explicit RefusingDelegate(QString name) : iRefused(std::move(name)) {
        QVEditor::SetEditorDelegate(this);
    }
    ~RefusingDelegate() override { QVEditor::SetEditorDelegate(nullptr); }
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() != QVEditor::kMsgQueryCompulsory) return true;
        auto* editor = dynamic_cast<QVEditor*>(message.GetSender());
        return !editor || !editor->GetAsset() || editor->GetAsset()->GetName() != iRefused;
    }

private:
    QString iRefused;
};

// Each picture is saved as Save saves it: a compulsory field left empty is
// asked about once for the run (not once a picture), the editor delegate
// may refuse, and what was not saved is named, not counted as replaced.
TEST_F(TessilyTest, ReplaceAllInFilesKeepsTheChecksOfASave) {
    const QStringList paths = {iDir.Write("pics/q0.jpg", Jpeg("harbour 0", "Headline")),
                               iDir.Write("pics/q1.jpg", Jpeg("harbour 1", "")),
                               iDir.Write("pics/q2.jpg", Jpeg("harbour 2", "Headline")),
                               iDir.Write("pics/q3.jpg", Jpeg("harbour 3", ""))};
    std::vector<Bytes> before;
    for (const QString& path : paths) before.push_back(QVTestDir::ReadBytes(path));
    QVEntryControl* headline = QVEditorMgr::GetInstance()->FindDefinition(3);
    ASSERT_NE(headline, nullptr);
    headline->SetCompulsory(true);
    const RefusingDelegate delegate(QStringLiteral("q2.jpg"));
    QVGallery* gallery = OpenGallery(iDir.File("pics"));
    ASSERT_NE(gallery, nullptr);
    Activate(*gallery->GetGalleryWindow());
    SetFind(QStringLiteral("harbour"), QStringLiteral("port"));
    // Yes to replacing in files, No to saving without the headline.
    iAlerts.SetAnswers({NimbAlert::kAnswerYes, NimbAlert::kAnswerNo});
    Click(kReplaceInFiles);
    headline->SetCompulsory(false);

    ASSERT_EQ(iAlerts.Texts().size(), 3) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Texts()[1].toStdString(),
              "First complete following compulsory fields in these pictures, or save them "
              "anyway:\nq1.jpg: \"Headline\"");
    EXPECT_EQ(iAlerts.Texts()[2].toStdString(),
              "1 of 4 pictures was saved. Not saved:\nq1.jpg\nq2.jpg\nq3.jpg");
    EXPECT_NE(QVTestDir::ReadBytes(paths[0]), before[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(QVTestDir::ReadBytes(paths[i]), before[size_t(i)]) << i;
    QVGallery* replaced = GalleryTitled(QStringLiteral("\"harbour\" replaced by: \"port\""));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(Names(replaced->GetAssetHandler()), QStringList{"q0.jpg"});
}

TEST_F(TessilyTest, WithPicturesMarkedInTheGalleryOnlyThoseAreSearched) {
    for (int i = 0; i < 4; ++i)
        iDir.Write(QStringLiteral("pics/m%1.jpg").arg(i), Jpeg("cat " + std::to_string(i)));
    QVGallery* gallery = OpenGallery(iDir.File("pics"));
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* handler = gallery->GetAssetHandler();
    ASSERT_EQ(handler->GetCount(), 4);
    handler->Select(handler->GetItem(1), true, true);
    handler->Select(handler->GetItem(3), false, true);
    Activate(*gallery->GetGalleryWindow());
    SetFind(QStringLiteral("cat"));
    Click(kFindAll);
    QVGallery* found = GalleryTitled(QStringLiteral("Searching for: \"cat\""));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Names(found->GetAssetHandler()), (QStringList{"m1.jpg", "m3.jpg"}));

    // Nothing found is said so.
    handler->DeselectAll(true);
    Activate(*gallery->GetGalleryWindow());
    SetFind(QStringLiteral("dog"));
    Click(kFindAll);
    EXPECT_EQ(iAlerts.Texts(), QStringList{"No Matches Found"});
}

// Which pictures Find walks: with an editor opened from the gallery in
// front, every picture of that gallery from the first, marks or not, each
// read as its open editor shows it (the typed, unsaved caption of the
// editor's own picture no longer matches); with the gallery in front, its
// marked pictures, or all of them when none is marked.
TEST_F(TessilyTest, FindWalksTheGalleryBehindAnEditorAndTheMarksOfAGalleryInFront) {
    for (int i = 0; i < 4; ++i)
        iDir.Write(QStringLiteral("pics/p%1.jpg").arg(i), Jpeg("cat " + std::to_string(i)));
    QVGallery* gallery = OpenGallery(iDir.File("pics"));
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* handler = gallery->GetAssetHandler();
    ASSERT_EQ(handler->GetCount(), 4);
    // The user opens p2 from the gallery and types over its caption.
    Activate(*gallery->GetGalleryWindow());
    gallery->ClickSelect(handler->GetItem(2), false);
    gallery->GetGalleryView()->Focus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    QVEditor* editor = QVEditorMgr::GetInstance()->FindEditorForAsset(handler->GetItem(2));
    ASSERT_NE(editor, nullptr);
    editor->FindEntry(kCaptionField)->SetText(QStringLiteral("dog"));

    struct Case {
        const char* front;
        std::vector<int> marked;
        QStringList searched;  // the pictures Find All collects
    };
    const Case cases[] = {
        {"editor from the gallery", {1, 3}, {"p0.jpg", "p1.jpg", "p3.jpg"}},
        {"gallery with marks", {1, 3}, {"p1.jpg", "p3.jpg"}},
        {"gallery without marks", {}, {"p0.jpg", "p1.jpg", "p3.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        handler->DeselectAll(true);
        for (int index : c.marked) handler->Select(handler->GetItem(index), false, true);
        Activate(std::string(c.front) == "editor from the gallery" ? *editor->GetEditorWindow()
                                                                   : *gallery->GetGalleryWindow());
        const std::vector<QVGallery*> before = QVGallery::GetGalleries();
        SetFind(QStringLiteral("cat"));
        Click(kFindAll);
        QVGallery* found = nullptr;
        for (QVGallery* shown : QVGallery::GetGalleries())
            if (std::find(before.begin(), before.end(), shown) == before.end()) found = shown;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(Names(found->GetAssetHandler()), c.searched);
    }
    EXPECT_EQ(editor->FindEntry(kCaptionField)->GetText(), "dog");
    editor->SetModified(false);
}

// The last searches are kept newest first, each once, at most nine; a new
// module object shows the newest in its field and leaves the menus to the
// first one.
TEST_F(TessilyTest, LastSearchesAreKeptNewestFirstAndOnce) {
    QVEntry* caption = nullptr;
    ASSERT_NE(OpenCaptionEditor("x", &caption), nullptr);
    for (const char* text : {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s3"}) {
        SetFind(QString::fromLatin1(text));
        Click(kFind);
    }
    (void)NimbMessage::Send(nullptr, iModule, FourCC("setp"));
    NimbPrefSpace* prefs = iApp->GetPrefSpace();
    ASSERT_NE(prefs, nullptr);
    ASSERT_EQ(prefs->GetInt("Tessily_LastSearches_v1_count"), 9);
    QStringList kept;
    for (int i = 0; i < 9; ++i)
        kept << prefs->GetWString("Tessily_LastSearches_v1_" + std::to_string(i) + "string");
    EXPECT_EQ(kept, (QStringList{"s3", "s9", "s8", "s7", "s6", "s5", "s4", "s2", "s1"}));

    NimbPtr<NimbModule> another = NimbModule::Create("TessilyModule", FourCC("TeSy"));
    ASSERT_TRUE(another);
    auto* window = another->FindObject<NimbWindow>();
    ASSERT_NE(window, nullptr);
    auto* field = dynamic_cast<NimbTextField*>(window->FindSubview(FourCC("fTxt")));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetText(), QStringLiteral("s3"));
    NimbMenu* edit = EditItem(kOpen)->GetMenu();
    int32_t items = 0;
    for (int32_t i = 0; i < edit->CountItems(); ++i)
        if (edit->GetItem(i)->GetCommand() == kOpen) ++items;
    EXPECT_EQ(items, 1);
}
