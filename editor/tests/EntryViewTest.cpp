// Entry views on real widgets: the masks as the editor takes them, typing
// through filters, limit and undo, type-ahead from popup items, loaded values
// kept whole, list fields and the label's neighbour.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <set>

#include "editor/QVApplyTextSource.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboard.h"
#include "editor/QVDate.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMaskModule.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorStatusLine.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVEntryModel.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVInsertControl.h"
#include "editor/QVMacroManager.h"
#include "editor/QVPopup.h"
#include "editor/QVSubEditor.h"
#include "editor/tests/EntryTestSupport.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

// The source of a thesaurus term: the same text whatever the separator.
class FixedTerm : public QVApplyTextSource {
public:
    explicit FixedTerm(NimbWString text) : iText(std::move(text)) {}
    virtual ~FixedTerm() = default;
    // Ignores the separator it is handed. The ", " in a result such as "Harbour, ferry" therefore
    // comes from the entry that applies the term and not from this source.
    NimbWString GetApplyText(const NimbWString&) override { return iText; }

private:
    NimbWString iText;
};

// Keys as the user types them, one press and release per character.
void Type(QWidget* widget, const QString& text) {
    // Qt names letter keys by their capital, so the key code is taken from the upper-case
    // character while the event text keeps the case as typed. Both events are sent directly, not
    // posted, so the widget has handled each key before the next one and before this returns. No
    // modifiers are set, even for characters like "#" that need Shift on a keyboard.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, int(c.toUpper().unicode()), Qt::NoModifier,
                          QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Sends the event straight to the widget, so it works without an active window and leaves the
// application's real focus where it is. The type-ahead test uses it to have a pending completion
// accepted.
void LeaveField(QWidget* widget) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

// Prefers the one-line field and falls back to the multi-line view. An entry with neither gives
// null, and callers pass the result on to Type, which needs a real widget.
QWidget* FieldWidget(QVEntry* entry) {
    if (entry->GetTextField()) return entry->GetTextField()->GetWidget();
    return entry->GetTextView() ? entry->GetTextView()->GetWidget() : nullptr;
}

// A mask as the editor gets it: its entries bound to the manager's
// definitions and sharing one undo history.
class MaskTest : public ::testing::Test {
protected:
    // The manager and the editor are already constructed as members when this runs. This is their
    // second stage, which reports errors by code; a failed ASSERT here keeps the test body from
    // running on a half-made fixture.
    void SetUp() override {
        EnsureApplication();
        ASSERT_EQ(iManager->Init(), kNoErr);
        // An editor without window or image: the entries behave as in an
        // image editor and share its undo history.
        ASSERT_EQ(iEditor->FinishCreate(), kNoErr);
        // Undo() dereferences this pointer without a check of its own, so every test that uses the
        // history relies on this line.
        ASSERT_NE(iEditor->GetUndoManager(), nullptr);
    }
    // The mask goes first, while the editor and manager its entries point to still exist. The
    // queue is one shared object that outlives the test: typing posts completion updates to it,
    // and a leftover message would upset the type-ahead test, which expects exactly one.
    void TearDown() override {
        iModule.reset();
        NimbMessageQueue::Get().Clear();
    }
    QVEntryMask& Undo() { return *iEditor->GetUndoManager(); }
    // Makes a mask module from its resource and keeps it in iModule, so a second call frees the
    // mask loaded before and entry pointers from it must not be used again. The returned pointer
    // is borrowed. It is null when the module could not be made or is of another class.
    QVEditorMaskModule* Load(const char* name, uint32_t code) {
        iModule = NimbModule::Create(name, code);
        auto* mask = dynamic_cast<QVEditorMaskModule*>(iModule.get());
        if (!mask) return nullptr;
        // The editor gives each entry the shared undo history. The definition is looked up in the
        // manager by field id, and tests later change limits, filters and popup items through the
        // entry's GetDefinition().
        for (QVEntry* entry : mask->GetEntryList()) {
            entry->SetEditor(iEditor.get());
            entry->SetDefinition(iManager->GetOrCreateDefinition(entry->GetFieldId()));
        }
        return mask;
    }
    // Finds the entry by its field id, or gives null without a mask or a match. The ids used most
    // below are 1 for the caption, 3 for the headline, 12 for the city, 14 for the country and 19
    // for the keywords.
    QVEntry* Entry(int32_t fieldId) {
        auto* mask = dynamic_cast<QVEditorMaskModule*>(iModule.get());
        if (!mask) return nullptr;
        for (QVEntry* entry : mask->GetEntryList())
            if (entry->GetFieldId() == fieldId) return entry;
        return nullptr;
    }

    // The order of these three matters: members are destroyed from the last to the first, so the
    // mask goes before the editor and the manager that its entries refer to.
    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    NimbPtr<QVEditor> iEditor = MakeNimb<QVEditor>();
    NimbPtr<NimbModule> iModule;
};

}  // namespace

