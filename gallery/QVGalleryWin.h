#pragma once
// The window of one gallery. It keeps its size in whole grid cells, turns
// keys into gallery navigation and file commands, forwards the gallery
// commands that reach it, switches the thumbnail size, closes on the
// application's close-all notification and lets its gallery go when closed.
// The path menu of its base asks the gallery with 'WPUS'.
//
// Object resource member after the popup window's:
//   iGallery  reference  the gallery module

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include "editor/QVPopupWindow.h"

class QVGallery;

class QVGalleryWin : public QVPopupWindow {
    NIMB_DECLARE_CLASS(QVGalleryWin)
public:
    static constexpr uint32_t kCmdSmall = FourCC("DS80");
    static constexpr uint32_t kCmdNormal = FourCC("D112");
    static constexpr uint32_t kCmdLarge = FourCC("D200");
    // Sent by no one here; nothing: remember the window's place.
    static constexpr uint32_t kMsgWindowMoved = FourCC("WPOS");

    QVGalleryWin();
    ~QVGalleryWin() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool HandleKeyDown(int32_t key, uint32_t modifiers, const NimbWString& text) override;
    bool CanAcceptDrag(const NimbDragItem& item) override;
    // Snaps to whole cells unless maximized or printing.
    void SetSize(int32_t width, int32_t height) override;
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;
    void Close() override;
    void ReadPrefs() override;
    void WritePrefs() override;

    virtual bool MsgCut(bool query);
    virtual bool MsgClear(bool query);
    virtual bool MsgSelectAll(bool query);
    virtual bool MsgPrint(bool query);

    // The sort commands go to the gallery; their enable query ticks the current order.
    virtual bool HandleSortCommand(NimbMessage& message);
    // 'DS80' small, 'D200' large, 'D112' and anything else normal.
    virtual bool HandleSizeCommand(NimbMessage& message);
    virtual bool GetFitToGrid() const { return iFitToGrid; }
    virtual void SetFitToGrid(bool fit) { iFitToGrid = fit; }
    virtual bool IsZoomed() const { return iZoomed; }
    virtual void SetCloseDeletesGallery(bool deletes) { iCloseDeletesGallery = deletes; }
    virtual void Reserved() {}
    // Closes the window unless the message only asks.
    virtual bool CloseOnCommand(NimbMessage& message);
    // Nothing in this program draws through it; kept for the window's layout.
    virtual void DrawBuffered() {}

    QVGallery* GetGallery() const { return iGallery; }
    void SetGallery(QVGallery* gallery) { iGallery = gallery; }
    bool IsSizing() const { return iSizing; }
    QSizeF GetLastSize() const { return iLastSize; }

protected:
    // The window position message: re-lays out a window that came up
    // collapsed to its title bar.
    virtual bool HandleWindowMoved();
    // The frame changed by the user or the window manager (the resize event):
    // the gallery lays its cells out again once the event is over.
    virtual void FrameChanged(QSize& proposed);
    // Control+Down: the one selected folder opens (in this gallery when
    // inPlace and no other gallery shows it); anything else opens as Return.
    void OpenSelectedFolder(bool inPlace);

    QVGallery* iGallery = nullptr;  // the module owns the window, not the reverse
    bool iSizing = false;
    QSizeF iLastSize;
    bool iMaximized = false;
    bool iFitToGrid = true;
    bool iCloseDeletesGallery = true;
    bool iZoomed = false;
    QPointer<QObject> iKeyFilter;  // a child of the window's widget
};
