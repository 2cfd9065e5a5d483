#include "editor/QVEntry.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <cstring>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDate.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryFilter.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupItem.h"
#include "editor/QVTimeView.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"

NIMB_DEFINE_CLASS(QVEntry, NimbBoxView)

namespace {

const NimbWString kDefaultSeparator = QStringLiteral(", ");
constexpr int32_t kDefaultItemLimit = 255;
constexpr uint32_t kIdentifierNoButton = FourCC("Bton");
constexpr uint32_t kIdentifierPrintText = FourCC("STXT");
constexpr int32_t kNoLineHeight = 12;
// An over-limit value is kept whole; its field shows it in this colour.
const QColor kOverLimitColour(160, 0, 0);

QLineEdit* LineEditOf(QVHashTextField* field) {
    return field ? qobject_cast<QLineEdit*>(field->GetWidget()) : nullptr;
}

QPlainTextEdit* PlainEditOf(NimbTextView* view) {
    return view ? qobject_cast<QPlainTextEdit*>(view->GetWidget()) : nullptr;
}

// The selection of a multi-line text view.
void TextViewSelection(NimbTextView* view, qsizetype& outStart, qsizetype& outEnd) {
    outStart = outEnd = 0;
    if (QPlainTextEdit* edit = PlainEditOf(view)) {
        const QTextCursor cursor = edit->textCursor();
        outStart = cursor.selectionStart();
        outEnd = cursor.selectionEnd();
    }
}

void SetTextViewSelection(NimbTextView* view, qsizetype start, qsizetype end) {
    QPlainTextEdit* edit = PlainEditOf(view);
    if (!edit) return;
    QTextCursor cursor = edit->textCursor();
    const qsizetype length = edit->toPlainText().size();
    cursor.setPosition(int(std::clamp<qsizetype>(start, 0, length)));
    cursor.setPosition(int(std::clamp<qsizetype>(end, 0, length)), QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
}

}  // namespace

// The entry's model: hands the changes the model makes on its own (commands,
// undo, a new definition) back to the entry so that the views follow.
class QVEntry::Model : public QVEntryModel {
public:
    Model(QVEntry& entry, int32_t fieldId) : QVEntryModel(fieldId), iEntry(entry) {}
    void NotifyTextChanged() override {
        iEntry.SetModified(true);
        iEntry.NotifyTextChanged();
    }
    void ApplyDefinition() override { iEntry.ApplyDefinition(); }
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

QVEntry::QVEntry() : iModel(std::make_unique<Model>(*this, 0)) {}

QVEntry::~QVEntry() { FreeMembersOnce(); }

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
    if (stream.GetError() != kNoErr) return stream.GetError();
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
    FindSubViews();
    UpdateItemCount(GetValueList());
    iRememberedSize = GetSize();
    return err;
}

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
    if (iPopup) {
        iPopup->SetCommandTarget(this);
        iPopup->SetCommand(kCmdPopupSelect);
    }
    if (iTextField) {
        iTextField->SetCommandTarget(this);
        iTextField->SetCommand(kCmdTextFieldChanged);
        iTextField->SetPopup(iPopup);
    }
    if (iButton && iFieldId != kPictureFieldId && iFieldId != 72) iButton->SetCommandTarget(this);
    if (QPlainTextEdit* edit = PlainEditOf(iTextView)) {
        // The class library's text view sends no command of its own; the
        // entry hears its changes as 'AEtv'. Tab moves on, as in the fields.
        edit->setTabChangesFocus(true);
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] {
            if (iShowingValue || IsFreed()) return;
            NimbMessage message(kCmdTextViewChanged, iTextView, this);
            (void)HandleMessage(message);
        });
    }
}

