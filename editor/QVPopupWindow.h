#pragma once
// The window base of the editor, preview and gallery windows: a menu with the
// path of what the window shows (the file and each folder above it, or the
// selected files); choosing an entry opens it. The window manager owns the
// title bar, so the menu comes from a path button at the window's top right,
// on a click or a right-click.
//
// Object resource member after the window's:
//   iPopupHandler  reference  the handler that fills the targets on 'WPUS'
//                             (the gallery or the editor); null allowed

#include <vector>

#include "nimb/gui/NimbWindow.h"

class NimbButton;
class NimbFile;
class NimbList;
class NimbMenu;
class QVAssetHandler;
class QVPopupTarget;

class QVPopupWindow : public NimbWindow {
    NIMB_DECLARE_CLASS(QVPopupWindow)
public:
    // Sent by the popup window to its handler; nothing: fill the target list.
    static constexpr uint32_t kMsgFillTargets = FourCC("WPUS");
    // Sent by no one here; answered with the window's path answer.
    static constexpr uint32_t kMsgPathQuery = FourCC("PATH");
    static constexpr uint32_t kCmdPathButton = FourCC("WPbt");
    static constexpr int32_t kPathButtonWidth = 28;
    static constexpr int32_t kPathButtonHeight = 22;

    QVPopupWindow();
    ~QVPopupWindow() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Targets from the root down to the file (a copy of it; the caller keeps its own).
    virtual void SetTargetsFromFile(const NimbFile& file);
    // One target per asset that has a file, the last asset first.
    virtual void SetTargetsFromSelection(const QVAssetHandler& assets);
    // Asks the handler for the targets and shows their menu at a point on the screen.
    virtual void ShowPathPopup(const QPoint& globalPosition);
    virtual void OpenTarget(int32_t index);
    virtual void ClearTargets();
    virtual void FillPopupMenu(NimbMenu& menu);
    virtual void SetChosenTarget(const QVPopupTarget* target);
    virtual void UpdateTargets(int32_t /*unused*/) {}

    void SetPopupHandler(NimbMessageHandler* handler) { iPopupHandler = handler; }
    int32_t CountTargets() const { return int32_t(iTargets.size()); }
    QVPopupTarget* GetTarget(int32_t index) const;
    int32_t GetChosenIndex() const { return iChosenIndex; }
    NimbButton* GetPathButton() const { return iPathButton; }

private:
    void AddTarget(NimbPtr<NimbFile> file);

    NimbMessageHandler* iPopupHandler = nullptr;  // not owned
    int32_t iChosenIndex = -1;
    std::vector<QVPopupTarget*> iTargets;  // owned; front is the menu's first entry
    bool iPathAnswer = false;
    NimbButton* iPathButton = nullptr;  // a subview
};