TEST_F(MaskTest, EveryMaskHoldsThePhotoDeskFieldsInTabOrder) {
    struct MaskCase {
        const char* name;
        uint32_t code;
        // A lower bound, not an exact count: a mask may gain fields without breaking the test.
        size_t minimumFields;
    };
    const MaskCase cases[] = {{"EditorMaskModule01", FourCC("ma01"), 12},
                              {"EditorMaskModule05", FourCC("ma05"), 21},
                              {"EditorMaskModule10", FourCC("ma10"), 32},
                              {"EditorMaskModule15", FourCC("ma15"), 35}};
    // These twelve ids must be in every mask, so the smallest one, with its minimum of 12, has to
    // hold them all as well.
    const std::set<int32_t> deskFields = {1, 3, 19, 5, 7, 8, 9, 12, 13, 14, 11, 20};
    // Zero makes the first comparison demand a mask with some height. After that the cases must
    // stay ordered from the smallest mask to the largest, because each is compared with the one
    // before.
    int previousHeight = 0;
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round frees the previous mask, which is why only its height is carried over as a
        // number and no view pointer is kept.
        QVEditorMaskModule* mask = Load(c.name, c.code);
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(mask->GetMaskView(), nullptr);
        std::set<int32_t> ids;
        for (QVEntry* entry : mask->GetEntryList()) {
            EXPECT_EQ(entry->GetSuperview(), mask->GetMaskView());
            // insert() reports false for an id already seen, so this catches two entries for one
            // field in the same mask. Entry() relies on that, as it returns the first match.
            EXPECT_TRUE(ids.insert(entry->GetFieldId()).second) << entry->GetFieldId();
            EXPECT_TRUE(entry->GetFieldId() == QVEntry::kPictureFieldId || entry->GetTextField() ||
                        entry->GetTextView() || entry->GetDateView())
                << entry->GetFieldId();
        }
        EXPECT_GE(ids.size(), c.minimumFields);
        for (int32_t id : deskFields) EXPECT_TRUE(ids.count(id)) << id;
        // Headline first, then the caption: typing starts at the top.
        EXPECT_EQ(mask->GetEntryList().front()->GetFieldId(), 3);
        // The mask's first handler has to be the headline's own text field, not just some view
        // inside the entry.
        EXPECT_EQ(mask->GetFirstHandler(), mask->GetEntryList().front()->GetTextField());
        // Larger size codes give larger masks.
        EXPECT_GT(mask->GetMaskView()->GetSize().height(), previousHeight);
        previousHeight = mask->GetMaskView()->GetSize().height();
    }
}

TEST_F(MaskTest, TypingRunsThroughFilterLimitAndUndo) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    // The preset is loaded and selected, then replaced by the typed keys. The numeric row shows
    // what its filter lets through: digits, brackets, plus, minus, slash and space stay, while
    // letters, the full stop and the comma go, leaving "(1)+2-3/4 " with its space at the end. In
    // the "unicode" row six keys give seven characters, because "ß" becomes "SS".
    struct TypingCase {
        const char* name;
        int32_t filter;
        int32_t limit;
        QString preset;  // selected and typed over
        QString typed;
        QString shown;
    };
    const TypingCase cases[] = {
        {"capitals", QVEntryControl::kFilterCapitalization, 32, "", "abc", "ABC"},
        {"numeric", QVEntryControl::kFilterNumeric, 32, "", "a(1)+2.-3,/4 x", "(1)+2-3/4 "},
        {"limit", QVEntryControl::kFilterNone, 5, "", "abcdefg", "abcde"},
        {"unicode", QVEntryControl::kFilterCapitalization, 32, "", QString::fromUtf8("straße"),
         QString::fromUtf8("STRASSE")},
        // The old value ends in the letter typed over it: still filtered.
        {"typed over", QVEntryControl::kFilterCapitalization, 32, "kiel", "l", "L"},
    };
    QVEntry* entry = Entry(8);  // Source: a plain one-line field
    ASSERT_NE(entry, nullptr);
    QVEntryControl* definition = entry->GetDefinition();
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Filter and limit are set on the definition alone, with no ApplyDefinition() afterwards:
        // the entry has to consult them while keys come in.
        definition->SetFilter(c.filter);
        definition->SetNoOfChars(c.limit);
        auto record = MakeNimb<QVAnpaInfo>();
        ASSERT_EQ(record->Init(), kNoErr);
        // The preset comes in through a record because loaded values are not filtered: "kiel"
        // stays in small letters even under the capitals filter, which typing it would not allow.
        record->SetSource(c.preset);
        entry->LoadValue(record.get(), nullptr);
        // Clears the flag after loading, so that the IsModified() check below can be answered only
        // by the typing.
        Undo().SetModified(false);
        // Selects the preset so that the first key replaces it. With an empty preset there is
        // nothing to select and the keys simply go in.
        qobject_cast<QLineEdit*>(FieldWidget(entry))->selectAll();
        Type(FieldWidget(entry), c.typed);
        EXPECT_EQ(entry->GetTextField()->GetText(), c.shown);
        EXPECT_EQ(entry->GetText(), c.shown);
        EXPECT_TRUE(Undo().IsModified());
        // Undo goes back to the text before the typing, redo forward again.
        ASSERT_TRUE(Undo().Undo());
        // The first step is asserted, so the history cannot be empty. The loop then takes back
        // whatever steps are left, until Undo() answers false, and so does not depend on how keys
        // are grouped into steps.
        while (Undo().Undo()) {
        }
        EXPECT_EQ(entry->GetTextField()->GetText(), c.preset);
        while (Undo().Redo()) {
        }
        EXPECT_EQ(entry->GetTextField()->GetText(), c.shown);
        // Drops this round's states from the shared history. Otherwise the next round's undo loop
        // would run on into them and end at an older text: the last row would arrive at "" instead
        // of its preset "kiel".
        Undo().ForgetEntry(entry->GetModel());
    }
}

