/*
 * Joins one caption field's views (text, date, time, popup, title, picture) to a model that holds
 * its value. User edits arrive as commands, go into the model and are announced through
 * NotifyTextChanged; changes the model makes itself come back through the nested Model class, and
 * ShowModelValue writes the result into the views. The undo mask knows the entry by its model's
 * address, so a model must be detached from the mask before it is replaced or freed. The work on
 * values is left to the model, QVEntryValue and QVEntryFilter, and most methods accept a missing
 * model, definition or editor.
 */
#include "editor/QVEntry.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <cstring>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryFilter.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "editor/QVTimeView.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVIimLimits.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCommandKeys.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"

NIMB_DEFINE_CLASS(QVEntry, NimbBoxView)

namespace {

// Used only when there is no model to ask for the list separator.
const NimbWString kDefaultSeparator = QStringLiteral(", ");
// Used by LimitListItems while the field has no definition; with one, the model's limit counts.
constexpr int32_t kDefaultItemLimit = 255;
// A button with this identifier is passed over when FindSubViews looks for the entry's button. One
// the resource names as iButton is not tested for it.
constexpr uint32_t kIdentifierNoButton = FourCC("Bton");
// An over-limit value is kept whole; its field shows it in this colour.
const QColor kOverLimitColour(160, 0, 0);

// Null for a null view and for a view whose widget is of another kind, so callers need to test
// only the result.
QPlainTextEdit* PlainEditOf(NimbTextView* view) {
    return view ? qobject_cast<QPlainTextEdit*>(view->GetWidget()) : nullptr;
}

}  // namespace

// The entry's model: hands the changes the model makes on its own (commands,
// undo, a new definition) back to the entry so that the views follow.
class QVEntry::Model : public QVEntryModel {
public:
    // The entry is kept by reference: it owns the model and has to outlive it.
    Model(QVEntry& entry, int32_t fieldId) : QVEntryModel(fieldId), iEntry(entry) {}
    // The entry is marked modified even while notifications are suppressed, because the suppress
    // flag is tested only in the entry's NotifyTextChanged. That method returns to the base class
    // through BaseNotify.
    void NotifyTextChanged() override {
        iEntry.SetModified(true);
        iEntry.NotifyTextChanged();
    }
    // Goes to the entry, which calls BaseApplyDefinition first and then updates its views. Were
    // the entry to call this virtual method instead, the two would call each other without end.
    void ApplyDefinition() override { iEntry.ApplyDefinition(); }
    // The base class takes the text first, since UndoApplied shows whatever the model holds by
    // then.
    void ApplyUndoText(const NimbWString& text, qsizetype selStart, qsizetype selEnd) override {
        QVEntryModel::ApplyUndoText(text, selStart, selEnd);
        iEntry.UndoApplied(selStart, selEnd);
    }
    void LinkKeyViews() override { iEntry.LinkKeyViews(); }
    // The base part, for the entry's own use.
    void BaseNotify() { QVEntryModel::NotifyTextChanged(); }
    void BaseApplyDefinition() { QVEntryModel::ApplyDefinition(); }

private:
    QVEntry& iEntry;
};

// Field id 0 is a placeholder, so that a model exists before the resource is read; InitFromStream
// makes a new one with the id it finds.
QVEntry::QVEntry() : iModel(std::make_unique<Model>(*this, 0)) {}

QVEntry::~QVEntry() { FreeMembersOnce(); }

// The cast holds because each place that fills iModel creates a Model. The pointer is not tested
// here, so callers must have checked iModel first.
QVEntry::Model& QVEntry::M() const { return static_cast<Model&>(*iModel); }

// ---------------------------------------------------------------- life cycle

NimbErr QVEntry::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbBoxView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadInt32("iAnpaID", iFieldId);
    (void)stream.ReadReferenceAs("iPopup", iPopup);
    (void)stream.ReadReferenceAs("iButton", iButton);
    (void)stream.ReadReferenceAs("iText", iTextField);
    (void)stream.ReadReferenceAs("iTitle", iTitle);
    (void)stream.ReadReferenceAs("iTextView", iTextView);
    (void)stream.ReadReferenceAs("iPictureView", iPictureView);
    (void)stream.ReadReferenceAs("iCount", iCount);
    // The results of the single reads are dropped; the stream's own error, asked once after the
    // last of them, decides.
    if (stream.GetError() != kNoErr) return stream.GetError();
    // The entry frees the views it takes out of itself: every view it names
    // must be one of its own, never another entry's.
    for (NimbView* view : {static_cast<NimbView*>(iPopup), static_cast<NimbView*>(iButton),
                           static_cast<NimbView*>(iTextField), static_cast<NimbView*>(iTitle),
                           static_cast<NimbView*>(iTextView), static_cast<NimbView*>(iPictureView),
                           static_cast<NimbView*>(iCount)}) {
        if (view && !IsOwnView(view)) {
            // All the names are cleared, not just the bad one: FreeMembers disposes of a named
            // text view that has no superview, and must not do that to a view that was never this
            // entry's.
            iPopup = nullptr;
            iButton = nullptr;
            iTextField = nullptr;
            iTitle = nullptr;
            iTextView = nullptr;
            iPictureView = nullptr;
            iCount = nullptr;
            return kErrCorrupt;
        }
    }
    // The model gets its field id when it is made, so it can be built only after the id has been
    // read and the views have passed the check.
    iModel = std::make_unique<Model>(*this, iFieldId);
    iEditor = nullptr;
    iDateView = nullptr;
    iTimeView = nullptr;
    iPrintText = nullptr;
    iFlagControl = nullptr;
    iSuppressNotify = iUndoRunning = false;
    return kNoErr;
}

