/*
 * Runs the preferences window as one modal session and cleans up after it. RunPreferences collects
 * the panels, connects list and window to this object and fills the list; selecting a row comes
 * back through SelectionChanged, which lends that panel's main view to the panel area. When the
 * window ends, settings are saved or reloaded, the borrowed view goes back to its panel and the
 * handler links are cut. At most one panel's view is on loan at a time, tracked by iShownPanel.
 */
#include "shell/QVPrefViewHandler.h"

#include <QDebug>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/KPPrefController.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVPrefViewHandler, NimbFinderViewHandler)

namespace {
// Lives outside the handler, so the choice outlasts the window and its module being freed and
// built again.
int32_t gLastShownOrder = -1;
}  // namespace

QVPrefViewHandler::QVPrefViewHandler() = default;
QVPrefViewHandler::~QVPrefViewHandler() = default;

int32_t QVPrefViewHandler::GetLastShownOrder() { return gLastShownOrder; }
void QVPrefViewHandler::SetLastShownOrder(int32_t order) { gLastShownOrder = order; }

NimbErr QVPrefViewHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbView>("iAllContainingView", iAllContainingView);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbView>("iPrefView", iPrefView);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbWindow>("iPrfeWindow", iPrfeWindow);
    return err;
}

void QVPrefViewHandler::FreeMembers() {
    // The views belong to the window, which the module may free first;
    // RunPreferences already let go of them.
    iShownPanel = nullptr;
    iFinderView = nullptr;
    iAllContainingView = nullptr;
    iPrefView = nullptr;
    iPrfeWindow = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

// Null for a row whose data is no panel; callers test for it.
KPPrefController* QVPrefViewHandler::PanelOf(NimbFinderItem& row) {
    return dynamic_cast<KPPrefController*>(row.GetData());
}

int32_t QVPrefViewHandler::RunPreferences() {
    // These pointers are held until the function returns, since the panels collected below are
    // plain pointers into the modules.
    std::vector<NimbPtr<NimbModule>> modules =
        NimbModule::GetByCode(KPPrefController::kPanelKind, -1);
    std::vector<KPPrefController*> panels;
    for (const NimbPtr<NimbModule>& module : modules)
        if (KPPrefController* panel = module->GetRootAs<KPPrefController>())
            panels.push_back(panel);

    // Must come before FillPanelList: sorting and selecting there rely on this object's
    // CompareRows and SelectionChanged.
    if (iFinderView) iFinderView->SetHandler(this);
    // The window's Default button reaches the handler after the window.
    if (iPrfeWindow) iPrfeWindow->SetNextHandler(this);
    FillPanelList(panels);

    // Without a window the result counts as a cancel, so the stored settings are reloaded.
    const int32_t result = iPrfeWindow ? iPrfeWindow->RunModal() : NimbWindow::kResultCancel;
    if (result == NimbWindow::kResultOK) {
        // Every panel applies before anything is written.
        for (KPPrefController* panel : panels) panel->ApplyControls();
        // Fills the store from the program's memory; the file is written only by Save below, and
        // only when the store has a path.
        QVPrefManager::SaveAll();
        // Confirmed settings go to disk now, not only at quit.
        NimbApplication* app = NimbApplication::GetApplication();
        NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
        // The user's OK is the command: a failed write is told here. The
        // settings stay in force for this run either way.
        if (store && !store->GetPath().isEmpty()) {
            const NimbErr err = store->Save();
            (void)ReportPreferencesNotSaved(err, store->GetPath());
        }
    } else {
        QVPrefManager::LoadAll();
    }

    // The panel gets its view back while the window is still there; otherwise the view would stay
    // in the panel area, owned by the window.
    HideShownPanel();
    ClearRows();
    // Whichever of window and handler goes first, neither calls the other after.
    if (iFinderView) iFinderView->SetHandler(nullptr);
    if (iPrfeWindow && iPrfeWindow->GetNextHandler() == this) iPrfeWindow->SetNextHandler(nullptr);
    return result;
}

void QVPrefViewHandler::FillPanelList(const std::vector<KPPrefController*>& panels) {
    if (!iFinderView) return;
    NimbFinderItem* root = iFinderView->MakeRoot();
    NimbFinderItem* pick = nullptr;
    int32_t pickOrder = 0;
    // Picks the row to select. With nothing shown yet, orders 3, 1, 2 pick the 1. With a
    // remembered order only an equal one matches, so if that panel is gone no row is selected.
    for (KPPrefController* panel : panels) {
        NimbFinderItem* row = CreateRow(*root, *panel);
        // Runs even when the row could not be made, because on OK every panel applies its
        // controls, listed or not.
        panel->UpdateControls();
        if (!row) continue;
        const int32_t order = panel->GetOrder();
        if (gLastShownOrder == -1) {
            if (!pick || order < pickOrder) pick = row, pickOrder = order;
        } else if (order == gLastShownOrder) {
            pick = row;  // the last one met wins
        }
    }
    iFinderView->SortRows();
    if (pick) iFinderView->SelectRow(pick);
    iFinderView->Refresh();
}

NimbFinderItem* QVPrefViewHandler::CreateRow(NimbFinderItem& parent, KPPrefController& panel) {
    auto row = MakeNimb<NimbFinderItem>();
    if (row->InitWithData(&panel, false) != kNoErr) return nullptr;
    return parent.AddChild(std::move(row));
}

// Undoes ShowPanel step by step, and only what still holds: the view is returned if it still sits
// in the panel area, and the panel's next handler is cleared if it still points there.
void QVPrefViewHandler::HideShownPanel() {
    if (!iShownPanel) return;
    NimbView* view = iShownPanel->GetMainView();
    if (iPrefView && view && view->GetSuperview() == iPrefView)
        iShownPanel->ReturnMainView(iPrefView->RemoveSubview(view));
    if (iShownPanel->GetNextHandler() == iPrefView) iShownPanel->SetNextHandler(nullptr);
    iShownPanel = nullptr;
}

void QVPrefViewHandler::ClearRows() {
    if (iFinderView && iFinderView->GetRoot()) iFinderView->GetRoot()->DeleteAllChildren();
}

// Swaps the panel area to another panel. Showing the current panel again does nothing, and null
// just empties the area. A panel without a view to give also leaves the area empty, with
// iShownPanel null.
void QVPrefViewHandler::ShowPanel(KPPrefController* panel) {
    if (!iPrefView || panel == iShownPanel) return;
    HideShownPanel();
    if (!panel) return;
    NimbPtr<NimbView> view = panel->TakeMainView();
    if (!view) return;
    // Kept before the move, which hands ownership to the panel area and leaves the smart pointer
    // empty.
    NimbView* shown = view.get();
    iPrefView->AddSubview(std::move(view));
    shown->MoveTo(0, 0);
    // Commands climb from the panel's controls to the panel, then on up the window.
    shown->SetNextHandler(panel);
    panel->SetNextHandler(iPrefView);
    iShownPanel = panel;
    iPrefView->Refresh();
}

bool QVPrefViewHandler::DefaultsOfSelected(NimbMessage& message) {
    if (!iFinderView) return false;
    const std::vector<NimbFinderItem*> selected = iFinderView->GetSelectedRows();
    if (selected.size() != 1) return false;
    KPPrefController* panel = PanelOf(*selected.front());
    return panel && panel->MsgDefaults(message);
}

bool QVPrefViewHandler::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == KPPrefController::kCmdDefaults) return DefaultsOfSelected(message);
    return NimbFinderViewHandler::HandleMessage(message);
}

