#pragma once
// Answers the program's alerts for the scope of a test and records every one
// shown, so no real message box can block a test and each text can be checked.
//
//   QVAlertRecorder alerts(NimbAlert::kAnswerOK);
//   alerts.SetAnswers({NimbAlert::kAnswerNo});  // the next question gets No
//   ... EXPECT_EQ(alerts.Texts(), QStringList{"Could not save."});
//
// Queued answers go first, one per alert; then the default answer, which is
// the dismissed answer for the alert's buttons unless one is given. Recorders
// nest: the innermost answers, and on destruction the enclosing recorder
// answers again (with none, alerts go back to the program's own answerer).

#include <QStringList>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "nimb/NimbAlert.h"

class QVAlertRecorder {
public:
    QVAlertRecorder();
    explicit QVAlertRecorder(int32_t defaultAnswer);
    ~QVAlertRecorder();
    QVAlertRecorder(const QVAlertRecorder&) = delete;
    QVAlertRecorder& operator=(const QVAlertRecorder&) = delete;

    // The answer of every alert no queued answer is left for.
    void SetDefaultAnswer(int32_t answer) { iDefaultAnswer = answer; }
    // Answers the next alerts in this order, replacing any still queued.
    void SetAnswers(std::initializer_list<int32_t> answers) { iAnswers.assign(answers); }
    // Alerts whose text starts so are answered as dismissed and not recorded
    // (notices a test does not look at).
    void IgnoreStartingWith(const NimbWString& prefix) { iIgnored << prefix; }

    const std::vector<NimbAlert::Request>& Alerts() const { return iAlerts; }
    const QStringList& Texts() const { return iTexts; }
    const QStringList& Titles() const { return iTitles; }
    // The texts in one line each, for failure output.
    std::string Joined() const { return iTexts.join('\n').toStdString(); }
    // Forgets what was recorded; queued answers stay.
    void Clear();

private:
    int32_t Answer(const NimbAlert::Request& request);
    void Install();

    QVAlertRecorder* iEnclosing = nullptr;
    std::optional<int32_t> iDefaultAnswer;
    std::deque<int32_t> iAnswers;
    QStringList iIgnored;
    std::vector<NimbAlert::Request> iAlerts;
    QStringList iTexts, iTitles;
};