NimbErr QVEntry::FinishCreate() {
    const NimbErr err = NimbBoxView::FinishCreate();
    // Has to come before the item count is shown, which needs the views in place.
    FindSubViews();
    ClaimMenusAndUndoKeys();
    UpdateItemCount(GetValueList());
    iRememberedSize = GetSize();
    return err;
}

// Fills only the names the resource left empty, with the first subview that fits. Class names are
// compared exactly, so a derived class is not found this way; picture views are the exception, as
// the cast accepts derived ones. The count label is also a static text and must not be taken for
// the title.
void QVEntry::FindSubViews() {
    for (NimbView* view : GetSubviews()) {
        const char* name = view->GetClassName();
        if (!iPopup && std::strcmp(name, "QVPopup") == 0)
            iPopup = static_cast<QVPopup*>(view);
        else if (!iTextField && std::strcmp(name, "QVHashTextField") == 0)
            iTextField = static_cast<QVHashTextField*>(view);
        else if (!iTitle && std::strcmp(name, "NimbStaticText") == 0 && view != iCount)
            iTitle = static_cast<NimbStaticText*>(view);
        else if (!iButton && std::strcmp(name, "NimbButton") == 0 &&
                 view->GetIdentifier() != kIdentifierNoButton)
            iButton = static_cast<NimbButton*>(view);
        else if (!iPictureView && dynamic_cast<NimbPictureView*>(view))
            iPictureView = static_cast<NimbPictureView*>(view);
    }
    // The popup and the text field report to the entry, each under its own command, so that
    // HandleMessage can tell a choice from typing.
    if (iPopup) {
        iPopup->SetCommandTarget(this);
        iPopup->SetCommand(kCmdPopupSelect);
    }
    if (iTextField) {
        iTextField->SetCommandTarget(this);
        iTextField->SetCommand(kCmdTextFieldChanged);
        iTextField->SetPopup(iPopup);
    }
    // For the picture field and field 72 the button keeps the target it already has.
    if (iButton && iFieldId != kPictureFieldId && iFieldId != 72) iButton->SetCommandTarget(this);
    // Tab goes from field to field, past the field's button as past its popup.
    if (QWidget* button = iButton ? iButton->GetWidget() : nullptr)
        button->setFocusPolicy(Qt::NoFocus);
    if (QPlainTextEdit* edit = PlainEditOf(iTextView)) {
        // The class library's text view sends no command of its own; the
        // entry hears its changes as 'AEtv'. Tab moves on, as in the fields.
        edit->setTabChangesFocus(true);
        // While iShowingValue is set the text comes from ShowModelValue; without the test a value
        // merely shown would be handled as typing. The edit is also the context object, so Qt
        // drops the connection when the edit is destroyed.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] {
            if (iShowingValue || IsFreed()) return;
            NimbMessage message(kCmdTextViewChanged, iTextView, this);
            (void)HandleMessage(message);
        });
    }
}

// Climbs from the view's superview, so the entry does not count as its own view. A view with no
// superview is refused as well. The view must not be null.
bool QVEntry::IsOwnView(const NimbView* view) const {
    // Views nest a few levels deep; a longer chain is no chain of this entry.
    constexpr int kMaxDepth = 64;
    int depth = 0;
    for (const NimbView* above = view->GetSuperview(); above && depth < kMaxDepth;
         above = above->GetSuperview(), ++depth)
        if (above == this) return true;
    return false;
}

void QVEntry::FreeMembers() {
    if (iModel) {
        // The definition and the mask let go of the model while it is still alive; the mask would
        // otherwise keep undo states that point at a freed model.
        iModel->SetDefinition(nullptr);
        if (QVEntryMask* mask = iModel->GetMask()) mask->ForgetEntry(iModel.get());
        iModel->SetMask(nullptr);
    }
    // Views taken out of the entry (a date view replaced the text field, or
    // the reverse) are the entry's to free; attached ones go with the box.
    auto freeDetached = [this](NimbView* view) {
        // In effect only a view with no superview at all is disposed of here. One that sits in the
        // entry, or in another view, is left to its parent.
        if (view && view->GetSuperview() != this && !view->GetSuperview()) view->Dispose();
    };
    freeDetached(iDateView);
    freeDetached(iTimeView);
    freeDetached(iTextField);
    freeDetached(iTextView);
    iDateView = nullptr;
    iTimeView = nullptr;
    iTextField = nullptr;
    iTextView = nullptr;
    iPopup = nullptr;
    iButton = nullptr;
    iTitle = nullptr;
    iPictureView = nullptr;
    iCount = nullptr;
    iPrintText = nullptr;
    iFlagControl = nullptr;
    iEditor = nullptr;
    iEntryMask = nullptr;
    NimbBoxView::FreeMembers();
    // From here on the accessors give their empty answers, such as an empty text or no definition.
    iModel.reset();
}

// ---------------------------------------------------------------- binding