void QVEntry::FreeMembers() {
    if (iModel) {
        iModel->SetDefinition(nullptr);
        if (QVEntryMask* mask = iModel->GetMask()) mask->ForgetEntry(iModel.get());
        iModel->SetMask(nullptr);
    }
    // Views taken out of the entry (a date view replaced the text field, or
    // the reverse) are the entry's to free; attached ones go with the box.
    auto freeDetached = [this](NimbView* view) {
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
    iModel.reset();
}

// ---------------------------------------------------------------- binding

void QVEntry::SetEditor(QVEditor* editor) {
    // The old editor's undo history may go before this entry does: its
    // states of this entry go now, and the entry stops pointing at it.
    if (iEditor && iEditor != editor && iEntryMask && iEditor->GetUndoManager() == iEntryMask)
        SetEntryMask(nullptr);
    iEditor = editor;
    if (editor) {
        if (QVEntryMask* undo = editor->GetUndoManager()) SetEntryMask(undo);
    }
    // A double-click on the picture asks the editor for its preview.
    if (auto* picture = dynamic_cast<QVEditorPictureView*>(iPictureView))
        picture->SetTarget(editor);
}

void QVEntry::SetEntryMask(QVEntryMask* mask) {
    if (!iModel) return;
    if (QVEntryMask* old = iModel->GetMask(); old && old != mask) old->ForgetEntry(iModel.get());
    iEntryMask = mask;
    iModel->SetMask(mask);
}

QVEntryMask* QVEntry::GetEntryMask() const { return iEntryMask; }

void QVEntry::SetFieldId(int32_t fieldId) {
    if (fieldId == iFieldId) return;
    QVEntryControl* definition = GetDefinition();
    QVEntryMask* mask = iEntryMask;
    if (iModel) {
        iModel->SetDefinition(nullptr);
        if (mask) mask->ForgetEntry(iModel.get());
    }
    iFieldId = fieldId;
    iModel = std::make_unique<Model>(*this, fieldId);
    iModel->SetMask(mask);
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
    if (!definition) ApplyDefinition();
}

void QVEntry::ApplyDefinition() {
    if (!iModel) return;
    // The model first: date and time fields follow the filter, the value is
    // shown again in the form the new filter asks for.
    M().BaseApplyDefinition();
    bool changed = UpdateTitleLabel();
    changed = (iEditor ? UpdatePopup() : UpdatePopupStandalone()) || changed;
    changed = UpdateEditable() || changed;
    changed = UpdateButton() || changed;
    changed = UpdateFilterViews() || changed;
    changed = UpdateHidden() || changed;
    ShowModelValue();
    if (changed) Refresh();
}

bool QVEntry::UpdateTitleLabel() {
    QVEntryControl* definition = GetDefinition();
    if (!iTitle || !definition) return false;
    const QVEditorMgr* manager = QVEditorMgr::GetInstance();
    const bool canEdit = !manager || manager->CanEditTitles();
    const NimbWString shown = iTitle->GetText();
    if (!canEdit) {
        NimbWString title = shown;
        if (title.endsWith(QLatin1Char(':'))) title.chop(1);
        definition->SetTitle(title);
    } else if (shown != definition->GetTitle() && !definition->GetTitle().isEmpty()) {
        iTitle->SetText(definition->GetTitle());
    }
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
    if (definition && definition->GetOnlyPopup() && definition->GetShowPopup()) editable = false;
    if (iTextField) {
        iTextField->SetReadOnly(!editable);
        iTextField->SetTypeAhead(definition ? definition->GetHashPopup() : true);
    }
    if (QPlainTextEdit* edit = PlainEditOf(iTextView)) edit->setReadOnly(!editable);
    return false;
}

bool QVEntry::UpdateButton() {
    if (iButton) iButton->SetEnabled(!IsProtected());
    return false;
}

void QVEntry::ApplyFonts() {
    QVEntryControl* definition = GetDefinition();
    const QVEntryControl::FieldFont* font = definition ? definition->GetTextEditFont() : nullptr;
    if (!font) return;
    // Caption text stays Unicode whatever character set the font was chosen
    // with: the font only changes how the text looks.
    bool previous = false;
    if (iEditor) previous = iEditor->SwapFontChangeFlag(true);
    if (iTextField)
        iTextField->SetFont(font->font);
    else if (iTextView)
        iTextView->SetFont(font->font);
    if (iEditor) (void)iEditor->SwapFontChangeFlag(previous);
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

void QVEntry::RememberDefaultFont() {
    QVEntryControl* definition = GetDefinition();
    if (!definition || definition->GetDefaultFont()) return;
    NimbView* view = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (!view) return;
    auto font = std::make_unique<QVEntryControl::FieldFont>();
    font->font = view->GetFont();
    definition->SetDefaultFont(std::move(font));
}

// ---------------------------------------------------------------- date and time views

bool QVEntry::UpdateFilterViews() {
    const int32_t filter = iModel ? iModel->GetFilter() : 0;
    bool changed = false;
    auto detach = [this, &changed](NimbView* view) {
        if (view && view->GetSuperview() == this) {
            (void)RemoveSubview(view).release();
            changed = true;
        }
    };
    auto attach = [this, &changed](NimbView* view) {
        if (view && view->GetSuperview() != this) {
            if (NimbView* parent = view->GetSuperview())
                (void)parent->RemoveSubview(view).release();
            AddSubview(NimbPtr<NimbView>(view));
            changed = true;
        }
    };
    if (filter == QVEntryControl::kFilterDate) {
        if (!iDateView) iDateView = CreateDateView();
        if (iDateView) {
            detach(iTimeView);
            detach(iTextField);
            detach(iTextView);
            attach(iDateView);
            iDateView->SetEntry(this);
        }
    } else if (filter == QVEntryControl::kFilterTime) {
        if (!iTimeView) iTimeView = CreateTimeView();
        if (iTimeView) {
            detach(iDateView);
            detach(iTextField);
            detach(iTextView);
            attach(iTimeView);
            iTimeView->SetEntry(this);
        }
    } else {
        detach(iDateView);
        detach(iTimeView);
        if (iTextField)
            attach(iTextField);
        else
            attach(iTextView);
    }
    return changed;
}

namespace {

// Loads a date or time view module by the editor size code and takes its
// view (and the view's extra view) out of the module's window.
template <class ViewT>
ViewT* TakeFilterView(const char* wideName, uint32_t wideCode, const char* smallName,
                      uint32_t smallCode) {
    const uint32_t sizeCode = QVAppGlobals::GetInstance()->GetDateMode();
    NimbPtr<NimbModule> module;
    if (sizeCode == FourCC("ma05") || sizeCode == FourCC("ma15"))
        module = NimbModule::Create(wideName, wideCode);
    if (!module) module = NimbModule::Create(smallName, smallCode);
    if (!module) return nullptr;
    ViewT* view = nullptr;
    NimbView* container = nullptr;
    if (auto* root = dynamic_cast<ViewT*>(module->GetRootObject())) {
        view = root;
        (void)module->TakeObject(root).release();
        return view;
    }
    auto* rootView = dynamic_cast<NimbView*>(module->GetRootObject());
    if (!rootView) return nullptr;
    for (NimbView* sub : rootView->GetSubviews())
        if ((view = dynamic_cast<ViewT*>(sub))) {
            container = rootView;
            break;
        }
    if (!view) return nullptr;
    NimbView* extra = view->GetExtraView();
    if (extra && extra->GetSuperview()) (void)extra->GetSuperview()->RemoveSubview(extra).release();
    (void)container->RemoveSubview(view).release();
    return view;
}

}  // namespace

namespace {

// The date or time view sits where the text field it stands in for is.
template <class View>
View* PlaceFilterView(View* view, QVEntry* entry, NimbView* anchor) {
    if (!view) return nullptr;
    view->SetEntry(entry);
    const QRect frame = anchor ? anchor->GetFrame() : view->GetFrame();
    view->MoveTo(std::max(0, frame.x() - 2), std::max(0, frame.y() - 2));
    return view;
}

}  // namespace

QVDateView* QVEntry::CreateDateView() {
    NimbView* anchor = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    return PlaceFilterView(TakeFilterView<QVDateView>("DateViewModule05", FourCC("Dv05"),
                                                      "DateViewModule01", FourCC("Dv01")),
                           this, anchor);
}

QVTimeView* QVEntry::CreateTimeView() {
    NimbView* anchor = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    return PlaceFilterView(TakeFilterView<QVTimeView>("TimeViewModule05", FourCC("Tv05"),
                                                      "TimeViewModule01", FourCC("Tv01")),
                           this, anchor);
}

// ---------------------------------------------------------------- hidden fields

bool QVEntry::UpdateHidden() {
    const bool hide = IsHidden();
    const bool visible = NimbView::IsVisible();
    if (hide == !visible) return false;
    const QRect frame = GetFrame();
    SetVisible(!hide);
    if (!hide) Refresh();
    const int32_t neighbourId = QVEntryModel::NeighbourFieldOf(iFieldId);
    QVEntry* neighbour = nullptr;
    if (neighbourId && iEditor) neighbour = iEditor->FindEntry(neighbourId);
    if (neighbourId && !neighbour && GetSuperview())
        for (NimbView* view : GetSuperview()->GetSubviews())
            if (auto* entry = dynamic_cast<QVEntry*>(view);
                entry && entry->GetFieldId() == neighbourId)
                neighbour = entry;
    if (neighbour && neighbour != this) {
        // The neighbour grows over the freed place and gives it back.
        const QRect other = neighbour->GetFrame();
        const int32_t right = hide ? frame.x() + frame.width() : frame.x();
        neighbour->SetSize(std::max(0, right - other.x()), other.height());
    }
    return false;
}

bool QVEntry::IsHidden() const { return iModel && iModel->IsHidden(); }
bool QVEntry::IsProtected() const { return iModel && iModel->IsProtected(); }
bool QVEntry::IsListField() const { return QVEntryValue::IsListField(iFieldId); }

int32_t QVEntry::GetDataset() const {
    QVEntryControl* definition = GetDefinition();
    return definition ? definition->GetDataset() : -1;
}

int32_t QVEntry::GetRecord() const {
    QVEntryControl* definition = GetDefinition();
    return definition ? definition->GetRecord() : -1;
}

// ---------------------------------------------------------------- popup layout

bool QVEntry::UpdatePopupStandalone() {
    if (iFieldId != 11) LayoutPopup(false, true, false);
    return true;
}

bool QVEntry::RefreshPopupLayout() {
    LayoutPopup(true, false, true);
    return true;
}

bool QVEntry::UpdatePopup() {
    LayoutPopup(true, false, true);
    return true;
}

bool QVEntry::GetButtonFrame(QRect& outFrame) const {
    if (!iButton) return false;
    outFrame = iButton->GetFrame();
    return true;
}

bool QVEntry::GetPopupFrame(QRect& outFrame) const {
    if (!iPopup) return false;
    outFrame = iPopup->GetFrame();
    return true;
}

void QVEntry::UpdateButtonVisibility(bool show) {
    if (iButton && iButton->IsVisible() != show) iButton->SetVisible(show);
}

void QVEntry::LayoutPopup(bool applyShowPopup, bool standalone, bool besideButton,
                          const QRect* fallbackFrame) {
    QVEntryControl* definition = GetDefinition();
    QPoint target(-100, -100);
    QRect buttonFrame;
    const bool hasButtonFrame = GetButtonFrame(buttonFrame);
    const bool hidePopup = applyShowPopup && iEditor && definition && !definition->GetShowPopup();
    if (hidePopup) {
        UpdateButtonVisibility(true);
    } else {
        if (hasButtonFrame && iPopup) {
            target = QPoint(buttonFrame.x() - 1, buttonFrame.y() + buttonFrame.height() + 2);
        } else {
            QRect reference;
            if (iTextField)
                reference = iTextField->GetFrame();
            else if (iTextView)
                reference = iTextView->GetFrame();
            else if (fallbackFrame)
                reference = *fallbackFrame;
            target = QPoint(reference.x() + reference.width() + 2, reference.y());
            if (iPopup && reference.height() <= 30) {
                const QRect popupFrame = iPopup->GetFrame();
                if (popupFrame.height() > 0)
                    target.setY(target.y() + (reference.height() - popupFrame.height()) / 2);
            }
        }
        if (iPopup) {
            if (standalone) {
                if (iFieldId == kUrgencyFieldId)
                    iPopup->BuildUrgencyMenu();
                else
                    iPopup->BuildKindMenu(false);
                iPopup->SetEnabled(true);
            } else {
                if (iEditor && definition) {
                    iPopup->SetDefinition(definition);
                    if (definition->GetEditablePopup())
                        iPopup->AddEditItem();
                    else
                        iPopup->RemoveEditItem();
                } else if (definition) {
                    // Outside an editor the items still complete what is typed.
                    iPopup->SetDefinition(definition);
                } else {
                    iPopup->BuildKindMenu(false);
                }
                iPopup->SetEnabled(!IsProtected());
            }
        }
    }
    if (besideButton && iButton && iPopup && !hidePopup && GetSuperview()) {
        const QRect popupFrame = iPopup->GetFrame();
        const QSize parent = GetSize();
        if (target.y() + popupFrame.height() > parent.height()) {
            int32_t x = buttonFrame.x() + buttonFrame.width() + 4;
            if (x + popupFrame.width() > parent.width()) {
                iButton->MoveTo(buttonFrame.x() - buttonFrame.width() - 4, buttonFrame.y());
                x = buttonFrame.x();
            }
            target = QPoint(x, buttonFrame.y() + (buttonFrame.height() - popupFrame.height()) / 2);
        }
    }
    if (iPopup && iPopup->GetFrame().topLeft() != target) {
        iPopup->MoveTo(target.x(), target.y());
        iPopup->Refresh();
    }
}

// ---------------------------------------------------------------- focus chain

NimbView* QVEntry::GetFirstFocusView() const {
    if (iDateView && iDateView->GetSuperview() == this) return iDateView->GetDayField();
    if (iTimeView && iTimeView->GetSuperview() == this) return iTimeView->GetHourField();
    if (iTextField) return iTextField;
    return iTextView;
}

NimbView* QVEntry::GetLastFocusView() const {
    if (iDateView && iDateView->GetSuperview() == this) return iDateView->GetYearField();
    if (iTimeView && iTimeView->GetSuperview() == this) return iTimeView->GetSecondField();
    if (iTextField) return iTextField;
    return iTextView;
}

void QVEntry::LinkKeyViews() {
    if (iFieldId == kPictureFieldId || IsProtected() || IsHidden() || !iEditor) return;
    NimbView* previous = iEditor->GetPreviousEntryView(this);
    NimbView* next = iEditor->GetNextEntryView(this);
    NimbView* first = GetFirstFocusView();
    NimbView* last = GetLastFocusView();
    if (!first || !last) return;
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
    static const QStringList kEmpty;
    return iModel ? iModel->GetValueList() : kEmpty;
}

void QVEntry::ShowModelValue() {
    if (!iModel) return;
    const bool showing = iShowingValue;
    iShowingValue = true;
    if (iDateView && iModel->GetDateFields()) iDateView->UpdateFields();
    if (iTimeView && iModel->GetTimeFields()) iTimeView->UpdateFields();
    if (!iModel->GetDateFields() && !iModel->GetTimeFields()) {
        const NimbWString shown = iModel->GetShownText();
        if (iTextField && iTextField->GetText() != shown) iTextField->SetText(shown);
        if (iTextView && iTextView->GetText() != shown) iTextView->SetText(shown);
    }
    if (iFieldId == QVEntryModel::kLabelFieldId) {
        uint32_t rgb = 0xFFFFFF;
        (void)QVEntryControl::LabelTextAndColour(GetText(), &rgb);
        SetBackgroundColor(QColor::fromRgb(rgb));
    }
    NimbView* field = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (field) field->SetTextColor(iModel->IsOverLimit() ? kOverLimitColour : QColor(Qt::black));
    if (IsListField()) UpdateItemCount(iModel->GetValueList());
    iShowingValue = showing;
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

void QVEntry::RefreshText() { SetText(GetText()); }

NimbWString QVEntry::GetSavedText() const {
    if (!iEditor) return {};
    QVAsset* asset = iEditor->GetAsset();
    const QVAnpaInfo* iptc = asset ? asset->GetAnpaInfo() : nullptr;
    if (!iptc) return {};
    NimbWString value;
    const NimbWString separator = iModel ? iModel->GetListSeparator() : kDefaultSeparator;
    (void)iptc->GetValue(value, GetRecord(), GetDataset(), &separator);
    return value;
}

NimbWString QVEntry::ApplyFilter(const NimbWString& text) const {
    const int32_t filter = iModel ? iModel->GetFilter() : 0;
    if (filter == QVEntryControl::kFilterTime) return Filter24HourTime(text);
    return QVEntryFilter::Apply(filter, text, false);
}

NimbWString QVEntry::LimitLength(const NimbWString& text) const {
    const int32_t limit = iModel ? iModel->GetLimit() : 0;
    return limit > 0 && text.size() > limit ? text.left(limit) : text;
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
    const int32_t limit =
        iModel && iModel->GetDefinition() ? iModel->GetLimit() : kDefaultItemLimit;
    QVEntryValue::LimitListItems(list, limit);
}

void QVEntry::FilterListItems(QStringList& list, bool removeDuplicates) const {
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
    if (!iPictureView || !picture) return;
    // The asset keeps its image; the view shows its own share of it.
    iPictureView->ShowShareOf(picture);
    if (NimbView* parent = iPictureView->GetSuperview()) parent->Refresh();
}

void QVEntry::MeasurePictureFrame(NimbView* receiver) {
    if (!receiver || !iPictureView) return;
    const bool previous = receiver->SetUpdatesEnabled(false);
    receiver->SetFrame(iPictureView->GetFrame());
    (void)receiver->SetUpdatesEnabled(previous);
}

void QVEntry::LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif, NimbPixMap* picture) {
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
    return !iModel || iModel->CheckValue(outMessage);
}

bool QVEntry::WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif) {
    NimbWString message;
    return WriteIptcValue(iptc, exif, message);
}

bool QVEntry::WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif, NimbWString& outMessage) {
    outMessage.clear();
    if (!iModel) return true;
    // The two halves of an Exif date-time are one tag: the other half of
    // the same mask goes in with this one.
    const NimbWString* paired = nullptr;
    NimbWString pairedText;
    if (const int32_t other = QVEntryValue::PairedExifField(iFieldId)) {
        QVEntry* partner = iEditor ? iEditor->FindEntry(other) : nullptr;
        if (!partner && GetSuperview())
            for (NimbView* view : GetSuperview()->GetSubviews())
                if (auto* entry = dynamic_cast<QVEntry*>(view);
                    entry && entry->GetFieldId() == other)
                    partner = entry;
        if (partner && !partner->IsHidden()) {
            pairedText = partner->GetText();
            paired = &pairedText;
        }
    }
    const bool written = iModel->WriteIptcValue(iptc, exif, outMessage, paired);
    iLastWriteMessage = outMessage;
    return written;
}

