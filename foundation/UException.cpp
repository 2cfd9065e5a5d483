/*
 * Turns a failed condition into a stop alert, drops the answer and returns to the caller.
 */
#include "foundation/UException.h"

#include <QString>

#include "nimb/NimbAlert.h"

void UException(uint8_t condition, const char* file, int line) {
    // Only 1 passes: 2 raises the alert just as 0 does.
    if (condition == 1) return;
    const QString text = QStringLiteral("Failure in File %1 , Line %2")
                             .arg(QString::fromUtf8(file ? file : ""))
                             .arg(line);
    (void)NimbAlert::Ask(text, QStringLiteral("Assertion failed"), NimbAlert::kButtonsOK,
                         NimbAlert::kIconStop);
}
