#include "assets/QVSaveLater.h"

#include <utility>

void QVSaveLater::KnownSoFar(QVSaveOutcome first) {
    if (iSettled) {
        first.cutFields.append(iOutcome.cutFields);
        iOutcome.cutFields = std::move(first.cutFields);
        return;
    }
    iOutcome = std::move(first);
    iOutcome.later.reset();
}

void QVSaveLater::Then(std::function<void(QVSaveOutcome&)> then) {
    if (iSettled)
        then(iOutcome);
    else
        iThen.push_back(std::move(then));
}

void QVSaveLater::Settle(QVSaveOutcome last) {
    if (iSettled) return;
    iSettled = true;
    // The texts were cut before the write, whatever the commit came to.
    QStringList cut = std::move(iOutcome.cutFields);
    cut.append(last.cutFields);
    iOutcome = std::move(last);
    iOutcome.cutFields = std::move(cut);
    iOutcome.later.reset();
    // Taken first: a level may drop the last other hold of this object.
    std::vector<std::function<void(QVSaveOutcome&)>> then;
    then.swap(iThen);
    for (const auto& one : then) one(iOutcome);
}
