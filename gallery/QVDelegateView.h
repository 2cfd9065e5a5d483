#pragma once
// A stand-in view: draws its target into its own rectangle and passes presses
// that fall within the target's vertical extent on to it.
//
// Object resource member after the view's: iTarget (reference, may be null).

#include "nimb/gui/NimbView.h"

class QVDelegateView : public NimbView {
    NIMB_DECLARE_CLASS(QVDelegateView)
public:
    QVDelegateView();
    ~QVDelegateView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;
    void Draw(QPainter& painter, const QRect& area) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;

    // The target stays its owner's.
    virtual void SetTarget(NimbView* target) { iTarget = target; }
    virtual NimbView* GetTarget() const { return iTarget; }

private:
    NimbView* iTarget = nullptr;
};
