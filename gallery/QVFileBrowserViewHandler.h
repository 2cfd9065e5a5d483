#pragma once
// The folder pane beside a gallery: a tree whose top row is the folder the
// gallery shows, with its subfolders below (opened on demand). Selecting a
// row tells the gallery ('selC'), which then shows that folder; the gallery
// asks the pane to follow the folder it shows.
//
// Object resource members after the handler's:
//   iFinderView  reference  the tree view
//   iTarget      reference  the gallery; receives 'selC' and 'isVi'

#include "nimb/NimbFile.h"
#include "nimb/gui/NimbFinderViewHandler.h"

class NimbFinderItem;
class NimbFinderView;

class QVFileBrowserViewHandler : public NimbFinderViewHandler {
    NIMB_DECLARE_CLASS(QVFileBrowserViewHandler)
public:
    static constexpr uint32_t kMsgSelectionChanged = FourCC("selC");
    static constexpr uint32_t kMsgIsVisible = FourCC("isVi");

    QVFileBrowserViewHandler();
    ~QVFileBrowserViewHandler() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;

    NimbWString GetRowText(NimbFinderView& view, NimbFinderItem& row) override;
    NimbWString GetRowName(NimbFinderView& view, NimbFinderItem& row) override;
    void SelectionChanged(NimbFinderView& view) override;
    void RequestRowChildren(NimbFinderView& view, NimbFinderItem& row) override;

    // Shows the folder as the top row (nothing when it is the one shown).
    virtual void SetCurrentFolderFile(const NimbFile& folder);
    virtual NimbWString GetCurrentFolder() const { return iCurrentFolder; }
    virtual int32_t GetSelectedCount() const;
    // Full path of the first selected row; empty when none.
    virtual NimbWString GetSelectedPath() const;
    // Asks the gallery whether the pane is shown ('isVi').
    virtual bool IsVisible();
    virtual void SetVisible(bool visible) { iVisible = visible; }

    NimbFinderView* GetFinderView() const { return iFinderView; }
    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    void SetFinderView(NimbFinderView* view);

private:
    void Rebuild();
    void AddFolderRows(NimbFinderItem& parent, const NimbWString& folder);

    NimbFinderView* iFinderView = nullptr;  // a view of the window
    NimbMessageHandler* iTarget = nullptr;  // the gallery
    NimbWString iCurrentFolder;
    bool iVisible = false;
    bool iRebuilding = false;
};
