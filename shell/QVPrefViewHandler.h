#pragma once
// The preferences window's handler: lists the preference panels (every module
// of kind 'pref') by their order numbers, shows the chosen one in the panel
// area, and on OK applies every panel and saves all groups; any other ending
// reloads all groups, undoing what panels already changed.
//
// Object resource members, in this order (references into the same resource):
//   iFinderView         the list of panels
//   iAllContainingView  the view holding the list and the panel area
//   iPrefView           the panel area
//   iPrfeWindow         the preferences window

#include <vector>

#include "nimb/NimbModule.h"
#include "nimb/gui/NimbFinderViewHandler.h"

class KPPrefController;
class NimbFinderItem;
class NimbFinderView;
class NimbView;
class NimbWindow;

class QVPrefViewHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVPrefViewHandler)
public:
    QVPrefViewHandler();
    ~QVPrefViewHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    virtual NimbFinderView* GetFinderView() const { return iFinderView; }
    virtual NimbView* GetAllContainingView() const { return iAllContainingView; }
    virtual NimbView* GetPrefView() const { return iPrefView; }
    virtual NimbWindow* GetPrefWindow() const { return iPrfeWindow; }

    // Runs the window modally with every panel; answers the window's result.
    virtual int32_t RunPreferences();
    // One row per panel, each panel showing its stored values; selects the
    // panel shown last (or the one with the smallest order number).
    virtual void FillPanelList(const std::vector<KPPrefController*>& panels);
    virtual NimbFinderItem* CreateRow(NimbFinderItem& parent, KPPrefController& panel);
    virtual void ShowPanel(KPPrefController* panel);
    // The selected panel's 'defa'; not handled unless exactly one row is selected.
    virtual bool DefaultsOfSelected(NimbMessage& message);

    // The panel shown now; null when none.
    KPPrefController* GetShownPanel() const { return iShownPanel; }
    // The order number of the panel shown last in this run of the program
    // (-1: none yet); not stored in the preferences.
    static int32_t GetLastShownOrder();
    static void SetLastShownOrder(int32_t order);

    bool HandleMessage(NimbMessage& message) override;
    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    bool GetCellData(NimbFinderView& view, NimbFinderItem& row, int32_t column,
                     NimbWString& outText, QIcon& outIcon) override;
    int32_t CompareRows(NimbFinderView& view, NimbFinderItem& a, NimbFinderItem& b) override;
    void SelectionChanged(NimbFinderView& view) override;
    bool RenameRow(NimbFinderView& view, NimbFinderItem& row, const NimbWString& name) override;
    bool CanDeleteRows(NimbFinderView& view) override;
    bool HandleViewKey(NimbFinderView& view, int32_t key, uint32_t modifiers) override;
    bool CanDragRows(NimbFinderView& view) override;

private:
    static KPPrefController* PanelOf(NimbFinderItem& row);
    // Gives the shown panel its view back and empties the area.
    void HideShownPanel();
    void ClearRows();

    NimbFinderView* iFinderView = nullptr;   // in the window
    NimbView* iAllContainingView = nullptr;  // in the window
    NimbView* iPrefView = nullptr;           // in the window
    NimbWindow* iPrfeWindow = nullptr;       // a top-level object of the module
    KPPrefController* iShownPanel = nullptr;
};
