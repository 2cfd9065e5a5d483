/*
 * Positions the popup menu of an entry field and picks the menu it offers. The update requests are
 * thin calls with fixed flags into one layout routine, which works out a target in the entry's own
 * coordinates, fills and enables the popup, and moves it last. The target follows the button if
 * there is one, otherwise the text field, the text view or a frame given by the caller.
 */
#include "editor/QVCaptionEdit.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "editor/QVTimeView.h"
#include "nimb/gui/NimbTextView.h"

// ---------------------------------------------------------------- popup layout

bool QVEntry::UpdatePopupStandalone() {
    // The definition's show-popup flag is ignored here, and the result is true even when field 11
    // is skipped.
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
    // A target left at this value parks the popup outside the view; that is how a switched-off
    // popup disappears, without a change to its visibility.
    QPoint target(-100, -100);
    QRect buttonFrame;
    const bool hasButtonFrame = GetButtonFrame(buttonFrame);
    // The flag counts only inside an editor; elsewhere the popup stays in view whatever the
    // definition says.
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
            // Low references get a centred popup: y 10, height 20 and a popup 26 high give 10 +
            // (20 - 26) / 2 = 7. Beside a taller text view it stays level with the top edge.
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
        // A popup that would run past the bottom goes right of the button. If that is too wide,
        // the button moves left and the popup takes its old place: button x 180, both 16 wide,
        // entry 200 wide gives x 200, so the button goes to 160 and the popup to 180.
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