TEST_F(MaskTest, MacrosFromFilesExpandAsTheUserTypes) {
    QVTestDir dir;
    // Declared after the directory, so the scope ends before the directory does. Both files are
    // written before the macro manager is made.
    MacroFolderScope folder(dir.Path());
    // "Macros.xml" as older programs wrote it: the path unescaped, so no XML.
    dir.Write(QStringLiteral("Orte & L\u00E4nder.txt"),
              QStringLiteral("hh\tHamburg\r\nm\u00FC\tM\u00FCller & S\u00F6hne <AG>\r\n"
                             "\u6771\t\u6771\u4EAC\r\n")
                  .toUtf8());
    // Sets "#" as the delimiter and names the text file above as the source of the keys. Each line
    // there is a key, a tab and its text, so "hh" stands for "Hamburg".
    dir.Write(QStringLiteral("Macros.xml"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<macros>\r\n"
                             "\t<delimiter value=\"#\"/>\r\n\t<files>\r\n"
                             "\t\t<file path=\"Orte & L\u00E4nder.txt\"/>\r\n\t</files>\r\n"
                             "</macros>\r\n")
                  .toUtf8());
    // Made from its resource, as the application makes it at start-up.
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVMacroManager::kModuleName, QVMacroManager::kModuleCode);
    ASSERT_NE(module, nullptr);
    // Nothing below hands the macro manager to the mask. What typing expands depends on the module
    // having registered itself as the one instance.
    ASSERT_EQ(QVMacroManager::GetInstance(), module.get());
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* city = Entry(12);
    ASSERT_NE(city, nullptr);
    QWidget* field = FieldWidget(city);
    auto* line = qobject_cast<QLineEdit*>(field);
    ASSERT_NE(line, nullptr);
    // For keys that move the caret and carry no text, which Type cannot send. With Shift the same
    // key extends the selection.
    auto press = [field](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(field, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(field, &up);
    };

    // The closing delimiter typed after the key.
    Type(field, "In #hh#");
    // The text is replaced while the last "#" is handled, with no message delivery in between.
    // What stands before the opening delimiter, here "In ", is kept.
    EXPECT_EQ(city->GetText(), "In Hamburg");
    Type(field, "!");
    EXPECT_EQ(city->GetTextField()->GetText(), "In Hamburg!");

    // The key typed in front of a closing delimiter; the caret ends after the text.
    line->selectAll();
    // Two delimiters with nothing between them stay as they are. Moving left puts the caret
    // between them, and typing the "ü" completes the key "mü" in front of a delimiter that is
    // already there, so the expansion starts without one being typed.
    Type(field, "##");
    press(Qt::Key_Left);
    Type(field, QStringLiteral("m\u00FC"));
    EXPECT_EQ(city->GetText(), QStringLiteral("M\u00FCller & S\u00F6hne <AG>"));
    EXPECT_EQ(line->cursorPosition(), line->text().size());
    line->selectAll();
    Type(field, QStringLiteral("#\u6771#"));
    EXPECT_EQ(city->GetText(), QStringLiteral("\u6771\u4EAC"));

    // The closing delimiter typed over a selection.
    line->selectAll();
    // The two Shift+Left presses select "xy", and the "#" replaces it. The field then reads "#hh#"
    // and must expand just as if the delimiter had been typed directly after the key.
    Type(field, "#hhxy");
    press(Qt::Key_Left, Qt::ShiftModifier);
    press(Qt::Key_Left, Qt::ShiftModifier);
    Type(field, "#");
    EXPECT_EQ(city->GetText(), "Hamburg");
    // Freeing the module must also clear the registered instance, so that later tests type without
    // macros.
    module.reset();
    EXPECT_EQ(QVMacroManager::GetInstance(), nullptr);
}

TEST_F(MaskTest, UndoGoesBackToTheEntryThatMadeTheChange) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* city = Entry(12);
    QVEntry* country = Entry(14);
    Type(FieldWidget(city), "Kiel");
    Type(FieldWidget(country), "DE");
    // One step takes back both letters of "DE": keys typed in a row into one field are a single
    // step. The city, changed earlier, must not move yet.
    ASSERT_TRUE(Undo().Undo());
    EXPECT_EQ(country->GetText(), "");
    EXPECT_EQ(city->GetText(), "Kiel");
    // The next step belongs to the other entry and clears all four letters of "Kiel", this time
    // checked in the field itself.
    ASSERT_TRUE(Undo().Undo());
    EXPECT_EQ(city->GetTextField()->GetText(), "");
    // An entry that goes away takes its states with it.
    ASSERT_TRUE(Undo().Redo());
    // After one redo the step for "DE" is still waiting. Deleting the mask has to remove it, or
    // the next redo would reach an entry that no longer exists.
    iModule.reset();
    EXPECT_FALSE(Undo().Redo());
}

TEST_F(MaskTest, TypeAheadCompletesFromThePopupItems) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* city = Entry(12);
    ASSERT_NE(city->GetTextField(), nullptr);
    // The completion view is reached through the class and not through a field.
    ASSERT_NE(QVHashTextField::GetCompletionView(), nullptr);
    // The order of the items decides between matches: "pa" fits both Paris and Panama, and Paris
    // wins because it comes first.
    city->GetDefinition()->SetPopupItems({QVPopupItem(0, "Paris"), QVPopupItem(0, "Panama"),
                                          QVPopupItem(0, QString::fromUtf8("Ærø"))});
    // Popup items, unlike filter and limit, are handed on to the entry explicitly after the
    // definition has changed.
    city->ApplyDefinition();
    QVHashTextField* field = city->GetTextField();

    // `rest` is the part offered behind the typed text and `accepted` the value once the field is
    // left. Typing "pa" offers "ris", yet the value becomes "Paris" and not "paris": the item's
    // own spelling replaces what was typed.
    struct CompletionCase {
        const char* name;
        QString typed;
        QString rest;
        QString accepted;
    };
    const CompletionCase cases[] = {
        {"first match wins", "pa", "ris", "Paris"},
        {"case folded beyond ASCII", QString::fromUtf8("æ"), QString::fromUtf8("rø"),
         QString::fromUtf8("Ærø")},
        {"a whole item completes nothing", "Panama", "", "Panama"},
        {"no item", "xy", "", "xy"},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading without a record empties the field, so each round starts from nothing typed.
        city->LoadValue(nullptr, nullptr);
        Type(field->GetWidget(), c.typed);
        // Several keys before idle time make one update.
        EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 1u);
        (void)NimbMessageQueue::Get().DeliverPending();
        EXPECT_EQ(field->GetCompletionText(), c.rest);
        // The index is -1 when nothing is offered. That includes a fully typed "Panama", which
        // matches an item but has nothing left to add.
        EXPECT_EQ(field->GetCompletionIndex() >= 0, !c.rest.isEmpty());
        // Leaving the field is what accepts the completion. Afterwards the entry's value and the
        // field's text must agree, and no completion may remain open.
        LeaveField(field->GetWidget());
        EXPECT_EQ(city->GetText(), c.accepted);
        EXPECT_EQ(field->GetText(), c.accepted);
        EXPECT_EQ(field->GetCompletionIndex(), -1);
    }
    // Typing in the middle of the text completes nothing.
    city->LoadValue(nullptr, nullptr);
    // Puts the caret between "p" and "a". UpdateCompletion() is then called directly, so the
    // update still queued from the typing is not needed; TearDown clears it.
    Type(field->GetWidget(), "pa");
    qobject_cast<QLineEdit*>(field->GetWidget())->setCursorPosition(1);
    field->UpdateCompletion();
    EXPECT_EQ(field->GetCompletionIndex(), -1);
}

