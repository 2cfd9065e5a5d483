#pragma once
// Two subviews side by side or one above the other (whichever way the
// resource placed them) with a handle between them that the user drags. The
// first subview takes a share of the room (half at first); the share stays
// when the view changes size, and its owner stores and restores it.
//
// The widget is a QSplitter: the subviews' widgets are its panes, so their
// extent along the split is the splitter's to set, never their own frames'.

#include "nimb/gui/NimbView.h"

class QSplitter;

class QVSplitView50 : public NimbView {
    NIMB_DECLARE_CLASS(QVSplitView50)
public:
    // The handle between the panes, in pixels.
    static constexpr int32_t kHandleWidth = 5;

    QVSplitView50();
    ~QVSplitView50() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;

    // Sizes the view and gives each pane its share of the room left beside
    // the handle; an odd room gives its extra unit to the second pane.
    void LayOut(const QSize& size);
    bool IsVertical() const { return iVertical; }
    NimbView* GetFirst() const { return iFirst; }
    NimbView* GetSecond() const { return iSecond; }
    // The first pane's share of the room, 0..1, as last set or dragged.
    float GetPercent() const { return iPercent; }
    // Kept within 0.05..0.95, so that neither pane vanishes.
    void SetPercent(float percent);
    QSplitter* GetSplitter();

protected:
    QWidget* MakeWidget() override;

private:
    void TakeDraggedShare();

    bool iVertical = false;
    float iPercent = 0.5f;
    NimbView* iFirst = nullptr;   // the top or left subview; not owned
    NimbView* iSecond = nullptr;  // not owned
};