void QVEntry::SetEditor(QVEditor* editor) {
    // The old editor's undo history may go before this entry does: its
    // states of this entry go now, and the entry stops pointing at it.
    if (iEditor && iEditor != editor && iEntryMask && iEditor->GetUndoManager() == iEntryMask)
        SetEntryMask(nullptr);
    // The old mask has been left by now if it was the old editor's. A new editor without an undo
    // manager, or no editor, leaves any other mask in place.
    iEditor = editor;
    if (editor) {
        if (QVEntryMask* undo = editor->GetUndoManager()) SetEntryMask(undo);
    }
    // A double-click on the picture asks the editor for its preview.
    if (auto* picture = dynamic_cast<QVEditorPictureView*>(iPictureView))
        picture->SetTarget(editor);
    // Needed here because the call in FinishCreate does nothing as long as no editor is set.
    ClaimMenusAndUndoKeys();
}

// May be called as often as needed, and is called again after a definition changed the views,
// because date or time fields put in later bring new inner widgets.
void QVEntry::ClaimMenusAndUndoKeys() {
    QWidget* box = iEditor && !IsFreed() ? GetWidget() : nullptr;
    if (!box) return;
    // The policy doubles as the mark that the signal is connected. A second connection would open
    // the menu twice for one click.
    if (box->contextMenuPolicy() != Qt::CustomContextMenu) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        QPointer<QWidget> guard(box);
        QObject::connect(box, &QWidget::customContextMenuRequested, box,
                         [this, guard](const QPoint& point) {
                             if (guard && !IsFreed()) ShowContextMenu(guard->mapToGlobal(point));
                         });
    }
    // Inner widgets hand right-clicks up to the entry. Qt's undo history of a
    // text widget knows nothing of inserts and is emptied by every value
    // shown: the entry's own undo takes the keys.
    for (QWidget* inner : box->findChildren<QWidget*>()) {
        inner->setContextMenuPolicy(Qt::NoContextMenu);
        if (qobject_cast<QLineEdit*>(inner) || qobject_cast<QPlainTextEdit*>(inner))
            NimbCommandKeys::HandUndoToProgram(*inner);
    }
}

void QVEntry::ShowContextMenu(const QPoint& globalPosition) {
    // The same command is sent twice: first as an enable query that only asks whether a menu is
    // wanted, later with the menu in its payload to be filled.
    NimbMessage ask(kCmdContextMenu, this, this);
    ask.SetEnableQuery(true);
    if (!HandleMessage(ask)) return;
    if (NimbView* field = GetFirstFocusView(); field && GetWindow()) field->Focus();
    NimbMenu menu;
    (void)menu.InitMenu({});
    if (auto* window = dynamic_cast<QVEditorWin*>(iEditor->GetEditorWindow())) {
        // The window's items come first, and the dividing line is added only if there were some,
        // so the menu never starts with a line.
        window->FillContextMenu(menu);
        if (menu.CountItems() > 0) menu.AppendItem(QStringLiteral("-"), 0, nullptr);
    }
    NimbMessage build(kCmdContextMenu, this, this);
    // The payload points at a local menu, so a receiver must not keep it after this method
    // returns.
    build.SetPayload<NimbMenu*>(&menu);
    (void)HandleMessage(build);
    (void)menu.PopUp(globalPosition);
}

// Keeps the entry's and the model's mask the same. Setting the present mask again keeps its undo
// states; changing to another mask, or to null, makes the old one forget this entry.
void QVEntry::SetEntryMask(QVEntryMask* mask) {
    if (!iModel) return;
    if (QVEntryMask* old = iModel->GetMask(); old && old != mask) old->ForgetEntry(iModel.get());
    iEntryMask = mask;
    iModel->SetMask(mask);
}

QVEntryMask* QVEntry::GetEntryMask() const { return iEntryMask; }

void QVEntry::SetFieldId(int32_t fieldId) {
    if (fieldId == iFieldId) return;
    // Both are fetched before the old model is taken apart, since detaching the definition would
    // leave nothing to ask for.
    QVEntryControl* definition = GetDefinition();
    QVEntryMask* mask = iEntryMask;
    if (iModel) {
        // The old model is about to be freed: neither the definition nor an undo state may go on
        // pointing at it. The undo history of this entry ends here.
        iModel->SetDefinition(nullptr);
        if (mask) mask->ForgetEntry(iModel.get());
    }
    iFieldId = fieldId;
    iModel = std::make_unique<Model>(*this, fieldId);
    iModel->SetMask(mask);
    // The definition moves to the new model only if it describes the new field. When the id
    // changes from 80 to 85, a definition with id 80 is left off and the entry waits for
    // SetDefinition.
    if (definition && definition->GetId() == fieldId) iModel->SetDefinition(definition);
}

QVEntryControl* QVEntry::GetDefinition() const {
    return iModel ? iModel->GetDefinition() : nullptr;
}

void QVEntry::SetDefinition(QVEntryControl* definition) {
    if (!iModel) return;
    // The model joins the definition and applies it, which reaches
    // ApplyDefinition here through the model.
    iModel->SetDefinition(definition);
    // With null the views are updated from here, so that read-only state, popup and value still
    // follow the loss of the definition.
    if (!definition) ApplyDefinition();
}

