/*
 * Keeps the live recorders as a stack linked through iEnclosing, with the top one in gInnermost,
 * and hands NimbAlert a callback bound to that top one. Each alert then runs through its Answer,
 * which notes it and picks the reply.
 */
#include "tests/support/QVAlertRecorder.h"

namespace {
// The recorder that answers now; each one remembers the one it covers.
QVAlertRecorder* gInnermost = nullptr;
}  // namespace

QVAlertRecorder::QVAlertRecorder() : iEnclosing(gInnermost) {
    gInnermost = this;
    Install();
}

QVAlertRecorder::QVAlertRecorder(int32_t defaultAnswer) : QVAlertRecorder() {
    iDefaultAnswer = defaultAnswer;
}

QVAlertRecorder::~QVAlertRecorder() {
    if (gInnermost == this) {
        gInnermost = iEnclosing;
        if (gInnermost)
            gInnermost->Install();
        else
            NimbAlert::SetAnswerer({});
        // The installed answerer belongs to gInnermost, so a recorder further down leaves it alone
        // and only has itself unlinked.
        return;
    }
    // Ended before a recorder it encloses: that one covers ours from now on.
    for (QVAlertRecorder* r = gInnermost; r; r = r->iEnclosing) {
        if (r->iEnclosing == this) {
            r->iEnclosing = iEnclosing;
            break;
        }
    }
}

void QVAlertRecorder::Install() {
    // The callback holds a bare this, so the destructor must replace it before the object goes.
    NimbAlert::SetAnswerer([this](const NimbAlert::Request& request) { return Answer(request); });
}

int32_t QVAlertRecorder::Answer(const NimbAlert::Request& request) {
    // An ignored alert uses up no queued answer.
    for (const NimbWString& prefix : iIgnored)
        if (request.text.startsWith(prefix)) return NimbAlert::DismissedAnswer(request.buttons);
    iAlerts.push_back(request);
    iTexts << request.text;
    iTitles << request.title;
    if (!iAnswers.empty()) {
        const int32_t answer = iAnswers.front();
        iAnswers.pop_front();
        return answer;
    }
    // The optional is tested, not its value, so a default answer of 0 counts as given.
    return iDefaultAnswer ? *iDefaultAnswer : NimbAlert::DismissedAnswer(request.buttons);
}

void QVAlertRecorder::Clear() {
    iAlerts.clear();
    iTexts.clear();
    iTitles.clear();
}