NimbWString QVPrefViewHandler::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    KPPrefController* panel = PanelOf(row);
    return panel ? panel->GetTitle() : NimbWString();
}

// Column 0 is the title with the icon, if the panel has one, and column 1 the order number; other
// columns have no data.
bool QVPrefViewHandler::GetCellData(NimbFinderView&, NimbFinderItem& row, int32_t column,
                                    NimbWString& outText, QIcon& outIcon) {
    KPPrefController* panel = PanelOf(row);
    if (!panel) return false;
    if (column == 0) {
        outText = panel->GetTitle();
        if (NimbIcon* icon = panel->GetIcon()) outIcon = icon->GetIcon();
        return true;
    }
    if (column == 1) {
        outText = QString::number(panel->GetOrder());
        return true;
    }
    return false;
}

int32_t QVPrefViewHandler::CompareRows(NimbFinderView&, NimbFinderItem& a, NimbFinderItem& b) {
    KPPrefController* first = PanelOf(a);
    KPPrefController* second = PanelOf(b);
    if (!first || !second) return 0;
    return first->GetOrder() < second->GetOrder() ? -1 : 1;
}

// With no row or several rows selected, the panel on show stays and the remembered order does not
// change.
void QVPrefViewHandler::SelectionChanged(NimbFinderView& view) {
    const std::vector<NimbFinderItem*> selected = view.GetSelectedRows();
    if (selected.size() != 1) return;
    KPPrefController* panel = PanelOf(*selected.front());
    if (!panel) return;
    gLastShownOrder = panel->GetOrder();
    ShowPanel(panel);
}

// The list is a fixed menu of panels, so renaming, deleting, dragging and key handling are all
// refused.
bool QVPrefViewHandler::RenameRow(NimbFinderView&, NimbFinderItem&, const NimbWString&) {
    return false;
}
bool QVPrefViewHandler::CanDeleteRows(NimbFinderView&) { return false; }
bool QVPrefViewHandler::HandleViewKey(NimbFinderView&, int32_t, uint32_t) { return false; }
bool QVPrefViewHandler::CanDragRows(NimbFinderView&) { return false; }