TEST_F(MaskTest, LoadedValuesAreShownWholeAndWrittenOnlyWhenChanged) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    const std::string longHeadline(300, 'h');  // over the headline's 256 characters
    QVIimBuilder iim;
    // Builds IPTC data with three datasets of record 2: the record version (0), the headline (105)
    // and the city (90).
    iim.Number16(2, 0, 4).Text(2, 105, longHeadline).Text(2, 90, "kiel");
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    ASSERT_EQ(record->ReadIIM(iim.Bytes()), kNoErr);

    QVEntry* headline = Entry(3);
    QVEntry* city = Entry(12);
    headline->LoadValue(record.get(), nullptr);
    city->LoadValue(record.get(), nullptr);
    // The limit of 256 binds typing, not loading: all 300 characters are shown, and the entry only
    // reports that it is over its limit.
    EXPECT_EQ(headline->GetTextField()->GetText().size(), 300);
    EXPECT_TRUE(headline->IsOverLimit());
    EXPECT_FALSE(city->IsOverLimit());
    EXPECT_FALSE(Undo().IsModified());
    // Loading sets the starting point for undo and is not itself a step that could be undone.
    EXPECT_EQ(Undo().GetUndoCount(), 0u);

    // Untouched, nothing is written: not even the filter of the field.
    city->GetDefinition()->SetFilter(QVEntryControl::kFilterCapitalization);
    // The record is written out before and after both entries store their values, and the bytes
    // are compared. Had the city been passed through the capitals filter, "KIEL" would show up as
    // a difference. WriteIptcValue() answers true even when there is nothing to change.
    std::vector<uint8_t> before;
    (void)record->WriteIIM(before);
    EXPECT_TRUE(headline->WriteIptcValue(record.get(), nullptr));
    EXPECT_TRUE(city->WriteIptcValue(record.get(), nullptr));
    std::vector<uint8_t> after;
    (void)record->WriteIIM(after);
    EXPECT_EQ(before, after);

    // The picture field shows a share of the image it is given; the owner
    // may free its own.
    auto picture = MakeNimb<NimbPixMap>();
    ASSERT_TRUE(picture->Create32(40, 30));
    QVEntry* pictureEntry = Entry(QVEntry::kPictureFieldId);
    ASSERT_NE(pictureEntry, nullptr);
    pictureEntry->LoadValue(record.get(), nullptr, picture.get());
    NimbPictureView* pictureView = nullptr;
    // A failed cast sets the pointer back to null, so after the loop it is either the picture view
    // found or null.
    for (NimbView* view : pictureEntry->GetSubviews())
        if ((pictureView = dynamic_cast<NimbPictureView*>(view))) break;
    ASSERT_NE(pictureView, nullptr);
    EXPECT_TRUE(pictureView->ShowsShareOf(picture.get()));
    // The owner's picture is freed before the view's is read. The width can still be 40 only if
    // the view's share keeps the pixels alive by itself.
    picture.reset();
    ASSERT_NE(pictureView->GetPicture(), nullptr);
    EXPECT_EQ(pictureView->GetPicture()->GetWidth(), 40);

    // Typing behind the long value keeps what was there.
    Type(FieldWidget(headline), "!");
    // At 300 characters there is no room under the limit of 256, so the "!" is refused. The text
    // must not be cut down to the limit on that occasion either.
    EXPECT_EQ(headline->GetText(), QString::fromStdString(longHeadline));
    // The capitals filter is still on, but it touches only the new letter: "kiel" and a typed "x"
    // give "kielX". Now that the value has changed, it is written to the record.
    Type(FieldWidget(city), "x");
    EXPECT_TRUE(city->WriteIptcValue(record.get(), nullptr));
    EXPECT_EQ(record->GetCity(), "kielX");
}

TEST_F(MaskTest, ListFieldsJoinSplitAndCountTheirItems) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* keywords = Entry(19);
    ASSERT_NE(keywords->GetTextView(), nullptr);
    // Setting a list as a whole cleans it at once: the second "a" goes and the first keeps its
    // place.
    keywords->SetText("a, b, a");
    EXPECT_EQ(keywords->GetText(), "a, b");
    EXPECT_EQ(keywords->GetTextView()->GetText(), "a, b");
    EXPECT_EQ(keywords->GetValueList(), QStringList({"a", "b"}));

    // Typed duplicates stay until the item is finished with the separator.
    keywords->LoadValue(nullptr, nullptr);
    Type(FieldWidget(keywords), "x, y, x");
    EXPECT_EQ(keywords->GetText(), "x, y, x");
    // The separator completes the last "x", which is now a duplicate and is removed. The separator
    // in front of it stays, so the next item can be typed straight away.
    Type(FieldWidget(keywords), ", ");
    EXPECT_EQ(keywords->GetText(), "x, y, ");

    // Six items are set first because the label is found by its text, which begins with "Count"
    // only while a count is shown. With two items the same label is blank.
    keywords->SetText("1, 2, 3, 4, 5, 6");
    NimbStaticText* label = nullptr;
    for (NimbView* view : keywords->GetSubviews())
        if (auto* text = dynamic_cast<NimbStaticText*>(view);
            text && text->GetText().startsWith("Count"))
            label = text;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), "Count: 6");
    keywords->SetText("1, 2");
    EXPECT_EQ(label->GetText(), "");
}