void QVEntry::RememberValue(const QVAnpaInfo* iptc, const QVExifInfo* exif) {
    (void)exif;
    if (iModel && iModel->RememberValue(iptc)) (void)UpdatePopup();
}

int32_t QVEntry::GetExifDirectoryKind() const {
    return iModel ? iModel->GetExifDirectoryKind() : QVEntryValue::kExifKindExif;
}

// ---------------------------------------------------------------- descriptions

QVEntryValueSpec QVEntry::GetValueSpec() const {
    QVEntryValueSpec spec;
    if (!iModel) return spec;
    spec.kind = iModel->GetValueKind();
    spec.kindText = iModel->GetKindText();
    spec.assetInfoKey = iModel->GetAssetInfoKey();
    return spec;
}

void QVEntry::SetValueSpec(const QVEntryValueSpec& spec) {
    if (iModel) iModel->SetValueSpec(spec.kind, spec.kindText, spec.assetInfoKey);
}

int32_t QVEntry::GetInsertMode() const { return iModel ? iModel->GetInsertMode() : 0; }

void QVEntry::SetInsertMode(int32_t mode) {
    if (!iModel || mode == iModel->GetInsertMode()) return;
    iModel->SetInsertMode(mode);
    if (iEditor) {
        SetModified(true);
        NotifyTextChanged();
    }
    if (iFlagControl) iFlagControl->PrepareMenu();
}