void QVEntry::ApplyDefinition() {
    if (!iModel) return;
    // The model first: date and time fields follow the filter, the value is
    // shown again in the form the new filter asks for.
    M().BaseApplyDefinition();
    // In the lines below the call stands before "|| changed" on purpose. With the operands the
    // other way round, a title that reported a change would make C++ skip the remaining updates.
    bool changed = UpdateTitleLabel();
    changed = (iEditor ? UpdatePopup() : UpdatePopupStandalone()) || changed;
    changed = UpdateEditable() || changed;
    changed = UpdateButton() || changed;
    changed = UpdateFilterViews() || changed;
    changed = UpdateHidden() || changed;
    // Comes after the filter views are settled, because the value goes either into the date and
    // time fields or into the text view, depending on which the model now uses.
    ShowModelValue();
    // New inner widgets need their menus and undo keys claimed before the entry is drawn again.
    if (changed) {
        ClaimMenusAndUndoKeys();
        Refresh();
    }
}

// The name passes one way or the other: if titles may not be edited, the label names the
// definition; otherwise, and on a print sheet, the definition names the label. The result is true
// whenever there is a title and a definition, even if nothing differed.
bool QVEntry::UpdateTitleLabel() {
    QVEntryControl* definition = GetDefinition();
    if (!iTitle || !definition) return false;
    const QVEditorMgr* manager = QVEditorMgr::GetInstance();
    // Without a manager titles count as editable, so the definition's title wins.
    const bool canEdit = !manager || manager->CanEditTitles();
    const NimbWString shown = iTitle->GetText();
    // A print sheet's labels never rename the fields: it only shows them.
    if (!canEdit && !(iEditor && iEditor->IsPrintEditor())) {
        NimbWString title = shown;
        // One colon at the end belongs to the label only: "City:" gives the title "City".
        if (title.endsWith(QLatin1Char(':'))) title.chop(1);
        // An empty title in the definition falls through the next test and leaves the label as the
        // resource made it.
        definition->SetTitle(title);
    } else if (shown != definition->GetTitle() && !definition->GetTitle().isEmpty()) {
        iTitle->SetText(definition->GetTitle());
    }
    // The underline marks a compulsory field. It is taken off again too, since the same label may
    // get another definition later.
    NimbFont font = iTitle->GetFont();
    if (definition->IsCompulsory())
        font.AddStyle(NimbFont::kStyleUnderline);
    else
        font.RemoveStyle(NimbFont::kStyleUnderline);
    iTitle->SetFont(font);
    iTitle->SetEnabled(!IsProtected());
    return true;
}

bool QVEntry::UpdateEditable() {
    ApplyFonts();
    QVEntryControl* definition = GetDefinition();
    bool editable = !IsProtected();
    // Typing is taken away only if the popup is really shown. With "only popup" set but no popup,
    // the field would have no way left to be filled.
    if (definition && definition->GetOnlyPopup() && definition->GetShowPopup()) editable = false;
    if (iTextField) {
        iTextField->SetReadOnly(!editable);
        // Without a definition the type-ahead is on.
        iTextField->SetTypeAhead(definition ? definition->GetHashPopup() : true);
    }
    if (QPlainTextEdit* edit = PlainEditOf(iTextView)) edit->setReadOnly(!editable);
    // Always false: nothing changed here needs the menus claimed again or the entry refreshed by
    // ApplyDefinition.
    return false;
}

bool QVEntry::UpdateButton() {
    if (iButton) iButton->SetEnabled(!IsProtected());
    return false;
}

void QVEntry::ApplyFonts() {
    QVEntryControl* definition = GetDefinition();
    const QVEntryControl::FieldFont* font = definition ? definition->GetTextEditFont() : nullptr;
    // No chosen font leaves the views as they are; this does not go back to the default font.
    if (!font) return;
    // Caption text stays Unicode whatever character set the font was chosen
    // with: the font only changes how the text looks.
    bool previous = false;
    // The editor's flag is up while the text view's font is set, then put back to what it was, so
    // a caller that had already raised it finds it still raised.
    if (iEditor) previous = iEditor->SwapFontChangeFlag(true);
    if (iTextField)
        iTextField->SetFont(font->font);
    else if (iTextView)
        iTextView->SetFont(font->font);
    if (iEditor) (void)iEditor->SwapFontChangeFlag(previous);
    // The date and time views are containers; the font has to go to each of their fields, and any
    // of those may be missing.
    if (iDateView)
        for (NimbView* field : {static_cast<NimbView*>(iDateView->GetDayField()),
                                static_cast<NimbView*>(iDateView->GetMonthField()),
                                static_cast<NimbView*>(iDateView->GetYearField())})
            if (field) field->SetFont(font->font);
    if (iTimeView)
        for (NimbView* field : {static_cast<NimbView*>(iTimeView->GetHourField()),
                                static_cast<NimbView*>(iTimeView->GetMinuteField()),
                                static_cast<NimbView*>(iTimeView->GetSecondField())})
            if (field) field->SetFont(font->font);
}

// Only the first font is kept: once the definition has a default, later calls do nothing. It
// therefore has to run before ApplyFonts puts a chosen font on the view, or that one would be kept
// as the default.
void QVEntry::RememberDefaultFont() {
    QVEntryControl* definition = GetDefinition();
    if (!definition || definition->GetDefaultFont()) return;
    NimbView* view = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (!view) return;
    auto font = std::make_unique<QVEntryControl::FieldFont>();
    font->font = view->GetFont();
    definition->SetDefaultFont(std::move(font));
}

