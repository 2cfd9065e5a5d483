#pragma once
// The grid view of a gallery: the view under the cells. It draws the rubber
// band that selects cells, takes presses that cells forward (with the anchor
// set at the press point), and is the drop target of its gallery: files and
// folders dragged from other galleries or the file browser are copied or moved
// into the shown folder.
//
// Drops are handled from a posted 'GVdd', after the drag has ended; at most
// one drop is pending at a time. Only local files reach a view (the drag item
// holds nothing else); a folder is never dropped into itself or into one of
// its own subfolders, and items already in the shown folder are left alone.
//
// Object resource member after the view's: iGallery (reference).

#include <QImage>
#include <QPoint>
#include <QRect>

#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbView.h"

class NimbFile;
class QVGallery;

class QVGalleryView : public NimbView {
    NIMB_DECLARE_CLASS(QVGalleryView)
public:
    // Posted by the view to itself after a drop; nothing: copy or move the drop.
    static constexpr uint32_t kMsgDoDrop = FourCC("GVdd");
    // Sent by no one here; nothing: redraw now.
    static constexpr uint32_t kMsgRefresh = FourCC("GVrf");
    // The band scrolls at most one row per this many double-click intervals.
    static constexpr double kScrollIntervals = 1.5;
    static constexpr int32_t kDropFrameWidth = 2;

    // What AskReplace decided for one item.
    enum class ReplaceAnswer { kGoOn, kSkip, kStop };
    // Answers of AskReplaceQuestion.
    enum class ReplaceQuestion { kYes, kNo, kCancel };

    QVGalleryView();
    ~QVGalleryView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool CanAcceptDrag(const NimbDragItem& item) override;
    // Posts the drop; answers true unless it is refused.
    bool ReceiveDrop(const NimbDragItem& item, const QPoint& point) override;
    // Posts a drop into the folder (a folder cell's), not the gallery's own.
    bool ReceiveDropInto(const NimbDragItem& item, const NimbWString& folder);
    void DragHover(bool over) override { DrawDropHighlight(over); }
    void Draw(QPainter& painter, const QRect& area) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;
    bool MouseDrag(const QPoint& point, uint32_t modifiers) override;
    bool MouseUp(const QPoint& point, uint32_t modifiers) override;
    // Base, then the gallery's delayed update.
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;

    virtual void SetGallery(QVGallery* gallery) { iGallery = gallery; }
    virtual QVGallery* GetGallery() const { return iGallery; }
    // Set by a cell that forwards a press: the band starts at that point.
    virtual void SetAnchor(bool set, const QPoint& point);
    virtual void Reserved() {}
    // Draws the view through an off-screen image; nothing calls it.
    virtual void DrawBuffered();
    virtual void ShowBand() { DrawBand(true); }
    virtual void HideBand() { DrawBand(false); }
    virtual void DrawBand(bool show);
    virtual QRect GetBandRect() const { return iBandRect; }
    virtual void SetBandRect(const QRect& rect) { iBandRect = rect; }
    virtual void TrackDragPoint(const QPoint&) {}
    // The gallery's copy or move mode from the copy key (Control).
    virtual void UpdateDropMode();
    // Copies or moves the items into the gallery's folder (or the folder
    // cell's the drop was posted for); a single folder dropped with Control
    // onto the grid is shown instead. Answers whether anything happened
    // without error.
    virtual bool DoDrop(const NimbDragItem& item);
    virtual void ShowDropHighlight() { DrawDropHighlight(true); }
    virtual void HideDropHighlight() { DrawDropHighlight(false); }
    virtual void DrawDropHighlight(bool show);
    // For an item about to go into the destination folder: whether a file of
    // its name is in the way, and what the user wants done about it.
    virtual ReplaceAnswer AskReplace(const NimbWString& itemPath, const NimbWString& destination);
    virtual ReplaceQuestion AskReplaceQuestion(const NimbWString& name);

    bool IsBandShown() const { return iBandShown; }
    bool IsDropHighlightShown() const { return iDropHighlight; }
    bool IsDropPending() const { return iDropPosted; }
    bool GetAnchor(QPoint& outPoint) const;

    // Whether an item may go into the destination: not a folder into itself
    // or its own subfolder, nor an item already lying in the destination.
    static bool MayDropInto(const NimbWString& itemPath, const NimbWString& destination);

private:
    void ScrollTowards(const QPoint& point, QPoint& inOutStart);

    QVGallery* iGallery = nullptr;  // the resource's; not owned
    QRect iBandRect;
    QPoint iAnchor;
    QPoint iBandStart;
    QImage iOffscreen;
    NimbDragItem iPendingDrop;
    NimbWString iPendingFolder;  // empty: the gallery's folder
    NimbWString iDropFolder;     // the folder of the drop being carried out
    uint32_t iLastScrollTick = 0;
    bool iBandShown = false;
    bool iAnchorSet = false;
    bool iTracking = false;
    bool iDropHighlight = false;
    bool iRefreshPosted = false;
    bool iDropPosted = false;
    bool iOpenFolderOnDrop = false;
    bool iDropCopies = false;
};
