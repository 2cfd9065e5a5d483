#pragma once
// Two subviews side by side or one above the other (whichever way the
// resource placed them) with a handle between them that the user drags. The
// first subview takes a share of the room beside the handle (half at first);
// the share stays when the view changes size, and its owner stores and
// restores it.
//
// The view places both subviews itself, through their frames, so their own
// subviews follow them as for any other frame change.

#include "nimb/gui/NimbView.h"

class QWidget;

class QVSplitView50 : public NimbView {
    NIMB_DECLARE_CLASS(QVSplitView50)
public:
    // The handle between the subviews, in pixels.
    static constexpr int32_t kHandleWidth = 5;

    QVSplitView50();
    ~QVSplitView50() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;

    // Gives each subview its share of the room left beside the handle for a
    // size; an odd room gives its extra unit to the second subview. A hidden
    // subview leaves all the room to the other, and no handle.
    void LayOut(const QSize& size);
    bool IsVertical() const { return iVertical; }
    NimbView* GetFirst() const { return iFirst; }
    NimbView* GetSecond() const { return iSecond; }
    // The first subview's share of the room, 0..1, as last set or dragged.
    float GetPercent() const { return iPercent; }
    // Kept within 0.05..0.95, so that neither subview vanishes.
    void SetPercent(float percent);
    // The handle the user drags (a child of the view's widget); null before FinishCreate.
    QWidget* GetHandle() const;
    // The handle was dragged to put the first subview's far edge at `edge`.
    void DragHandleTo(int32_t edge);

private:
    bool iVertical = false;
    float iPercent = 0.5f;
    NimbView* iFirst = nullptr;   // the top or left subview; not owned
    NimbView* iSecond = nullptr;  // not owned
    QWidget* iHandle = nullptr;   // a child of the widget, which deletes it
};