// ---------------------------------------------------------------- hidden fields

bool QVEntry::UpdateHidden() {
    const bool hide = IsHidden();
    // The qualified call goes past any override and asks the base view itself.
    const bool visible = NimbView::IsVisible();
    // Equal means the view is already as wanted, for example to be hidden and not visible. Going
    // on would resize the neighbour for nothing.
    if (hide == !visible) return false;
    const QRect frame = GetFrame();
    SetVisible(!hide);
    if (!hide) Refresh();
    const int32_t neighbourId = QVEntryModel::NeighbourFieldOf(iFieldId);
    QVEntry* neighbour = nullptr;
    if (neighbourId && iEditor) neighbour = iEditor->FindEntry(neighbourId);
    // Without an editor, or if it does not know the neighbour, the entries beside this one are
    // searched.
    if (neighbourId && !neighbour && GetSuperview())
        for (NimbView* view : GetSuperview()->GetSubviews())
            if (auto* entry = dynamic_cast<QVEntry*>(view);
                entry && entry->GetFieldId() == neighbourId)
                neighbour = entry;
    if (neighbour && neighbour != this) {
        // The neighbour grows over the freed place and gives it back.
        const QRect other = neighbour->GetFrame();
        // Take this entry at x 200, 80 wide, and the neighbour at x 100. Hiding moves the
        // neighbour's right edge to 280, so it becomes 180 wide; showing puts the edge at 200, so
        // it becomes 100 wide. A neighbour that starts beyond the edge gets width 0, not a
        // negative one.
        const int32_t right = hide ? frame.x() + frame.width() : frame.x();
        neighbour->SetSize(std::max(0, right - other.x()), other.height());
    }
    return false;
}

bool QVEntry::IsHidden() const { return iModel && iModel->IsHidden(); }
bool QVEntry::IsProtected() const { return iModel && iModel->IsProtected(); }
bool QVEntry::IsListField() const { return QVEntryValue::IsListField(iFieldId); }

// -1 means that the field has no definition and so no known dataset; GetRecord answers in the same
// way.
int32_t QVEntry::GetDataset() const {
    QVEntryControl* definition = GetDefinition();
    return definition ? definition->GetDataset() : -1;
}

int32_t QVEntry::GetRecord() const {
    QVEntryControl* definition = GetDefinition();
    return definition ? definition->GetRecord() : -1;
}

// ---------------------------------------------------------------- focus chain

NimbView* QVEntry::GetFirstFocusView() const {
    // A date or time view counts only while it sits in the entry. One taken out is kept for later
    // use, and giving it the focus would lead to a view nobody sees. The result may be null, as
    // for an entry with no text view.
    if (iDateView && iDateView->GetSuperview() == this) return iDateView->GetDayField();
    if (iTimeView && iTimeView->GetSuperview() == this) return iTimeView->GetHourField();
    if (iTextField) return iTextField;
    return iTextView;
}

NimbView* QVEntry::GetLastFocusView() const {
    // The counterpart of GetFirstFocusView; the tests must stay in the same order, or Tab would
    // enter one view and leave from another.
    if (iDateView && iDateView->GetSuperview() == this) return iDateView->GetYearField();
    if (iTimeView && iTimeView->GetSuperview() == this) return iTimeView->GetSecondField();
    if (iTextField) return iTextField;
    return iTextView;
}

void QVEntry::LinkKeyViews() {
    // Such fields are left out of the chain, and without an editor there are no neighbours to ask
    // for.
    if (iFieldId == kPictureFieldId || IsProtected() || IsHidden() || !iEditor) return;
    NimbView* previous = iEditor->GetPreviousEntryView(this);
    NimbView* next = iEditor->GetNextEntryView(this);
    NimbView* first = GetFirstFocusView();
    NimbView* last = GetLastFocusView();
    if (!first || !last) return;
    // The text field keeps its neighbours itself, but only when it is the view in use and not
    // replaced by a date or time view.
    if (iTextField && first == iTextField) iTextField->SetKeyViews(previous, next);
    // Qt's own order follows, so Tab behaves the same in the date and time views.
    if (previous && previous->GetWidget() && first->GetWidget())
        QWidget::setTabOrder(previous->GetWidget(), first->GetWidget());
    if (next && next->GetWidget() && last->GetWidget())
        QWidget::setTabOrder(last->GetWidget(), next->GetWidget());
}

// ---------------------------------------------------------------- the value

NimbWString QVEntry::GetText() const { return iModel ? iModel->GetText() : NimbWString(); }

const QStringList& QVEntry::GetValueList() const {
    // Gives the returned reference something lasting to point at when there is no model. Callers
    // should not hold the reference across SetFieldId, which replaces the model.
    static const QStringList kEmpty;
    return iModel ? iModel->GetValueList() : kEmpty;
}

