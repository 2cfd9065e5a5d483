#pragma once
// A view that groups subviews, drawn with a frame when it has one.
//
// Object resource member after the view's: iFramed (bool, may be left out).

#include "nimb/gui/NimbView.h"

class NimbBoxView : public NimbView {
    NIMB_DECLARE_CLASS(NimbBoxView)
public:
    NimbBoxView();
    ~NimbBoxView() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void Draw(QPainter& painter, const QRect& area) override;

    bool IsFramed() const { return iFramed; }
    void SetFramed(bool framed);

private:
    bool iFramed = false;
};
