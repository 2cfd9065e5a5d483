#pragma once
// A progress bar showing a fraction from 0 to 1.

#include "nimb/gui/NimbView.h"

class NimbProgressBar : public NimbView {
    NIMB_DECLARE_CLASS(NimbProgressBar)
public:
    // Steps the bar resolves.
    static constexpr int32_t kSteps = 10000;

    NimbProgressBar();
    ~NimbProgressBar() override;

    // Values outside 0..1 are held at the nearest end; a value that is not a
    // number counts as 0.
    void SetFraction(double fraction);
    double GetFraction();

protected:
    QWidget* MakeWidget() override;
};