void QVEntry::ShowModelValue() {
    // While the editor defers its views the value stays in the model only, and a later call has to
    // show it.
    if (!iModel || (iEditor && iEditor->DefersViews())) return;
    // The old state is put back at the end, so a call made inside another one does not lower the
    // flag too early and let shown text pass for typing.
    const bool showing = iShowingValue;
    iShowingValue = true;
    if (iDateView && iModel->GetDateFields()) iDateView->UpdateFields();
    if (iTimeView && iModel->GetTimeFields()) iTimeView->UpdateFields();
    // A date or time value is shown by its own fields; the text views get nothing then.
    if (!iModel->GetDateFields() && !iModel->GetTimeFields()) {
        // Text that is already there is not set again, which leaves the cursor alone in a field
        // being typed in.
        const NimbWString shown = iModel->GetShownText();
        if (iTextField && iTextField->GetText() != shown) iTextField->SetText(shown);
        if (iTextView && iTextView->GetText() != shown) iTextView->SetText(shown);
    }
    if (iFieldId == QVEntryModel::kLabelFieldId) {
        // White stands unless the lookup sets another colour. QColor::fromRgb ignores the alpha
        // byte, so the missing one does not make the background transparent.
        uint32_t rgb = 0xFFFFFF;
        (void)QVEntryControl::LabelTextAndColour(GetText(), &rgb);
        SetBackgroundColor(QColor::fromRgb(rgb));
    }
    NimbView* field = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    // Set again unchanged, the colour costs the widget its whole palette.
    if (const QColor colour = iModel->IsOverLimit() ? kOverLimitColour : QColor(Qt::black);
        field && field->GetTextColor() != colour)
        field->SetTextColor(colour);
    if (IsListField()) UpdateItemCount(iModel->GetValueList());
    iShowingValue = showing;
}

void QVEntry::ResetValue() {
    (void)CancelPendingCheck();
    iSelStart = iSelEnd = 0;
    iLastWriteMessage.clear();
    if (!iModel) return;
    // Asked before the model is reset, because the kind decides whether the view's style has to be
    // put back to plain.
    const bool styled = iModel->GetValueKind() != 0;
    iModel->ResetValue();
    if (styled) ShowValueKindStyle(0);
    ShowModelValue();
}

void QVEntry::ShowText(const NimbWString& text) {
    if (!iModel) return;
    iModel->ShowText(text);
    ShowModelValue();
}

void QVEntry::SetText(const NimbWString& text) {
    if (!iModel) return;
    iModel->SetText(text);
    ShowModelValue();
}

// Sends the present text through SetText once more, so it gets the treatment a newly set value
// gets.
void QVEntry::RefreshText() { SetText(GetText()); }

// Reads the asset's caption data and not the model, so edits not yet written do not appear. Empty
// without an editor, an asset or caption data.
NimbWString QVEntry::GetSavedText() const {
    if (!iEditor) return {};
    QVAsset* asset = iEditor->GetAsset();
    const QVAnpaInfo* iptc = asset ? asset->GetAnpaInfo() : nullptr;
    if (!iptc) return {};
    NimbWString value;
    // The parts of a list are joined as the model joins them, so that the result can be compared
    // with the field's text.
    const NimbWString separator = iModel ? iModel->GetListSeparator() : kDefaultSeparator;
    (void)iptc->GetValue(value, GetRecord(), GetDataset(), &separator);
    return value;
}

NimbWString QVEntry::ApplyFilter(const NimbWString& text) const {
    const int32_t filter = iModel ? iModel->GetFilter() : 0;
    // The time filter takes the 24-hour form here. The general call below passes false, which for
    // a time is the form Filter12HourTime asks for.
    if (filter == QVEntryControl::kFilterTime) return Filter24HourTime(text);
    return QVEntryFilter::Apply(filter, text, false);
}

NimbWString QVEntry::LimitLength(const NimbWString& text) const {
    // A limit of 0 or less means no limit, for characters as for bytes.
    const int32_t limit = iModel ? iModel->GetLimit() : 0;
    NimbWString kept = limit > 0 && text.size() > limit ? text.left(limit) : text;
    // The dataset's maximum in bytes holds too; the cut falls between characters.
    const int32_t byteLimit = iModel ? iModel->GetByteLimit() : 0;
    // With limits of 5 characters and 5 bytes, "Zürich" is first cut to "Züric", which takes 6
    // bytes in UTF-8, and then to "Züri", which takes 5.
    return byteLimit > 0 ? QVIimLimits::CutToUtf8Bytes(kept, byteLimit) : kept;
}

NimbWString QVEntry::Filter24HourTime(const NimbWString& text) const {
    return QVEntryFilter::Apply(QVEntryControl::kFilterTime, text, true);
}

NimbWString QVEntry::Filter12HourTime(const NimbWString& text) const {
    return QVEntryFilter::Apply(QVEntryControl::kFilterTime, text, false);
}

NimbWString QVEntry::JoinListItems(const QStringList& list) const {
    return QVEntryValue::JoinStrings(list, iModel ? iModel->GetListSeparator() : kDefaultSeparator);
}

void QVEntry::LimitListItems(QStringList& list) const {
    // The model's limit counts only when a definition stands behind it.
    const int32_t limit =
        iModel && iModel->GetDefinition() ? iModel->GetLimit() : kDefaultItemLimit;
    QVEntryValue::LimitListItems(list, limit);
}

