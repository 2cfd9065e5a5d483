/*
 * Swaps the control in which an entry shows its value: a date view, a time view or the plain text
 * control, as the filter of the entry's model asks. UpdateFilterViews creates a special view when
 * its filter first needs one, keeps the pointer, and from then on moves that view in and out of
 * the entry. New views are taken out of a loaded module and placed over the text control before
 * they are attached. CancelPendingCheck works on the same two kept views.
 */
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboardMgr.h"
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
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbTextView.h"
#include "shell/QVAppGlobals.h"

// ---------------------------------------------------------------- date and time views

bool QVEntry::UpdateFilterViews() {
    // Without a model the filter counts as 0, which leads to the plain text control.
    const int32_t filter = iModel ? iModel->GetFilter() : 0;
    bool changed = false;
    auto detach = [this, &changed](NimbView* view) {
        // A view that is not in this entry is skipped, so calling again with the same filter moves
        // nothing and reports no change.
        if (view && view->GetSuperview() == this) {
            (void)RemoveSubview(view).release();
            changed = true;
        }
    };
    auto attach = [this, &changed](NimbView* view) {
        if (view && view->GetSuperview() != this) {
            // The view leaves its old parent before AddSubview takes it over, so two parents never
            // hold it at once.
            if (NimbView* parent = view->GetSuperview())
                (void)parent->RemoveSubview(view).release();
            AddSubview(NimbPtr<NimbView>(view));
            changed = true;
        }
    };
    if (filter == QVEntryControl::kFilterDate) {
        // If creation fails the pointer stays null, the control on show is left in place, and the
        // next call tries again.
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
        // The text field goes before the text view when the entry has both.
        if (iTextField)
            attach(iTextField);
        else
            attach(iTextView);
    }
    return changed;
}

bool QVEntry::CancelPendingCheck() {
    bool cancelled = false;
    // A detached view is kept, so both may exist whatever the filter is now; both are asked.
    for (QVFieldsView* view :
         {static_cast<QVFieldsView*>(iDateView), static_cast<QVFieldsView*>(iTimeView)}) {
        if (!view || !view->IsCheckPending()) continue;
        view->CancelCheck();
        cancelled = true;
    }
    return cancelled;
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
    // The small module serves other size codes and also steps in when the wide one could not be
    // created.
    if (!module) module = NimbModule::Create(smallName, smallCode);
    if (!module) return nullptr;
    ViewT* view = nullptr;
    NimbView* container = nullptr;
    // Where the module's root is the view itself, it is taken from the module, which goes away at
    // the end of this function.
    if (auto* root = dynamic_cast<ViewT*>(module->GetRootObject())) {
        view = root;
        (void)module->TakeObject(root).release();
        return view;
    }
    auto* rootView = dynamic_cast<NimbView*>(module->GetRootObject());
    if (!rootView) return nullptr;
    // Otherwise the view is looked for among the root's direct subviews, and the first match wins.
    for (NimbView* sub : rootView->GetSubviews())
        if ((view = dynamic_cast<ViewT*>(sub))) {
            container = rootView;
            break;
        }
    if (!view) return nullptr;
    // The extra view may hang elsewhere in the module's window, so it moves over to the view
    // before that window goes.
    NimbView* extra = view->GetExtraView();
    if (extra && extra->GetSuperview())
        view->AdoptExtraView(extra->GetSuperview()->RemoveSubview(extra));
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
    // An anchor at (10, 30) puts the view at (8, 28); one at (1, 0) gives (0, 0), since neither
    // coordinate may go below zero.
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
