/*
 * Maps a fraction onto the whole-number range of a QProgressBar, whose own value is the state that
 * GetFraction reads back.
 */
#include "nimb/gui/NimbProgressBar.h"

#include <QProgressBar>
#include <cmath>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbProgressBar, NimbView)

NimbProgressBar::NimbProgressBar() = default;
NimbProgressBar::~NimbProgressBar() { FreeMembersOnce(); }

QWidget* NimbProgressBar::MakeWidget() {
    auto* bar = new QProgressBar();
    bar->setRange(0, kSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

void NimbProgressBar::SetFraction(double fraction) {
    // NaN passes both comparisons below, so it is caught first. A fraction of 0.33333 is stored as
    // step 3333 and reads back as 0.3333.
    if (std::isnan(fraction)) fraction = 0;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    if (auto* bar = static_cast<QProgressBar*>(GetWidget()))
        bar->setValue(int(std::lround(fraction * kSteps)));
}

double NimbProgressBar::GetFraction() {
    auto* bar = static_cast<QProgressBar*>(GetWidget());
    return bar ? double(bar->value()) / kSteps : 0;
}