void QVEntry::StoreInsertMode(QVClipboard& description) {
    if (iFieldId != kPictureFieldId) description.SetInsertMode(iFieldId, GetInsertMode());
}

void QVEntry::StoreToDescription(QVClipboard& description, bool withInsertMode) {
    if (iModel) iModel->StoreToDescription(description, withInsertMode);
}

void QVEntry::InsertFromDescription(const QVClipboard& description) {
    if (!iModel || IsHidden()) return;
    const int32_t kind = description.GetValueKind(iFieldId);
    if (kind == QVPopupItem::kKindAssetInfo) {
        // The column's value for the image on show goes in as a plain value;
        // the field keeps the kind and the column's key.
        const NimbString key = description.GetInfoName(iFieldId);
        QVAsset* asset = iEditor && !IsSettingsMode() ? iEditor->GetAsset() : nullptr;
        const QVAssetMgr* assets = QVAssetMgr::GetInstance();
        const QVAssetInfoProvider* column =
            assets && !key.empty() ? assets->FindInfoColumnByKey(key) : nullptr;
        if (asset && column) {
            QVClipboard plain;
            plain.SetReplaceAll(description.IsReplaceAll());
            plain.SetInsertMode(iFieldId, description.GetInsertMode(iFieldId));
            plain.SetValueKind(iFieldId, QVPopupItem::kKindText);
            plain.SetText(iFieldId, column->GetTextForAsset(asset, description.GetText(iFieldId)));
            iModel->InsertFromDescription(plain);
        }
        iModel->SetValueSpec(kind, description.GetText(iFieldId), key);
        ShowModelValue();
        return;
    }
    iModel->InsertFromDescription(description);
    ShowModelValue();
}

