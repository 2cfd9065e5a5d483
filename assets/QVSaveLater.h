#pragma once
// The outcome of a save that a batch's group commit will give later (see
// QVSaveBatch): the file is written, its rename waits for the group. The
// levels of the save road that act on the outcome (the supplier noting what
// was saved, the command telling the user, the run counting it) each add
// what they do, in the road's order, from the writer upwards; all of it
// happens once the rename and the folder's flush are done. Held by every
// level's copy of the outcome; settled once.

#include <functional>
#include <vector>

#include "assets/QVSaveOutcome.h"

class QVSaveLater {
public:
    QVSaveLater() = default;
    QVSaveLater(const QVSaveLater&) = delete;
    QVSaveLater& operator=(const QVSaveLater&) = delete;

    // What the save knew when its write returned (the texts cut, ...).
    void KnownSoFar(QVSaveOutcome first);
    // Called, after the levels that asked before it, with the outcome,
    // which it may amend for the levels after it. At once when settled.
    void Then(std::function<void(QVSaveOutcome&)> then);
    // The commit's outcome: joined to what the save knew first, it goes to
    // each level in turn.
    void Settle(QVSaveOutcome last);

    bool IsSettled() const { return iSettled; }
    const QVSaveOutcome& GetOutcome() const { return iOutcome; }

private:
    QVSaveOutcome iOutcome;
    std::vector<std::function<void(QVSaveOutcome&)>> iThen;
    bool iSettled = false;
};
