#pragma once
// A view that shows a larger area, its content, through its own frame, with
// scroll bars. Subviews lie in the content and are placed in the content's
// coordinates; the owner sets the content's size. The content does not
// follow the view's size by itself.
//
// Object resource members: the view's only.

#include <QPointer>
#include <QSize>

#include "nimb/gui/NimbView.h"

class QScrollArea;

class NimbScrollView : public NimbView {
    NIMB_DECLARE_CLASS(NimbScrollView)
public:
    enum class Bars {
        kAsNeeded,  // a bar shows when the content is larger than the frame
        kOff,       // never a bar: the content is seen as far as the frame reaches
    };

    NimbScrollView();
    ~NimbScrollView() override;

    // The area the content is seen through while no scroll bar shows.
    QSize GetVisibleSize();
    QSize GetContentSize();
    void SetContentSize(const QSize& size);
    void SetScrollBars(Bars horizontal, Bars vertical);

protected:
    QWidget* MakeWidget() override;
    QWidget* GetContainerWidget() override;

private:
    QScrollArea* GetArea();

    QPointer<QWidget> iContent;  // the scroll area owns it
};