void QVEntry::LoadDescriptionSettings(const QVClipboard& description) {
    if (!iModel || iFieldId == kPictureFieldId) return;
    const int32_t kind = description.GetValueKind(iFieldId);
    const int32_t shownKind = kind == QVClipboard::kKindAbsent ? 0 : kind;
    const NimbString key = description.GetInfoName(iFieldId);
    NimbWString kindText = description.GetText(iFieldId);
    NimbWString shown;
    switch (shownKind) {
        case QVPopupItem::kKindText:
            shown = description.GetText(iFieldId);
            break;
        case QVPopupItem::kKindToday:
        case QVPopupItem::kKindTodayShort:
            shown = QVPopup::KindName(shownKind);
            break;
        case QVPopupItem::kKindAssetInfo:
            if (const QVAssetMgr* assets = QVAssetMgr::GetInstance())
                if (const QVAssetInfoProvider* column = assets->FindInfoColumnByKey(key)) {
                    shown = column->GetDisplayText();
                    if (!kindText.isEmpty()) shown += QLatin1Char(' ') + kindText;
                }
            break;
        default:
            break;
    }
    const bool suppress = iModel->IsSuppressNotify();
    iModel->SetSuppressNotify(true);
    iModel->SetInsertMode(description.GetInsertMode(iFieldId));
    iModel->SetSuppressNotify(suppress);
    ShowValueKindStyle(shownKind);
    if ((iDateView || iTimeView) && shownKind == QVPopupItem::kKindToday) {
        iModel->InsertToday();
        SetModified(true);
    } else if (shownKind == QVPopupItem::kKindText) {
        SetText(shown);
    } else {
        // A kind's name is shown, not taken as the value.
        ShowText(shown);
    }
    iModel->SetValueSpec(shownKind, shownKind == 0 ? NimbWString() : kindText, key);
    ShowModelValue();
    if (iFlagControl) iFlagControl->PrepareMenu();
}

void QVEntry::ShowInsertModeControl() {
    if (iFieldId == kPictureFieldId) return;
    if (!iFlagControl) {
        if (!iTitle)
            for (NimbView* view : GetSubviews())
                if (auto* text = dynamic_cast<NimbStaticText*>(view); text && text != iCount) {
                    iTitle = text;
                    break;
                }
        const int32_t left = iTitle ? iTitle->GetFrame().right() + 1 : 2;
        auto control = MakeNimb<QVFlagControl>();
        iFlagControl = control.get();
        iFlagControl->InitWithEntry(this, QRect(left, 0, 14, 14));
        AddSubview(NimbPtr<NimbView>(control.release()));
    }
    iFlagControl->PrepareMenu();
    iFlagControl->Refresh();
}

bool QVEntry::ApplyFixedDefault() {
    QVEntryControl* definition = GetDefinition();
    if (!definition || !definition->GetFixWithDefaultClip()) return false;
    QVClipboardMgr* manager = QVClipboardMgr::GetInstance();
    QVClipboard* standard = manager ? manager->GetStandardClipboard() : nullptr;
    if (!standard) return false;
    const NimbWString before = GetText();
    InsertFromDescription(*standard);
    return GetText() != before;
}

// ---------------------------------------------------------------- value kinds

NimbWString QVEntry::GetKindText(int32_t kind, const NimbWString& text) {
    if (IsSettingsMode() || !iEditor) return GetSettingsText(kind, text);
    return ResolveValueText(kind, text);
}

NimbWString QVEntry::ResolveValueText(int32_t kind, const NimbWString& text) const {
    switch (kind) {
        case QVPopupItem::kKindToday:
            return QVDate::TodayLongFormat().left(200);
        case QVPopupItem::kKindTodayShort:
            return QVDate::TodayShortFormat().left(200);
        case QVPopupItem::kKindText:
            return text;
        default:
            return {};
    }
}

NimbWString QVEntry::GetSettingsText(int32_t kind, const NimbWString& text) {
    ShowValueKindStyle(kind);
    return kind == QVPopupItem::kKindText ? text : QVPopup::KindName(kind);
}

void QVEntry::ShowValueKindStyle(int32_t kind) {
    auto styled = [kind](NimbView* view) {
        if (!view) return;
        NimbFont font = view->GetFont();
        if (kind != 0)
            font.AddStyle(NimbFont::kStyleItalic);
        else
            font.RemoveStyle(NimbFont::kStyleItalic);
        view->SetFont(font);
        view->Refresh();
    };
    styled(iTextField ? static_cast<NimbView*>(iTextField) : iTextView);
    if (iDateView) {
        styled(iDateView->GetDayField());
        styled(iDateView->GetMonthField());
        styled(iDateView->GetYearField());
    }
}

void QVEntry::SetBackgroundColor(const QColor& colour) {
    NimbView* view = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (!view) return;
    view->SetBackgroundColor(colour);
    view->Refresh();
}

void QVEntry::RestoreFrame() {
    if (iRememberedSize.isValid()) SetSize(iRememberedSize.width(), iRememberedSize.height());
}

// ---------------------------------------------------------------- change notification and undo

void QVEntry::SetModified(bool modified) {
    if (iEntryMask) iEntryMask->SetModified(modified);
    if (iEditor) iEditor->SetModified(modified);
}

void QVEntry::SetSuppressNotify(bool suppress) {
    iSuppressNotify = suppress;
    if (iModel) iModel->SetSuppressNotify(suppress);
}

void QVEntry::NotifyTextChanged() {
    if (!iModel || iSuppressNotify) return;
    if (iEditor && !IsSettingsMode() && iEditor->GetAsset()) {
        const NimbString key =
            "Record: " + std::to_string(GetRecord()) + "Offset: " + std::to_string(GetDataset());
        iEditor->PropagateFieldValue(GetText(), QStringLiteral("IPTC"), key);
    }
    // The model records the change for undo and remembers the new value.
    M().BaseNotify();
}

void QVEntry::RecordUndo(const NimbWString& newText, const NimbWString& oldText) {
    if (!iEntryMask || IsSettingsMode()) return;
    SaveSelection();
    QVEntryMask::UndoState state;
    state.entry = iModel.get();
    state.newString = newText;
    state.oldString = oldText;
    state.selStart = iSelStart;
    state.selEnd = iSelEnd;
    if (iTextField) {
        iTextField->GetSavedSelection(state.undoSelStart, state.undoSelEnd);
    } else {
        const qsizetype shift = oldText.size() - newText.size();
        state.undoSelStart = iSelStart + shift >= 0 ? iSelStart + shift : -1;
        state.undoSelEnd = iSelEnd + shift >= 0 ? iSelEnd + shift : -1;
    }
    iEntryMask->RecordUndo(state);
}