void QVEntry::FilterListItems(QStringList& list, bool removeDuplicates) const {
    // Filtering comes before the search for duplicates, so that items which become equal only
    // through the filter are found as well. The list is changed in place.
    for (NimbWString& item : list) item = ApplyFilter(item);
    if (removeDuplicates) QVEntryValue::RemoveDuplicatesExceptTags(list);
}

void QVEntry::SortList(QStringList& list, bool ascending) const {
    QVEntryValue::SortList(list, ascending);
}

void QVEntry::RemoveRedundantSpaces(QStringList& list) const {
    QVEntryValue::RemoveRedundantSpaces(list,
                                        iModel ? iModel->GetListSeparator() : kDefaultSeparator);
}

void QVEntry::UpdateItemCount(const QStringList& list) {
    if (!iCount) return;
    // Short lists get no count: 5 items leave the label empty, 6 show the number. Setting the
    // empty text also clears an older count.
    if (list.size() > 5)
        iCount->SetText(NimbLocalizer::Localize("$$$/QVEntry_Count: =Count: ") +
                        QString::number(list.size()));
    else
        iCount->SetText(NimbWString());
    iCount->Refresh();
}

bool QVEntry::IsOverLimit() const { return iModel && iModel->IsOverLimit(); }
bool QVEntry::IsEdited() const { return iModel && iModel->IsEdited(); }

// ---------------------------------------------------------------- loading and writing

void QVEntry::SetPicture(NimbPixMap* picture) {
    // A null picture changes nothing, so an image shown before stays.
    if (!iPictureView || !picture) return;
    // The asset keeps its image; the view shows its own share of it.
    iPictureView->ShowShareOf(picture);
    if (NimbView* parent = iPictureView->GetSuperview()) parent->Refresh();
}

void QVEntry::MeasurePictureFrame(NimbView* receiver) {
    if (!receiver || !iPictureView) return;
    // Updates are off while the frame is set, then return to their earlier state, so a receiver
    // that had them off keeps them off.
    const bool previous = receiver->SetUpdatesEnabled(false);
    receiver->SetFrame(iPictureView->GetFrame());
    (void)receiver->SetUpdatesEnabled(previous);
}

void QVEntry::LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif, NimbPixMap* picture) {
    // A hidden entry takes no new value from the asset and keeps what its model held.
    if (!iModel || IsHidden()) return;
    if (iFieldId == kPictureFieldId) SetPicture(picture);
    iModel->LoadValue(iptc, exif);
    ShowModelValue();
}

NimbWString QVEntry::GetIptcValue(int32_t fieldId, const QVAnpaInfo* iptc, const QVExifInfo* exif,
                                  const NimbWString& separator, int32_t* outExifKind) {
    return QVEntryValue::GetIptcValue(fieldId, iptc, exif, separator, outExifKind);
}

bool QVEntry::CheckValue(NimbWString& outMessage) const {
    outMessage.clear();
    // An entry without a model has nothing to object to and passes, with an empty message.
    return !iModel || iModel->CheckValue(outMessage);
}

bool QVEntry::WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif) {
    NimbWString message;
    // The message is dropped for this caller but can still be found in iLastWriteMessage.
    return WriteIptcValue(iptc, exif, message);
}

bool QVEntry::WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif, NimbWString& outMessage) {
    outMessage.clear();
    if (!iModel) return true;
    // The two halves of an Exif date-time are one tag: the other half of
    // the same mask goes in with this one.
    const NimbWString* paired = nullptr;
    // Declared outside the block because the pointer handed to the model refers to it until the
    // write is done.
    NimbWString pairedText;
    if (const int32_t other = QVEntryValue::PairedExifField(iFieldId)) {
        QVEntry* partner = iEditor ? iEditor->FindEntry(other) : nullptr;
        // The same search as in UpdateHidden: an entry outside an editor finds its partner among
        // the views beside it.
        if (!partner && GetSuperview())
            for (NimbView* view : GetSuperview()->GetSubviews())
                if (auto* entry = dynamic_cast<QVEntry*>(view);
                    entry && entry->GetFieldId() == other)
                    partner = entry;
        // A hidden partner is not passed on, and the model then writes with a null pointer for the
        // other half.
        if (partner && !partner->IsHidden()) {
            pairedText = partner->GetText();
            paired = &pairedText;
        }
    }
    const bool written = iModel->WriteIptcValue(iptc, exif, outMessage, paired);
    // Kept after each write, failed or not, so an empty message replaces an older one.
    iLastWriteMessage = outMessage;
    return written;
}

void QVEntry::RememberValue(const QVAnpaInfo* iptc, const QVExifInfo* exif) {
    (void)exif;
    // The popup is rebuilt only if the model reports that it took the value in.
    if (iModel && iModel->RememberValue(iptc)) (void)UpdatePopup();
}

int32_t QVEntry::GetExifDirectoryKind() const {
    return iModel ? iModel->GetExifDirectoryKind() : QVEntryValue::kExifKindExif;
}

// ---------------------------------------------------------------- change notification and undo

void QVEntry::SetModified(bool modified) {
    // The undo mask and the editor each keep a modified state, and both have to hear of it.
    if (iEntryMask) iEntryMask->SetModified(modified);
    if (iEditor) iEditor->SetModified(modified);
}

