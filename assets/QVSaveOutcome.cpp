/*
 * Builds the outcome of a failed save, adding words when neither the caller nor the code gives
 * any.
 */
#include "assets/QVSaveOutcome.h"

#include "assets/QVSaveReason.h"

QVSaveOutcome QVSaveOutcome::Failed(NimbErr err, NimbWString why) {
    QVSaveOutcome outcome;
    outcome.code = err;
    if (why.isEmpty() && !QVSaveReason::IsToldByCode(err))
        why = QVSaveReason::Refusal(err, nullptr);
    outcome.reason = std::move(why);
    return outcome;
}