void QVEntry::SaveSelection() {
    if (iTextField)
        iTextField->GetSelection(iSelStart, iSelEnd);
    else if (iTextView)
        TextViewSelection(iTextView, iSelStart, iSelEnd);
}

bool QVEntry::HandleUndoMessage(const QVEntryMask::UndoState& state, bool undo) {
    if (!iModel || state.entry != iModel.get()) return false;
    const NimbWString& text = undo ? state.oldString : state.newString;
    const qsizetype start = undo ? state.undoSelStart : state.selStart;
    const qsizetype end = undo ? state.undoSelEnd : state.selEnd;
    iModel->ApplyUndoText(text, start, end);
    return true;
}

void QVEntry::UndoApplied(qsizetype selStart, qsizetype selEnd) {
    iUndoRunning = true;
    ShowModelValue();
    if (NimbView* focus = GetFirstFocusView()) {
        if (GetWindow()) focus->Focus();
    }
    if (!iDateView && !iTimeView && selStart >= 0 && selStart < selEnd) {
        if (iTextField)
            iTextField->SetSelection(selStart, selEnd);
        else
            SetTextViewSelection(iTextView, selStart, selEnd);
    }
    iUndoRunning = false;
}

// ---------------------------------------------------------------- commands

bool QVEntry::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdEditLarge:
            return HandleEditLarge(message);
        case kCmdFieldExit:
            return HandleFieldExit(message);
        case kCmdOpenFile:
            return HandleOpenFile(message);
        case kCmdTextFieldChanged:
            return HandleTextFieldChanged(message);
        case kCmdOpenThesaurus:
            return HandleOpenThesaurus(message);
        case kCmdInsertToday:
            return HandleInsertToday(message);
        case kCmdTextViewChanged:
            return HandleTextViewChanged(message);
        case kCmdApplyThesaurus:
            return HandleApplyThesaurus(message);
        case kCmdPopupSelect:
            if (iEditor && !IsSettingsMode()) return HandlePopupSelect(message);
            if (iFieldId == kUrgencyFieldId) return HandleUrgencyPopupSelect(message);
            if (iEditor) return HandlePopupSelectSettings(message);
            return HandlePopupSelectNoEditor(message);
        case kCmdContextMenu:
            return HandleContextMenu(message);
        case kCmdRemoveSpaces:
            return HandleRemoveSpaces(message);
        case kCmdSortDown:
            return HandleSortDown(message);
        case kCmdSortUp:
            return HandleSortUp(message);
        case kCmdFocusQuery:
            return iEditor ? iEditor->HandleEntryFocus(message) : false;
        case kCmdOpenPopupEditor:
            return false;
        default:
            return NimbBoxView::HandleMessage(message);
    }
}

bool QVEntry::HandleTextFieldChanged(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iTextField || !iModel || iShowingValue) return true;
    qsizetype start = 0, end = 0;
    iTextField->GetSelection(start, end);
    qsizetype prevStart = -1, prevEnd = -1;
    iTextField->GetSavedSelection(prevStart, prevEnd);
    TypeInto(iTextField->GetText(), start, end, prevStart, prevEnd);
    return true;
}

bool QVEntry::HandleTextViewChanged(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iTextView || !iModel || iShowingValue) return true;
    qsizetype start = 0, end = 0;
    TextViewSelection(iTextView, start, end);
    TypeInto(iTextView->GetText(), start, end, -1, -1);
    return true;
}

void QVEntry::TypeInto(const NimbWString& typed, qsizetype start, qsizetype end,
                       qsizetype prevStart, qsizetype prevEnd) {
    const NimbWString oldText = GetText();
    const bool record = iEntryMask && !IsSettingsMode() && !iSuppressNotify;
    // The model records the typing change itself; without an editor's
    // history (settings mode) it must not.
    QVEntryMask* mask = iModel->GetMask();
    if (!record) iModel->SetMask(nullptr);
    const QVEntryModel::Typed result = iModel->TypeText(typed, start, end, prevStart, prevEnd);
    if (!record) iModel->SetMask(mask);
    if (result.beep) NimbSystem::Beep();
    if (result.text != typed) {
        iShowingValue = true;
        if (iTextField && iTextField->GetText() == typed) {
            iTextField->SetText(result.text);
            iTextField->SetSelection(result.selStart, result.selEnd);
        } else if (iTextView) {
            iTextView->SetText(result.text);
            SetTextViewSelection(iTextView, result.selStart, result.selEnd);
        }
        iShowingValue = false;
    }
    if (IsListField()) UpdateItemCount(iModel->GetValueList());
    if (!iEditor || IsSettingsMode()) ShowValueKindStyle(0);
    if (IsSettingsMode()) {
        SetModified(true);
    } else if (GetText() != oldText) {
        SetModified(true);
        if (iEditor && iEditor->GetAsset()) {
            const NimbString key = "Record: " + std::to_string(GetRecord()) +
                                   "Offset: " + std::to_string(GetDataset());
            iEditor->PropagateFieldValue(GetText(), QStringLiteral("IPTC"), key);
        }
    }
}

bool QVEntry::HandleFieldExit(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (IsFreed() || !iTextField) return true;
    if (iTextField->GetCompletionIndex() < 0) return true;
    iAcceptingCompletion = true;
    iTextField->AcceptCompletion();
    iAcceptingCompletion = false;
    return true;
}

NimbWString QVEntry::AssetInfoValue(const QVPopupItem& item) const {
    QVAsset* asset = iEditor ? iEditor->GetAsset() : nullptr;
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    const QVAssetInfoProvider* column =
        assets && !item.GetKey().empty() ? assets->FindInfoColumnByKey(item.GetKey()) : nullptr;
    if (!asset || !column) return {};
    return column->GetTextForAsset(asset, item.GetText());
}

