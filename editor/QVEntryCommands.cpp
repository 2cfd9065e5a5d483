#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVApplyTextSource.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorStatusLine.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupItem.h"
#include "editor/QVTimeView.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"

namespace {

QLineEdit* LineEditOf(QVHashTextField* field) {
    return field ? qobject_cast<QLineEdit*>(field->GetWidget()) : nullptr;
}

QPlainTextEdit* PlainEditOf(NimbTextView* view) {
    return view ? qobject_cast<QPlainTextEdit*>(view->GetWidget()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- commands

bool QVEntry::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdEditLarge:
            return HandleEditLarge(message);
        case kCmdFieldExit:
            return HandleFieldExit(message);
        case QVEditor::kMsgOpenFileQueued:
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
    iTextView->GetSelection(start, end);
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
    // Told where the user looks, without a box to dismiss.
    if (!result.limitNote.isEmpty() && iEditor)
        QVEditorStatusLine::Show(iEditor->GetEditorWindow(), result.limitNote);
    if (result.text != typed) {
        iShowingValue = true;
        if (iTextField && iTextField->GetText() == typed) {
            iTextField->SetText(result.text);
            iTextField->SetSelection(result.selStart, result.selEnd);
        } else if (iTextView) {
            iTextView->SetText(result.text);
            iTextView->SetSelection(result.selStart, result.selEnd);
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
    // The command carries its source; the text is asked with this field's separator.
    const NimbWString term = QVApplyTextSource::TextFrom(message, iModel->GetListSeparator());
    if (term.isEmpty()) return true;
    if (!iModel->ApplyThesaurus(term)) {
        NimbSystem::Beep();
        // Why, where the user looks: a beep alone says nothing of the limit.
        if (iEditor)
            QVEditorStatusLine::Show(iEditor->GetEditorWindow(), iModel->ThesaurusRefusal(term));
        return true;
    }
    ShowModelValue();
    MoveCaretToEnd();
    return true;
}

bool QVEntry::HandleOpenThesaurus(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (NimbView* field = GetFirstFocusView(); field && GetWindow()) field->Focus();
    // The application knows the thesaurus and shows its window.
    if (NimbApplication* app = NimbApplication::GetApplication()) (void)app->HandleMessage(message);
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
    NimbMessage::Post(this, iEditor, QVEditor::kMsgOpenFileQueued);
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
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_SortDown=Sort descending"),
                        kCmdSortDown, this);
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_SortUp=Sort ascending"), kCmdSortUp,
                        this);
    (*menu)->AppendItem(QStringLiteral("-"), 0, this);
    (*menu)->AppendItem(NimbLocalizer::Localize("$$$/QVEditor_OpenThesaurus=Open Thesaurus"),
                        kCmdOpenThesaurus, this);
    return true;
}

// ---------------------------------------------------------------- find, caret

QVFindResult QVEntry::SelectFindMatch(const QVFindRequest& request) {
    if (!iModel) return {};
    if (NimbView* field = GetFirstFocusView(); field && GetWindow()) field->Focus();
    const QVFindResult result = iModel->SelectFindMatch(request);
    ShowModelValue();
    if (!result.found) return result;
    // Told where the user looks, as a cut of typed text is.
    if (!result.limitNote.isEmpty() && iEditor)
        QVEditorStatusLine::Show(iEditor->GetEditorWindow(), result.limitNote);
    if (iTextField)
        iTextField->SetSelection(iModel->GetSelectionStart(), iModel->GetSelectionEnd());
    else if (iTextView)
        iTextView->SetSelection(iModel->GetSelectionStart(), iModel->GetSelectionEnd());
    ScrollToEnd();
    return result;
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