// Both flags are needed: the entry's stops its own NotifyTextChanged, the model's is for changes
// the model handles without the entry.
void QVEntry::SetSuppressNotify(bool suppress) {
    iSuppressNotify = suppress;
    if (iModel) iModel->SetSuppressNotify(suppress);
}

void QVEntry::NotifyTextChanged() {
    if (!iModel || iSuppressNotify) return;
    // Passed on only with an asset loaded and outside settings mode, where the text is a setting
    // and not a caption value.
    if (iEditor && !IsSettingsMode() && iEditor->GetAsset()) {
        // The key must keep exactly this form, with no space before "Offset": record 2 and dataset
        // 80 give "Record: 2Offset: 80".
        const NimbString key =
            "Record: " + std::to_string(GetRecord()) + "Offset: " + std::to_string(GetDataset());
        iEditor->PropagateFieldValue(GetText(), QStringLiteral("IPTC"), key);
    }
    // The model records the change for undo and remembers the new value.
    M().BaseNotify();
}

void QVEntry::RecordUndo(const NimbWString& newText, const NimbWString& oldText) {
    if (!iEntryMask || IsSettingsMode()) return;
    // Has to come first: the state below copies the selection as it is after the change.
    SaveSelection();
    QVEntryMask::UndoState state;
    // The model's address is the entry's identity in the undo history, and HandleUndoMessage
    // compares it to find the owner.
    state.entry = iModel.get();
    state.newString = newText;
    state.oldString = oldText;
    state.selStart = iSelStart;
    state.selEnd = iSelEnd;
    if (iTextField) {
        // The text field has saved its selection from before the change, so nothing has to be
        // worked out.
        iTextField->GetSavedSelection(state.undoSelStart, state.undoSelEnd);
    } else {
        // A text view keeps no earlier selection, so it is worked out from the lengths. Typing "d"
        // after "abc" gives a shift of 3 - 4 = -1, and the cursor at 4 goes back to 3. A result
        // below 0 becomes -1, which UndoApplied takes as no selection.
        const qsizetype shift = oldText.size() - newText.size();
        state.undoSelStart = iSelStart + shift >= 0 ? iSelStart + shift : -1;
        state.undoSelEnd = iSelEnd + shift >= 0 ? iSelEnd + shift : -1;
    }
    iEntryMask->RecordUndo(state);
}

void QVEntry::SaveSelection() {
    // With neither view the last selection stays as it was.
    if (iTextField)
        iTextField->GetSelection(iSelStart, iSelEnd);
    else if (iTextView)
        iTextView->GetSelection(iSelStart, iSelEnd);
}

bool QVEntry::HandleUndoMessage(const QVEntryMask::UndoState& state, bool undo) {
    // False means that the state belongs to another entry and nothing was done here.
    if (!iModel || state.entry != iModel.get()) return false;
    // Undo takes the old text with the selection from before the change, redo the new text with
    // the one after it.
    const NimbWString& text = undo ? state.oldString : state.newString;
    const qsizetype start = undo ? state.undoSelStart : state.selStart;
    const qsizetype end = undo ? state.undoSelEnd : state.selEnd;
    // The views follow from here: the model's override calls UndoApplied once the text is in.
    iModel->ApplyUndoText(text, start, end);
    return true;
}

void QVEntry::UndoApplied(qsizetype selStart, qsizetype selEnd) {
    // The flag is up while the text, focus and selection are put back, and marks these changes as
    // part of an undo.
    iUndoRunning = true;
    ShowModelValue();
    if (NimbView* focus = GetFirstFocusView()) {
        if (GetWindow()) focus->Focus();
    }
    // Only a real range is selected: -1 and an empty range such as 4 to 4 are passed over. Date
    // and time fields are left out, since the positions count in the whole text and not in a
    // single field.
    if (!iDateView && !iTimeView && selStart >= 0 && selStart < selEnd) {
        if (iTextField)
            iTextField->SetSelection(selStart, selEnd);
        else if (iTextView)
            iTextView->SetSelection(selStart, selEnd);
    }
    iUndoRunning = false;
}

// ---------------------------------------------------------------- static helpers

NimbWString QVEntry::UrgencyText(int32_t index) { return QVEntryValue::UrgencyText(index); }
// Like the other static helpers here, a plain pass to QVEntryValue, so callers of QVEntry need not
// know that class.
int32_t QVEntry::UrgencyIndex(const NimbWString& text) { return QVEntryValue::UrgencyIndex(text); }
NimbWString QVEntry::JoinStrings(const QStringList& list, const NimbWString& separator) {
    return QVEntryValue::JoinStrings(list, separator);
}
void QVEntry::DeleteStringList(QStringList& list) { QVEntryValue::DeleteStringList(list); }
void QVEntry::SplitString(QStringList& list, NimbWString& text, const NimbWString& separator) {
    QVEntryValue::SplitString(list, text, separator);
}
void QVEntry::RemoveDuplicateStrings(QStringList& list) {
    QVEntryValue::RemoveDuplicateStrings(list);
}
void QVEntry::RemoveDuplicatesExceptTags(QStringList& list) {
    QVEntryValue::RemoveDuplicatesExceptTags(list);
}

// The editor's mode decides when there is one; the entry's own flag counts only for an entry
// without an editor.
bool QVEntry::IsSettingsMode() const { return iEditor ? iEditor->IsSettingsMode() : iSettingsMode; }