bool QVEntry::HandlePopupSelect(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iPopup || !iModel) return true;
    const int32_t index = iPopup->GetItemTag(iPopup->GetValue());
    QVEntryControl* definition = GetDefinition();
    const QVPopupItemList items = definition ? definition->GetPopupItems() : QVPopupItemList();
    const bool valid = index >= 0 && size_t(index) < items.size();
    const int32_t kind = valid ? items[size_t(index)].GetKind() : QVPopupItem::kKindEdit;
    if (kind == QVPopupItem::kKindEdit) {
        // The popup editor reports whether it changed the items.
        if (NimbMessage::Send(this, iPopup, QVPopup::kCmdPopupEditor) && definition) {
            definition->UpdateEntries();
            definition->WritePrefs();
        }
    }
    NimbWString assetValue;
    if (kind == QVPopupItem::kKindAssetInfo && valid)
        assetValue = AssetInfoValue(items[size_t(index)]);
    if (iAcceptingCompletion) {
        // The completed item replaces what was typed; the typed text stays
        // the old text of the undo state.
        const bool suppress = iModel->IsSuppressNotify();
        iModel->SetSuppressNotify(true);
        iModel->ShowText(NimbWString());
        iModel->SetSuppressNotify(suppress);
    }
    iModel->ChoosePopupItem(valid ? index : -1,
                            kind == QVPopupItem::kKindAssetInfo ? &assetValue : nullptr);
    ShowModelValue();
    MoveCaretToEnd();
    return true;
}

bool QVEntry::HandlePopupSelectNoEditor(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iPopup || !iModel) return true;
    const int32_t entryIndex = iPopup->GetValue();
    const int32_t tag = iPopup->GetItemTag(entryIndex);
    QVEntryControl* definition = GetDefinition();
    int32_t kind = QVPopupItem::kKindEdit;
    NimbString key;
    NimbWString text;
    if (tag == QVPopup::kTagKind || !definition) {
        QVPopup::KindFromMenuText(iPopup->GetEntryText(entryIndex), kind, key);
    } else if (tag >= 0 && size_t(tag) < definition->GetPopupItems().size()) {
        const QVPopupItem& item = definition->GetPopupItems()[size_t(tag)];
        kind = item.GetKind();
        key = item.GetKey();
        text = item.GetText();
    }
    if (kind == QVPopupItem::kKindSeparator || kind == QVPopupItem::kKindEdit)
        iModel->SetValueSpec(0, NimbWString(), NimbString());
    else
        iModel->SetValueSpec(kind, text, key);
    NimbWString shown;
    if (kind == QVPopupItem::kKindToday || kind == QVPopupItem::kKindTodayShort) {
        shown = QVPopup::KindName(kind);
    } else if (kind == QVPopupItem::kKindAssetInfo) {
        if (const QVAssetMgr* assets = QVAssetMgr::GetInstance())
            if (const QVAssetInfoProvider* column = assets->FindInfoColumnByKey(key))
                shown = column->GetDisplayText();
    } else if (kind == QVPopupItem::kKindText) {
        shown = text;
    }
    ShowValueKindStyle(iModel->GetValueKind());
    if (!shown.isEmpty()) ShowText(shown);
    return true;
}

bool QVEntry::HandleUrgencyPopupSelect(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iPopup || !iModel) return true;
    const NimbWString text = iPopup->GetEntryText(iPopup->GetValue());
    if (text.isEmpty()) return true;
    iModel->SetValueSpec(0, NimbWString(), NimbString());
    SetText(text);
    return true;
}

bool QVEntry::HandlePopupSelectSettings(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iPopup || !iModel) return true;
    const int32_t tag = iPopup->GetItemTag(iPopup->GetValue());
    QVEntryControl* definition = GetDefinition();
    const bool valid = definition && tag >= 0 && size_t(tag) < definition->GetPopupItems().size();
    const QVPopupItem item =
        valid ? definition->GetPopupItems()[size_t(tag)] : QVPopupItem(QVPopupItem::kKindEdit, {});
    const int32_t kind = item.GetKind();
    if (kind == QVPopupItem::kKindSeparator || kind == QVPopupItem::kKindEdit) {
        iModel->SetValueSpec(0, iModel->GetKindText(), iModel->GetAssetInfoKey());
        if (kind == QVPopupItem::kKindEdit)
            (void)NimbMessage::Send(this, iPopup, QVPopup::kCmdPopupEditor);
        return true;
    }
    const QVEntryValueSpec before = GetValueSpec();
    iModel->SetValueSpec(kind, item.GetText(), item.GetKey());
    const QVEntryValueSpec after = GetValueSpec();
    if (before.kind != after.kind || before.kindText != after.kindText ||
        before.assetInfoKey != after.assetInfoKey)
        SetModified(true);
    NimbWString shown;
    if (kind == QVPopupItem::kKindText)
        shown = item.GetText();
    else if (kind == QVPopupItem::kKindToday || kind == QVPopupItem::kKindTodayShort)
        shown = QVPopup::KindName(kind);
    else if (kind == QVPopupItem::kKindAssetInfo)
        shown = QVPopup::ItemText(item);
    ShowValueKindStyle(kind);
    if (!shown.isEmpty()) {
        if (kind == QVPopupItem::kKindText)
            SetText(shown);
        else
            ShowText(shown);
    }
    return true;
}

bool QVEntry::HandleApplyThesaurus(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iModel || IsProtected()) return true;
    // The term travels with the command as a typed payload.
    const NimbWString* term = message.GetPayload<NimbWString>();
    if (!term || term->isEmpty()) return true;
    iModel->ApplyThesaurus(*term);
    ShowModelValue();
    MoveCaretToEnd();
    return true;
}

bool QVEntry::HandleOpenThesaurus(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (NimbView* field = GetFirstFocusView(); field && GetWindow()) field->Focus();
    return true;
}

bool QVEntry::HandleInsertToday(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (!iModel) return true;
    if (iModel->GetDateFields() || iModel->GetTimeFields()) {
        iModel->InsertToday();
        ShowModelValue();
    } else {
        SetText(GetKindText(QVPopupItem::kKindTodayShort, NimbWString()));
    }
    iModel->SetValueSpec(QVPopupItem::kKindToday, iModel->GetKindText(), iModel->GetAssetInfoKey());
    if (!iEditor || IsSettingsMode()) ShowValueKindStyle(QVPopupItem::kKindToday);
    return true;
}

bool QVEntry::HandleOpenFile(NimbMessage& message) {
    const bool hasImage = iEditor && !IsSettingsMode() && iEditor->GetAsset();
    if (message.IsEnableQuery()) return hasImage;
    if (!hasImage) return false;
    // The editor opens the image once this command has run to its end.
    iEditor->AddPendingRequest();
    NimbMessage::Post(this, iEditor, kCmdOpenFile);
    return true;
}

bool QVEntry::HandleEditLarge(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVCaptionEdit::kModuleName, QVCaptionEdit::kModuleCode);
    auto* edit = module ? dynamic_cast<QVCaptionEdit*>(module.get()) : nullptr;
    if (!edit) return true;
    edit->SetEntry(this);
    edit->SetText(GetText());
    if (iTitle) edit->SetTitle(iTitle->GetText());
    if (edit->RunModal() == NimbWindow::kResultOK) SetText(edit->GetText());
    return true;
}

