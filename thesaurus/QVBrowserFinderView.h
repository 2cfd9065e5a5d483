#pragma once
// The list of one column of the column browser. While its updates are off
// (a column being refilled) it does not redraw, so a refill shows once,
// whole. Font changes sent to it go to its browser.
//
// Object resource members: those of NimbFinderView.

#include "nimb/gui/NimbFinderView.h"

class QVBrowserFinderView : public NimbFinderView {
    NIMB_DECLARE_CLASS(QVBrowserFinderView)
public:
    QVBrowserFinderView();
    ~QVBrowserFinderView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;

    void SetUpdates(bool updates);
    bool GetUpdates() const { return iUpdates; }

protected:
    QWidget* MakeWidget() override;

private:
    bool iUpdates = true;
};