TEST_F(MaskTest, HidingTheLabelWidensItsNeighbourAndShowingNarrowsIt) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* label = Entry(52);
    QVEntry* url = Entry(50);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(url, nullptr);
    // Hidden by default: the URL field reaches to the label's right edge.
    EXPECT_FALSE(label->IsVisible());
    // Taken while the label is hidden, so the check after showing it compares the URL field with
    // the place the label had from the start.
    const QRect labelFrame = label->GetFrame();
    // QRect::right() is x + width - 1. Used on both sides the difference cancels out, but the
    // check further down compares an edge with an x position and therefore adds x and width
    // itself.
    EXPECT_EQ(url->GetFrame().right(), labelFrame.right());
    label->GetDefinition()->SetHidden(false);
    // Changing the definition alone does not move any view; this call passes the change on to the
    // entries bound to it.
    label->GetDefinition()->UpdateEntries();
    EXPECT_TRUE(label->IsVisible());
    EXPECT_EQ(url->GetFrame().x() + url->GetFrame().width(), labelFrame.x());
    EXPECT_EQ(url->GetFrame().height(), labelFrame.height());
}

// The popup button's menu as the user opens it: what it lists when it
// shows, and the value an entry chosen there gives.
TEST_F(MaskTest, PopupChoicesReplaceOrJoinByMultipleSelection) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* credit = Entry(7);
    QVEntryControl* definition = credit->GetDefinition();
    definition->SetPopupItems({QVPopupItem(0, "AP"), QVPopupItem(0, "dpa")});
    // The popup is expected to list exactly the two items set here, with nothing added.
    definition->SetEditablePopup(false);
    credit->ApplyDefinition();
    QVPopup* popup = nullptr;
    for (NimbView* view : credit->GetSubviews())
        if ((popup = dynamic_cast<QVPopup*>(view))) break;
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->GetEntryTexts(), QStringList({"AP", "dpa"}));
    // The press opens the menu and waits in it; the user picks `text`.
    const auto choose = [popup](const QString& text) {
        // The button is fetched anew on each call, because the test deletes the widget at the end
        // and a kept pointer would then be stale. Without a button or menu the returned list is
        // empty and the comparison fails.
        auto* button = qobject_cast<QPushButton*>(popup->GetWidget());
        QStringList listed;
        if (!button || !button->menu()) return listed;
        // Set up before the click, because the click does not return while the menu is open. The
        // callback runs inside the menu's own event loop, where it reads the items as the user
        // would see them and picks one.
        QTimer::singleShot(0, button, [button, text, &listed] {
            QMenu* menu = button->menu();
            for (QAction* action : menu->actions()) {
                // Separators are listed as "-", so an unexpected one shows up in the comparison.
                listed << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == text) action->trigger();
            }
            // Triggering an action does not close the menu. Without this line the menu's event
            // loop would go on and mouseClick would not return.
            menu->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        return listed;
    };

    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        definition->SetMultiSelPopup(multiple);
        credit->LoadValue(nullptr, nullptr);
        // The "x" already in the field separates the two modes: a single choice replaces it and
        // leaves "dpa", while multiple selection appends behind it and gives "x, dpa".
        Type(FieldWidget(credit), "x");
        EXPECT_EQ(choose("dpa"), QStringList({"AP", "dpa"}));
        EXPECT_EQ(credit->GetText(), multiple ? "x, dpa" : "dpa");
        EXPECT_EQ(credit->GetTextField()->GetText(), credit->GetText());
    }
    // A button made again (the window that held it went, the popup stays)
    // opens its menu as full.
    delete popup->GetWidget();
    EXPECT_EQ(choose("AP"), QStringList({"AP", "dpa"}));
    EXPECT_EQ(credit->GetText(), "x, dpa, AP");
}

TEST_F(MaskTest, EntryCommandsChangeTheValueByTheFieldsRules) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* caption = Entry(1);
    QVEntry* keywords = Entry(19);
    // Sends a command to the entry as a menu would. The message carries only a pointer to
    // `source`, which lives until HandleMessage() has returned. The list commands need no term and
    // are sent without a payload.
    auto send = [](QVEntry* entry, uint32_t code, NimbWString term = {}) {
        NimbMessage message(code, nullptr, entry);
        FixedTerm source(term);
        if (!term.isEmpty()) message.SetPayload<QVApplyTextSource*>(&source);
        return entry->HandleMessage(message);
    };

    // Thesaurus terms: appended to the caption behind its separator.
    caption->SetText("Harbour");
    EXPECT_TRUE(send(caption, QVEntry::kCmdApplyThesaurus, "ferry"));
    EXPECT_EQ(caption->GetText(), "Harbour, ferry");
    // A protected field still answers true, as the command is its own, but its text stays
    // unchanged.
    caption->GetDefinition()->SetProtected(true);
    EXPECT_TRUE(send(caption, QVEntry::kCmdApplyThesaurus, "boat"));
    EXPECT_EQ(caption->GetText(), "Harbour, ferry");
    caption->GetDefinition()->SetProtected(false);

    // The list commands work on the items of a list field.
    keywords->SetText(" b ,  a, , c");
    EXPECT_TRUE(send(keywords, QVEntry::kCmdRemoveSpaces));
    EXPECT_EQ(keywords->GetText(), "b, a, c");
    EXPECT_TRUE(send(keywords, QVEntry::kCmdSortUp));
    EXPECT_EQ(keywords->GetText(), "a, b, c");
    EXPECT_TRUE(send(keywords, QVEntry::kCmdSortDown));
    EXPECT_EQ(keywords->GetText(), "c, b, a");

    // Today into a date field is today's date in the IPTC form.
    QVEntry* date = Entry(11);
    EXPECT_TRUE(send(date, QVEntry::kCmdInsertToday));
    EXPECT_EQ(date->GetText(), QVDate::TodayIptcText());

    // The context menu gets the entry's own items, aimed at the entry.
    NimbPtr<NimbMenu> menu = MakeNimb<NimbMenu>();
    NimbMessage context(QVEntry::kCmdContextMenu, nullptr, keywords);
    // The menu travels as the payload and the entry adds its items to it. The menu is empty
    // beforehand, so the count of six covers just what the entry put in.
    context.SetPayload(menu.get());
    EXPECT_TRUE(keywords->HandleMessage(context));
    ASSERT_EQ(menu->CountItems(), 6);
    EXPECT_EQ(menu->GetItem(0)->GetCommand(), QVEntry::kCmdRemoveSpaces);
    EXPECT_EQ(menu->GetItem(5)->GetCommand(), QVEntry::kCmdOpenThesaurus);
}

