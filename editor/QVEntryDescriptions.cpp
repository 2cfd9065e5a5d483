/*
 * Connects an entry's controls and model with descriptions, the QVClipboard objects that hold a
 * value, a value kind and an insert mode per field. InsertFromDescription puts real values into
 * the entry, while LoadDescriptionSettings shows what a description holds, with kinds appearing by
 * name. Both finish by writing the kind into the model and showing the model's value again. The
 * rest covers the insert-mode control, the fixed default, and the text and font style in which a
 * value kind appears.
 */
#include <algorithm>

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
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupItem.h"
#include "editor/QVTimeView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"

// ---------------------------------------------------------------- descriptions

namespace {
// The insert-mode control's side: an icon one can hit.
constexpr int32_t kFlagControlSize = 18;
}  // namespace

QVEntryValueSpec QVEntry::GetValueSpec() const {
    QVEntryValueSpec spec;
    // An entry without a model answers with the spec's defaults.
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
    // Choosing the mode already set ends here, so it neither marks the entry modified nor rebuilds
    // the menu.
    if (!iModel || mode == iModel->GetInsertMode()) return;
    iModel->SetInsertMode(mode);
    // Only an entry with an editor reports the change as an edit; without one just the model and
    // the menu follow.
    if (iEditor) {
        SetModified(true);
        NotifyTextChanged();
    }
    if (iFlagControl) iFlagControl->PrepareMenu();
}

void QVEntry::StoreInsertMode(QVClipboard& description) {
    // The picture field is left out, so its description never receives an insert mode from here.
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
        // In settings mode or without an editor there is no image. Then no value is inserted, and
        // only the kind and key are recorded below.
        QVAsset* asset = iEditor && !IsSettingsMode() ? iEditor->GetAsset() : nullptr;
        const QVAssetMgr* assets = QVAssetMgr::GetInstance();
        const QVAssetInfoProvider* column =
            assets && !key.empty() ? assets->FindInfoColumnByKey(key) : nullptr;
        if (asset && column) {
            // The column's text travels in a temporary description with the same replace flag and
            // insert mode, so the model's usual insert rules, limits and undo apply to it.
            QVClipboard plain;
            plain.SetReplaceAll(description.IsReplaceAll());
            plain.SetInsertMode(iFieldId, description.GetInsertMode(iFieldId));
            plain.SetValueKind(iFieldId, QVPopupItem::kKindText);
            plain.SetText(iFieldId, column->GetTextForAsset(asset, description.GetText(iFieldId)));
            iModel->InsertFromDescription(plain);
        }
        // This has to follow the insert: the model has just taken over the kind and key of the
        // temporary description, and they are replaced here by the real ones.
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
    // A field the description does not hold is handled as kind 0 from here on, both for the font
    // style and for the stored spec.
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
                    // A column displayed as "Title" with the text "short" reads "Title short";
                    // without a text the column's name stands alone.
                    if (!kindText.isEmpty()) shown += QLatin1Char(' ') + kindText;
                }
            break;
        default:
            break;
    }
    // The earlier flag is put back rather than cleared, so a caller that had already suppressed
    // notifications keeps them suppressed.
    const bool suppress = iModel->IsSuppressNotify();
    iModel->SetSuppressNotify(true);
    iModel->SetInsertMode(description.GetInsertMode(iFieldId));
    iModel->SetSuppressNotify(suppress);
    ShowValueKindStyle(shownKind);
    // Date and time views have fields for digits, not for a kind's name, so the actual current
    // date or time goes in.
    if ((iDateView || iTimeView) && shownKind == QVPopupItem::kKindToday) {
        iModel->InsertToday();
        SetModified(true);
    } else if (shownKind == QVPopupItem::kKindText) {
        SetText(shown);
    } else {
        // A kind's name is shown, not taken as the value.
        ShowText(shown);
    }
    // Kind 0 is stored without a kind text, because the model's StoreToDescription takes the text
    // of that kind from GetText.
    iModel->SetValueSpec(shownKind, shownKind == 0 ? NimbWString() : kindText, key);
    ShowModelValue();
    if (iFlagControl) iFlagControl->PrepareMenu();
}

void QVEntry::ShowInsertModeControl() {
    if (iFieldId == kPictureFieldId) return;
    if (!iFlagControl) {
        // An entry that does not know its title yet takes the first static text among its subviews
        // that is not the character count.
        if (!iTitle)
            for (NimbView* view : GetSubviews())
                if (auto* text = dynamic_cast<NimbStaticText*>(view); text && text != iCount) {
                    iTitle = text;
                    break;
                }
        // At the entry's right edge, in the title's row, and large enough to
        // hit: after the title, whose label spans the entry, it was cut to a
        // sliver. The title gives way where it would run under the control.
        const int32_t left = std::max(2, GetFrame().width() - kFlagControlSize - 2);
        // For an entry 200 wide the control starts at 200 - 18 - 2 = 180, so a title reaching 178
        // or further is cut to end at 177. In a very narrow entry the control starts at 2.
        if (iTitle && iTitle->GetFrame().right() >= left - 2) {
            QRect title = iTitle->GetFrame();
            title.setRight(left - 3);
            iTitle->SetFrame(title);
        }
        auto control = MakeNimb<QVFlagControl>();
        // The member keeps a plain pointer; ownership passes to the entry's subviews at
        // AddSubview.
        iFlagControl = control.get();
        iFlagControl->InitWithEntry(this, QRect(left, 0, kFlagControlSize, kFlagControlSize));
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
    // The text is compared before and after, so the answer is true only when the default really
    // altered it, not merely because a default exists.
    const NimbWString before = GetText();
    InsertFromDescription(*standard);
    return GetText() != before;
}

// ---------------------------------------------------------------- value kinds

NimbWString QVEntry::GetKindText(int32_t kind, const NimbWString& text) {
    // Settings show a kind by its name; an entry in an editor gets the value the kind stands for
    // at this moment.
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
        // Kinds that need more than the clock or the given text, such as asset information, give
        // an empty text here.
        default:
            return {};
    }
}

NimbWString QVEntry::GetSettingsText(int32_t kind, const NimbWString& text) {
    // Asking for the settings text also restyles the controls, so this is not a mere query.
    ShowValueKindStyle(kind);
    return kind == QVPopupItem::kKindText ? text : QVPopup::KindName(kind);
}

void QVEntry::ShowValueKindStyle(int32_t kind) {
    auto styled = [kind](NimbView* view) {
        if (!view) return;
        NimbFont font = view->GetFont();
        // The style is removed as well as added, so an entry that returns to kind 0 loses its
        // earlier italics.
        if (kind != 0)
            font.AddStyle(NimbFont::kStyleItalic);
        else
            font.RemoveStyle(NimbFont::kStyleItalic);
        view->SetFont(font);
        view->Refresh();
    };
    styled(iTextField ? static_cast<NimbView*>(iTextField) : iTextView);
    // The date view spreads its value over three fields, so each one is styled.
    if (iDateView) {
        styled(iDateView->GetDayField());
        styled(iDateView->GetMonthField());
        styled(iDateView->GetYearField());
    }
}

void QVEntry::SetBackgroundColor(const QColor& colour) {
    // The colour goes to the plain text control; date and time views are not touched.
    NimbView* view = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (!view) return;
    view->SetBackgroundColor(colour);
    view->Refresh();
}

void QVEntry::RestoreFrame() {
    // Until a valid size has been remembered, the entry keeps its present one.
    if (iRememberedSize.isValid()) SetSize(iRememberedSize.width(), iRememberedSize.height());
}