bool QVEntry::HandleFontChange(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    QVEntryControl* definition = GetDefinition();
    NimbView* view = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (!definition || !view) return false;
    // The field's font before the change stays the definition's default.
    RememberDefaultFont();
    // The chosen font travels with the command; the field takes it first.
    if (const NimbFont* chosen = message.GetPayload<NimbFont>()) view->SetFont(*chosen);
    auto font = std::make_unique<QVEntryControl::FieldFont>();
    font->font = view->GetFont();
    definition->SetTextEditFont(std::move(font));
    definition->WritePrefs();
    ApplyFonts();
    Refresh();
    return true;
}

bool QVEntry::ListCommand(NimbMessage& message, int32_t what) {
    if (message.IsEnableQuery()) return iEditor != nullptr;
    if (!iEditor || !iModel || !IsListField()) return true;
    QStringList list = iModel->GetValueList();
    if (what == 0)
        RemoveRedundantSpaces(list);
    else
        SortList(list, what > 0);
    const NimbWString joined = JoinListItems(list);
    if (joined != GetText()) SetText(joined);
    UpdateItemCount(iModel->GetValueList());
    return true;
}

bool QVEntry::HandleSortUp(NimbMessage& message) { return ListCommand(message, 1); }
bool QVEntry::HandleSortDown(NimbMessage& message) { return ListCommand(message, -1); }
bool QVEntry::HandleRemoveSpaces(NimbMessage& message) { return ListCommand(message, 0); }

bool QVEntry::HandleContextMenu(NimbMessage& message) {
    if (message.IsEnableQuery()) return iEditor != nullptr;
    NimbMenu** menu = message.GetPayload<NimbMenu*>();
    if (!menu || !*menu) return false;
    (*menu)->AppendItem(
        NimbLocalizer::Localize("$$$/QVEditor_RemoveRedundantSpaces=Remove redundant spaces"),
        kCmdRemoveSpaces, this);
    (*menu)->AppendItem(QStringLiteral("-"), 0, this);
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_SortDown=Sort decending"),
                        kCmdSortDown, this);
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_SortUp=Sort accending"), kCmdSortUp,
                        this);
    (*menu)->AppendItem(QStringLiteral("-"), 0, this);
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_OpenThesaurus=Open Thesaurus"),
                        kCmdOpenThesaurus, this);
    return true;
}

// ---------------------------------------------------------------- find, caret

bool QVEntry::SelectFindMatch(const QVFindRequest& request) {
    if (!iModel) return false;
    if (NimbView* field = GetFirstFocusView(); field && GetWindow()) field->Focus();
    if (request.occurrence < 0) return false;
    const bool found =
        iModel->SelectFindMatch(request.searchText, request.matchCase, request.wholeWord,
                                request.replacement, request.replace, request.occurrence);
    ShowModelValue();
    if (!found) return false;
    if (iTextField)
        iTextField->SetSelection(iModel->GetSelectionStart(), iModel->GetSelectionEnd());
    else
        SetTextViewSelection(iTextView, iModel->GetSelectionStart(), iModel->GetSelectionEnd());
    ScrollToEnd();
    return true;
}

void QVEntry::MoveCaretToEnd() {
    if (QLineEdit* edit = LineEditOf(iTextField)) edit->end(false);
    if (QPlainTextEdit* edit = PlainEditOf(iTextView)) edit->moveCursor(QTextCursor::End);
    ScrollToEnd();
}

void QVEntry::ScrollToEnd() {
    if (QPlainTextEdit* edit = PlainEditOf(iTextView))
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- printing

int32_t QVEntry::GetLineHeight(const NimbFont& font) const {
    const QFontMetrics metrics(font.ToQFont());
    return metrics.boundingRect(QStringLiteral("Hg")).height();
}

void QVEntry::CreatePrintTextView() {
    if (iPrintText) return;
    NimbView* anchor = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    NimbWString value = GetText();
    QRect frame = anchor ? anchor->GetFrame() : QRect();
    const bool dateField = iDateView && iDateView->GetSuperview() == this;
    if (dateField) {
        value = iDateView->GetDisplayText();
        frame = iDateView->GetFrame();
    }
    const int32_t lineHeight = iTitle ? GetLineHeight(iTitle->GetFont()) : kNoLineHeight;
    int32_t top = dateField ? -1 : 5;
    if (iFieldId == 1) top = 4;
    if (iFieldId == 17) top += 14;
    const int32_t height = lineHeight > 0
                               ? lineHeight * ((lineHeight / 2 + frame.height()) / lineHeight) - 3
                               : frame.height();
    auto text = MakeNimb<NimbStaticText>();
    text->SetFrame(QRect(frame.x(), top, frame.width(), std::max(lineHeight, height)));
    text->SetText(value);
    text->SetBackgroundColor(GetBackgroundColor());
    text->SetIdentifier(kIdentifierPrintText);
    if (iTitle) {
        NimbFont font = iTitle->GetFont();
        font.RemoveStyle(NimbFont::kStyleBold);
        text->SetFont(font);
    }
    if (auto* label = qobject_cast<QLabel*>(text->GetWidget()))
        label->setWordWrap(iFieldId == 1 || iFieldId == 17 || iFieldId == 19);
    iPrintText = text.get();
    AddSubview(NimbPtr<NimbView>(text.release()));
    for (NimbView* view : {static_cast<NimbView*>(iTextField), static_cast<NimbView*>(iTextView),
                           static_cast<NimbView*>(iDateView)})
        if (view) view->MoveTo(1000, 1000);
}

void QVEntry::FormatTitleForPrint() {
    if (!iTitle) return;
    iTitle->SetText(iTitle->GetText() + QLatin1Char(':'));
    iTitle->SetTextColor(Qt::black);
    NimbFont font = iTitle->GetFont();
    font.AddStyle(NimbFont::kStyleBold);
    iTitle->SetFont(font);
    const QRect frame = iTitle->GetFrame();
    iTitle->MoveTo(frame.x(), frame.y() - 2);
}

// ---------------------------------------------------------------- static helpers

NimbWString QVEntry::UrgencyText(int32_t index) { return QVEntryValue::UrgencyText(index); }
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

bool QVEntry::IsSettingsMode() const { return iEditor ? iEditor->IsSettingsMode() : iSettingsMode; }