TEST_F(MaskTest, InsertModeControlSetsTheModeOfOneOrEveryField) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* city = Entry(12);
    QVEntry* country = Entry(14);
    city->ShowInsertModeControl();
    country->ShowInsertModeControl();
    ASSERT_NE(city->GetFlagControl(), nullptr);
    // The place in this list is the mode's number: 0 replaces, 1 inserts only if empty, 2 does not
    // insert, 3 adds and 4 inserts at the top. The numbers used below follow from it.
    EXPECT_EQ(
        QVFlagControl::ModeTexts(false),
        QStringList({"Replace", "Insert only if empty", "Don't insert", "Add", "Insert at top"}));
    // Without a second argument the mode goes to this field alone, so the country keeps its 0.
    // With true, as further down, it goes to every field of the editor.
    city->GetFlagControl()->ChooseMode(3);
    EXPECT_EQ(city->GetInsertMode(), 3);
    EXPECT_EQ(country->GetInsertMode(), 0);
    EXPECT_TRUE(iEditor->IsModified());
    city->GetFlagControl()->ChooseMode(1, true);
    EXPECT_EQ(city->GetInsertMode(), 1);
    EXPECT_EQ(country->GetInsertMode(), 1);

    QVClipboard description;
    city->StoreToDescription(description, true);
    // In the description the mode is kept under the field's id, 12 for the city.
    EXPECT_EQ(description.GetInsertMode(12), 1);
}

TEST_F(MaskTest, TabAndReturnMoveToTheNextFieldShiftTabIsLeftAlone) {
    QVEditorMaskModule* mask = Load("EditorMaskModule10", FourCC("ma10"));
    ASSERT_NE(mask, nullptr);
    auto* window = mask->FindObject<NimbWindow>();
    ASSERT_NE(window, nullptr);
    window->Show();
    // Focus moves only inside the active window.
    window->GetWidget()->activateWindow();
    // Lets the activation take effect before the first setFocus(), since focusWidget() follows the
    // active window.
    QApplication::processEvents();
    QWidget* headline = Entry(3)->GetTextField()->GetWidget();
    QWidget* urgency = Entry(18)->GetTextField()->GetWidget();
    QWidget* caption = Entry(1)->GetTextView()->GetWidget();
    struct KeyCase {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Says whether the field is expected to move the focus on by itself. For Shift+Tab only
        // the unchanged text is checked.
        bool consumed;
    };
    const KeyCase cases[] = {{"tab", Qt::Key_Tab, Qt::NoModifier, true},
                             {"return", Qt::Key_Return, Qt::NoModifier, true},
                             {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, false}};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from the headline with a known text, as the round before has
        // moved the focus on to the caption.
        headline->setFocus();
        Entry(3)->GetTextField()->SetText("Head");
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(headline, &press);
        // Return inserts nothing; the popup buttons are passed over.
        EXPECT_EQ(Entry(3)->GetTextField()->GetText(), "Head");
        if (c.consumed) {
            EXPECT_EQ(QApplication::focusWidget(), urgency);
            // A second Tab, sent from the urgency field, has to arrive at the caption's multi-line
            // view.
            QKeyEvent next(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(urgency, &next);
            EXPECT_EQ(QApplication::focusWidget(), caption);
        }
    }
}

TEST_F(MaskTest, LargeTextWindowTakesTermsWhileItIsOpen) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    EXPECT_EQ(QVCaptionEdit::GetInstance(), nullptr);
    {
        // The inner block ends the window's life before the last check, which shows that the
        // instance registers on creation and is gone after deletion.
        NimbPtr<NimbModule> module =
            NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode);
        auto* edit = dynamic_cast<QVCaptionEdit*>(module.get());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(QVCaptionEdit::GetInstance(), edit);
        ASSERT_NE(edit->GetTextView(), nullptr);
        // The window takes terms only for a field it edits, so the caption entry is set before the
        // term is sent.
        edit->SetEntry(Entry(1));
        edit->SetText("Harbour");
        NimbMessage term(QVEntry::kCmdApplyThesaurus, nullptr, edit);
        FixedTerm source("ferry");
        term.SetPayload<QVApplyTextSource*>(&source);
        EXPECT_TRUE(edit->HandleMessage(term));
        EXPECT_EQ(edit->GetText(), "Harbour, ferry");
    }
    EXPECT_EQ(QVCaptionEdit::GetInstance(), nullptr);
}

