#pragma once
// The browser of the thesaurus entries: a tree view over the entries below a
// root, whose selection is the list of child indices from the root (empty:
// the root). It tells its target (the module) what the user does:
//   'BVmc'  the selection changed
//   'BVdc'  an entry was double-clicked
//   'ItRe'  an entry was renamed in place (GetEditedTitle holds the text)
//   'ItDe'  the delete key on an entry
//   'BgCm'  the context menu was asked for
// The target decides; the view changes no entry itself.
//
// The view does not own the root; whoever replaces or frees the tree calls
// SetRoot first (null: nothing shown). After changes to the tree, Reload.

#include <QFont>
#include <vector>

#include "nimb/gui/NimbView.h"

class NimbMessageHandler;
class QVThesaurusObj;
class QTreeView;

class QVBrowserView : public NimbView {
    NIMB_DECLARE_CLASS(QVBrowserView)
public:
    static constexpr uint32_t kMsgSelectionChanged = FourCC("BVmc");
    static constexpr uint32_t kMsgDoubleClick = FourCC("BVdc");
    static constexpr uint32_t kMsgRename = FourCC("ItRe");
    static constexpr uint32_t kMsgDelete = FourCC("ItDe");
    static constexpr uint32_t kMsgContextMenu = FourCC("BgCm");

    QVBrowserView();
    ~QVBrowserView() override;
    void FreeMembers() override;

    void SetRoot(QVThesaurusObj* root);
    QVThesaurusObj* GetRoot() const { return iRoot; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    // Rebuilds the rows from the tree (the selection path stays when it still leads somewhere).
    void Reload();

    std::vector<int> GetSelection() const;
    // Selects and reveals the entry at the path; an empty path clears the selection.
    void SetSelection(const std::vector<int>& path);
    const NimbWString& GetEditedTitle() const { return iEditedTitle; }
    void SetRenameAllowed(bool allowed);

    // The fonts of the rows: disabled entries show in the italic form of the normal font.
    QFont GetNormalFont() const;
    QFont GetDisabledFont() const;

    QTreeView* GetTreeView();
    // For the model: a change the user made in a row.
    void NoteRenamed(QVThesaurusObj* entry, const NimbWString& title);

protected:
    QWidget* MakeWidget() override;

private:
    void Notify(uint32_t code);

    QVThesaurusObj* iRoot = nullptr;        // not owned
    NimbMessageHandler* iTarget = nullptr;  // not owned
    NimbWString iEditedTitle;
    bool iQuiet = false;  // selection set by the program: not reported
};
