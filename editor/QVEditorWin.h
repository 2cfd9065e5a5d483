#pragma once
// The window of a caption editor. It forwards the editor's commands from the
// toolbar and the menus to its editor, asks "Save First?" before a close that
// would lose edits, builds the editor's context menu and takes part in the
// application's close-all. Escape closes it (asking first, as a close does).
// The mask scrolls when the window is smaller than the mask, and a new
// window is no larger than the screen (nor than a small laptop's screen).
//
// Object resource members after the popup window's:
//   iFirsteHandler  reference  the view where typing starts (spelt so in the resources)
//   iEditor         reference  the editor the window belongs to

#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <vector>

#include "editor/QVPopupWindow.h"

class NimbMenu;
class NimbTabView;
class QWindow;
class QVEditor;

class QVEditorWin : public QVPopupWindow {
    NIMB_DECLARE_CLASS(QVEditorWin)
public:
    // Commands this window takes itself.
    // Broadcast by QVApp, sent by the editor manager; nothing: may the window close?
    static constexpr uint32_t kMsgCloseAll = FourCC("QVcc");
    // Sent by no one here; answered true: the window shows its context menu.
    static constexpr uint32_t kMsgContextMenu = FourCC("cMMS");
    // Sent by no one here; answered true and nothing done.
    static constexpr uint32_t kMsgContextMenuDone = FourCC("cMMT");
    // Sent by no one here; nothing: brings the window to the front.
    static constexpr uint32_t kMsgSelectWindow = FourCC("APfa");
    // Sent by Nimb's undo query; the window puts its editor's undo manager in the payload.
    static constexpr uint32_t kMsgUndoManager = FourCC("uMg6");

    QVEditorWin();
    ~QVEditorWin() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    NimbErr MsgSave() override;
    NimbErr MsgSaveAs() override;
    bool HandleMessage(NimbMessage& message) override;
    // Refuses (the window stays) when the user cancels the "Save First?"
    // question or the save after Yes fails.
    void Close() override;
    bool ClosesOnEscape() const override { return true; }
    // Before the window is first shown its content gets no usable resize
    // events, so the toolbar and the tabs follow a size change from here.
    void SetFrame(const QRect& frame) override;
    // The first showing also tells the editor (QVEditor::NoteWindowShown).
    void SetVisible(bool visible) override;
    // Whether the window has been shown at least once.
    bool WasShown() const { return iEverShown; }
    // The largest size a new editor window takes, so that it fits a
    // 1366x768 screen with its title bar and a desktop panel.
    static constexpr int32_t kDefaultMaxWidth = 1366;
    static constexpr int32_t kDefaultMaxHeight = 700;
    // The scroll area the mask lies in once the window has been shown; null before.
    QScrollArea* GetMaskScroller() const { return iMaskScroller; }
    // The path button stays at the top right corner.
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;

    // ---- own operations, in slot order ----
    virtual void ShowWindow();
    // True when nothing unsaved would be lost: no changes, the user chose
    // No, or the save after Yes succeeded.
    virtual bool CanClose();
    virtual QVEditor* GetEditor() const { return iEditor; }
    // 'QVcc': false when the user kept the window open.
    virtual bool HandleCloseAll(NimbMessage& message);
    // 'namC', 'fimo': the shown file (or a folder above it) was renamed or
    // moved; the editor follows it to its new path.
    virtual void FollowMovedFile(NimbMessage& message);
    // 'cMMS': appends the editor's items to the menu the message carries
    // (payload NimbMenu*).
    virtual bool HandleContextMenu(NimbMessage& message);

    // Fills a context menu as 'cMMS' does (for callers that have the menu in hand).
    void FillContextMenu(NimbMenu& menu);
    NimbView* GetFirstHandler() const { return iFirsteHandler; }
    bool GetNotifyManagerOnClose() const { return iNotifyManagerOnClose; }
    // The editor the window belongs to when it was not named by the resource.
    void SetEditor(QVEditor* editor) { iEditor = editor; }

private:
    // Whether the command is enabled for this window's editor.
    bool IsEnabledHere(uint32_t command);
    std::vector<NimbTabView*> FindTabViews() const;
    void ShowOnlyCurrentPages();
    // Tab pages are laid out only when chosen, with no size to follow from:
    // the views of a page that follow its size are fitted here.
    void RememberPageLayouts();
    void FitPages();
    void FollowWindowMoves();
    // The window was moved or sized by the user.
    void WindowMovedOrResized();
    // Puts the mask the editor took over into a scroll area filling its page.
    void ScrollTheMask();
    // A new window shrinks to what the screen (and kDefaultMax*) leaves.
    void FitOnScreen();

    NimbView* iFirsteHandler = nullptr;  // a subview, not owned
    QVEditor* iEditor = nullptr;         // the window's module, not owned
    bool iNotifyManagerOnClose = true;
    bool iListening = false;
    bool iEverShown = false;
    QPointer<QWindow> iFollowedHandle;
    QPointer<QScrollArea> iMaskScroller;
    struct FittedView {
        NimbView* page;       // a subview of the tab view
        NimbView* view;       // a subview of the page that follows its size
        QSize designedPage;   // the page's size in the resource
        QRect designedFrame;  // the view's frame in the resource
    };
    std::vector<FittedView> iFittedViews;
};
