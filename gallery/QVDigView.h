#pragma once
// The overlay of the alternative title layout: sits under a cell's picture and
// hands presses and cursor queries to the title line under the point.

#include "nimb/gui/NimbView.h"

class QVDiaView;

class QVDigView : public NimbView {
    NIMB_DECLARE_CLASS(QVDigView)
public:
    QVDigView();
    ~QVDigView() override;

    bool HandleMessage(NimbMessage& message) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;
    QCursor GetCursorAt(const QPoint& point) override;

    virtual void SetTarget(QVDiaView* cell) { iTarget = cell; }
    virtual QVDiaView* GetTarget() const { return iTarget; }
    // Two marks kept for the cell; nothing reads them.
    virtual void SetFlagA(bool on) { iFlagA = on; }
    virtual void SetFlagB(bool on) { iFlagB = on; }

private:
    // The subview whose vertical extent holds the point, or null.
    NimbView* LineAt(const QPoint& point) const;

    QVDiaView* iTarget = nullptr;
    bool iFlagA = false;
    bool iFlagB = false;
};