// A term that does not fit the field's limits whole is refused with a beep
// and a note saying why, and the field keeps its text: a term cut short is
// another word ("Lute"). The large-text window holds its field's limits and
// says why in its status line; one that edits no field takes no term at all.
TEST_F(MaskTest, ThesaurusTermsThatDoNotFitAreRefusedWhole) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    int beeps = 0;
    // The beeper counts into a local variable, so it is taken out again at the end of the test.
    NimbSystem::SetBeeper([&beeps] { ++beeps; });
    const std::string longKeyword(70, 'k');  // a keyword holds 64 characters
    struct Case {
        const char* name;
        int32_t field;
        int32_t chars;  // the field's character limit; 0: its default
        const char* before;
        std::string term;
        const char* after;  // null: unchanged
        const char* why;    // what the note says of the limit; empty when none
    };
    // The numbers behind the rows: "Lutetia Parisiorum" has 18 characters, too many for a limit of
    // 12. In the caption the whole text counts, separator included: "Paris, Lutetia" is 14 and
    // fits into 20, while "Paris, Lutetia Parisiorum" is 25 and does not, although the term alone
    // would. For keywords the limit applies to each item, so the 70 characters fail against 64.
    const Case cases[] = {
        {"fits the limit", 12, 12, "", "Paris", "Paris", ""},
        {"would pass the limit", 12, 12, "Paris", "Lutetia Parisiorum", nullptr,
         "“Lutetia Parisiorum” was not inserted: “City” holds at most 12 characters."},
        {"appended and fits", 1, 20, "Paris", "Lutetia", "Paris, Lutetia", ""},
        {"appended past the limit", 1, 20, "Paris", "Lutetia Parisiorum", nullptr,
         "holds at most 20 characters."},
        {"a list item past its bytes", 19, 0, "harbour", longKeyword, nullptr,
         "“Keywords” holds at most 64 characters."},
        {"a list item that fits", 19, 0, "harbour", "ferry", "harbour, ferry", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVEntry* entry = Entry(c.field);
        ASSERT_NE(entry, nullptr);
        QVEntryControl* definition = entry->GetDefinition();
        // The definition belongs to the manager and serves later rows too, so its limit is put
        // back at the end of the round.
        const int32_t limit = definition->GetNoOfChars();
        if (c.chars) definition->SetNoOfChars(c.chars);
        entry->SetText(c.before);
        beeps = 0;
        // What the status line is told when the term is refused.
        const NimbWString why = entry->GetModel()->ThesaurusRefusal(QString::fromStdString(c.term));
        // Compared by its ending, so a row may give just the part about the limit. An empty `why`
        // demands that there is no refusal text at all.
        EXPECT_TRUE(*c.why ? why.endsWith(QString::fromUtf8(c.why)) : why.isEmpty())
            << why.toStdString();
        NimbMessage message(QVEntry::kCmdApplyThesaurus, nullptr, entry);
        FixedTerm source(QString::fromStdString(c.term));
        message.SetPayload<QVApplyTextSource*>(&source);
        // A refused term still counts as handled. The refusal shows only in the unchanged text and
        // the single beep.
        EXPECT_TRUE(entry->HandleMessage(message));
        EXPECT_EQ(entry->GetText(), c.after ? c.after : c.before);
        EXPECT_EQ(beeps, c.after ? 0 : 1);
        definition->SetNoOfChars(limit);
    }

    NimbPtr<NimbModule> module =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode);
    auto* edit = dynamic_cast<QVCaptionEdit*>(module.get());
    ASSERT_NE(edit, nullptr);
    FixedTerm source("Lutetia");
    const auto apply = [&] {
        NimbMessage term(QVEntry::kCmdApplyThesaurus, nullptr, edit);
        term.SetPayload<QVApplyTextSource*>(&source);
        return edit->HandleMessage(term);
    };
    // Without a field it is some other text (a macro file): terms pass it by.
    edit->SetText("#key#\tsome text");
    // False here, unlike a refusal: without a field the window leaves the command to others and
    // does not beep about a limit.
    EXPECT_FALSE(apply());
    EXPECT_EQ(edit->GetText(), "#key#\tsome text");
    // For the City, its limit holds.
    QVEntryControl* city = Entry(12)->GetDefinition();
    const int32_t limit = city->GetNoOfChars();
    // The window appends with the separator, so "Paris" and "Lutetia" would make 14 characters.
    // With a limit of 12 the term is refused, though it would fit on its own.
    city->SetNoOfChars(12);
    edit->SetEntry(Entry(12));
    edit->SetText("Paris");
    beeps = 0;
    EXPECT_TRUE(apply());
    EXPECT_EQ(edit->GetText(), "Paris");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(QVEditorStatusLine::Text(edit->GetWindow()),
              "“Lutetia” was not inserted: “City” holds at most 12 characters.");
    city->SetNoOfChars(limit);
    NimbSystem::SetBeeper({});
}

namespace {

// Stands in for held modifier keys while it lives. The bits are captured by value, and the
// destructor removes the source again, so menus prepared later see no key from here.
struct ModifierScope {
    explicit ModifierScope(uint32_t bits) {
        NimbApplication::SetModifierSource([bits] { return bits; });
    }
    ~ModifierScope() { NimbApplication::SetModifierSource({}); }
};

QStringList ItemTexts(const NimbMenu& menu) {
    QStringList texts;
    for (int32_t i = 0; i < menu.CountItems(); ++i) texts << menu.GetItem(i)->GetText();
    return texts;
}

class RecordingHandler : public NimbMessageHandler {
public:
    // Records the codes in the order they arrive and claims each message, so a test can check both
    // what was sent and how often.
    bool HandleMessage(NimbMessage& message) override {
        codes.push_back(message.GetCode());
        return true;
    }
    std::vector<uint32_t> codes;
};

class TestInsertControl : public QVInsertControl {
public:
    // Lets the base class go first and then appends one item aimed at `target`. The pointer is
    // read at this moment, so it has to be set before the menu is filled; it is borrowed, and the
    // handler must outlive the menu.
    void FillMenu() override {
        QVInsertControl::FillMenu();
        (void)AppendInsertItem(QStringLiteral("Insert city"), FourCC("TsIn"), target);
    }
    NimbMessageHandler* target = nullptr;
};

}  // namespace

