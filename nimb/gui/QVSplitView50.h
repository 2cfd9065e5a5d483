#pragma once
// A view that keeps its two subviews at half of its size each, side by side
// or one above the other (whichever way the resource placed them).

#include "nimb/gui/NimbView.h"

class QVSplitView50 : public NimbView {
    NIMB_DECLARE_CLASS(QVSplitView50)
public:
    QVSplitView50();
    ~QVSplitView50() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;

    // Sets both subviews' frames for a size; an odd extent leaves its extra
    // unit between them.
    void LayOut(const QSize& size);
    bool IsVertical() const { return iVertical; }
    NimbView* GetFirst() const { return iFirst; }
    NimbView* GetSecond() const { return iSecond; }

private:
    bool iVertical = false;
    NimbView* iFirst = nullptr;   // the top or left subview; not owned
    NimbView* iSecond = nullptr;  // not owned
};
