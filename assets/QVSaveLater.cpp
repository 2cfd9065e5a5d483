#include "assets/QVSaveLater.h"

#include <utility>

void QVSaveLater::KnownSoFar(QVSaveOutcome first) {
    if (iSettled) {
        first.cutFields.append(iOutcome.cutFields);
        iOutcome.cutFields = std::move(first.cutFields);
        if (iOutcome.Saved()) {
            first.notes.append(iOutcome.notes);
            iOutcome.notes = std::move(first.notes);
        }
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
    // What the save could not carry over holds once the commit took it.
    QStringList notes = std::move(iOutcome.notes);
    notes.append(last.notes);
    iOutcome = std::move(last);
    iOutcome.cutFields = std::move(cut);
    if (iOutcome.Saved()) iOutcome.notes = std::move(notes);
    iOutcome.later.reset();
    // Taken first: a level may drop the last other hold of this object.
    std::vector<std::function<void(QVSaveOutcome&)>> then;
    then.swap(iThen);
    for (const auto& one : then) one(iOutcome);
}