TEST_F(MaskTest, SetAllReachesTheSubEditorsEntriesAndTheMenuFollowsControl) {
    ASSERT_NE(Load("EditorMaskModule10", FourCC("ma10")), nullptr);
    QVEntry* city = Entry(12);
    QVEntry* country = Entry(14);
    city->ShowInsertModeControl();
    QVFlagControl* flag = city->GetFlagControl();
    ASSERT_NE(flag, nullptr);
    // The Exif page's entry reaches the editor through its sub-editor only.
    NimbPtr<QVEntry> exif = MakeLoneEntry(61);
    ASSERT_NE(exif, nullptr);
    exif->SetEditor(iEditor.get());
    exif->SetDefinition(iManager->GetOrCreateDefinition(61));
    auto sub = MakeNimb<QVSubEditor>();
    sub->GetEntryList()->Append(exif.get());
    // The editor takes over the sub-editor, while `exif` stays owned by this test. The clean-up at
    // the end follows from that difference.
    iEditor->AddSubEditor(sub.release());

    {
        // PrepareMenu() looks at the modifier keys when it is called, so the scope has to cover
        // both the filling and the choice made from it.
        ModifierScope control(NimbApplication::kModControl);
        flag->PrepareMenu();
        NimbMenu* menu = flag->GetMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(ItemTexts(*menu), QVFlagControl::ModeTexts(true));
        EXPECT_TRUE(ItemTexts(*menu).front().startsWith(QStringLiteral("Set all to: ")));
        EXPECT_EQ(ItemTexts(*menu).front(), QStringLiteral("Set all to: Replace"));
        // The mode in force is 0, so the first item carries the check mark even in the form that
        // sets all fields.
        EXPECT_TRUE(menu->GetItem(0)->IsChecked());
        EXPECT_TRUE(menu->GetItem(3)->Choose());  // "Set all to: Add"
    }
    for (QVEntry* entry : {city, country, exif.get()}) EXPECT_EQ(entry->GetInsertMode(), 3);

    // With Control released the menu is built again, without the prefix. The pointer to the
    // earlier menu is not used any further.
    flag->PrepareMenu();
    EXPECT_EQ(ItemTexts(*flag->GetMenu()), QVFlagControl::ModeTexts(false));
    EXPECT_TRUE(flag->GetMenu()->GetItem(3)->IsChecked());
    EXPECT_TRUE(flag->GetMenu()->GetItem(2)->Choose());  // "Don't insert", this field only
    EXPECT_EQ(city->GetInsertMode(), 2);
    EXPECT_EQ(country->GetInsertMode(), 3);
    NimbIcon icon;
    // Compares with whether the icon loads at all instead of demanding true, so the check also
    // holds where the icon is not available.
    EXPECT_EQ(flag->ShowsIcon(), icon.Load(QVFlagControl::ModeIconName(2)));

    // The same menu in a pop-up control of another class.
    auto popup = MakeNimb<NimbPopupMenu>();
    // Fills the popup with 2 as the current mode and the flag control as the target, so a choice
    // made there changes the city just as the control's own menu does.
    QVFlagControl::FillModeMenu(*popup, 2, flag);
    EXPECT_EQ(popup->CountChoices(), QVFlagControl::kModeCount);
    EXPECT_EQ(popup->GetValue(), 2);
    EXPECT_EQ(popup->GetCommand(), QVFlagControl::kCmdSetMode);
    popup->Choose(4);
    EXPECT_EQ(city->GetInsertMode(), 4);
    EXPECT_EQ(country->GetInsertMode(), 3);

    auto& list = iEditor->GetEntryList();
    // The editor outlives `exif`, which is freed at the end of this test. It is therefore taken
    // out of the editor's list first, so that no pointer to it stays behind.
    list.erase(std::remove(list.begin(), list.end(), exif.get()), list.end());
    iEditor->DeleteSubEditors();
}

TEST(InsertControl, ChosenItemSendsItsCommandToItsTarget) {
    QVEnsureTestApplication();
    RecordingHandler target;
    auto control = MakeNimb<TestInsertControl>();
    // Set before anything fills the menu, because the item takes its target from here.
    control->target = &target;
    ASSERT_EQ(control->FinishCreate(), kNoErr);
    NimbIcon icon;
    EXPECT_EQ(control->ShowsIcon(), icon.Load(QVInsertControl::kIconName));
    NimbMessage update(QVInsertControl::kCmdInsert, nullptr, control.get());
    // The same message serves two purposes. As an enable query it only asks whether the command is
    // available; with the flag off it fills the menu with the one item.
    update.SetEnableQuery(true);
    EXPECT_TRUE(control->UpdateMenu(update));
    EXPECT_EQ(control->GetMenu()->CountItems(), 0);  // a query fills nothing
    update.SetEnableQuery(false);
    EXPECT_TRUE(control->UpdateMenu(update));
    ASSERT_EQ(control->GetMenu()->CountItems(), 1);
    EXPECT_TRUE(control->GetMenu()->GetItem(0)->Choose());
    EXPECT_EQ(target.codes, std::vector<uint32_t>{FourCC("TsIn")});
    // 'icpo' without a chosen item does nothing and answers true.
    EXPECT_TRUE(NimbMessage::Send(nullptr, control.get(), QVInsertControl::kCmdInsert));
    // Still one code: the command sent to the control itself is handled there and does not reach
    // the target.
    EXPECT_EQ(target.codes.size(), 1u);
}

// An entry frees the views it took out of itself, so every view it names must
// be its own: a resource whose entry names another entry's text field is
// refused, and what was built is freed without reaching a deleted view (the
// sanitizer build checks), whichever entry comes first.
TEST(EntryResource, AnEntryNamingAnotherEntrysViewIsRefused) {
    QVEnsureTestApplication();
    // Writes one entry as JSON, with its own text field under the id `field` and its iText
    // reference set to `named`. When the two are equal the entry is well-formed; when they differ
    // it names a view of another entry. The remaining views are null, so the reference is the only
    // thing that varies.
    const auto entry = [](const char* field, const char* named) {
        return QStringLiteral(R"({"class": "QVEntry", "members": [["iBounds", [0, 0, 260, 48]],
            ["iSubviews", [{"class": "QVHashTextField", "id": "%1",
                            "members": [["iBounds", [4, 20, 200, 22]]]}]],
            ["iFramed", true], ["iAnpaID", 120], ["iPopup", null], ["iButton", null],
            ["iText", {"ref": "%2"}], ["iTitle", null], ["iTextView", null],
            ["iPictureView", null], ["iCount", null]]})")
            .arg(QLatin1String(field), QLatin1String(named));
    };
    // In each row one entry is correct and the other is not. The second row also makes the
    // reference point forward, to a field that comes later in the stream.
    const struct {
        const char* what;
        QString objects;
    } cases[] = {
        {"the later entry names the earlier one's field", entry("a", "a") + "," + entry("b", "a")},
        {"the earlier entry names the later one's field", entry("a", "b") + "," + entry("b", "b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NimbObjStream stream;
        std::vector<NimbPtr<NimbObject>> objects;
        ASSERT_EQ(
            stream.OpenForReading(QStringLiteral(R"({"objects": [%1]})").arg(c.objects).toUtf8()),
            kNoErr);
        // Opening succeeds because the JSON itself is valid; the refusal comes only when the
        // objects are read. The list stays empty, so the correct entry of the pair is not handed
        // out either.
        EXPECT_EQ(stream.ReadTopLevelObjects(objects), kErrCorrupt);
        EXPECT_TRUE(objects.empty());
    }
}
