/*
 * Holds a time of day as three separate numbers and converts it to and from text. The setters
 * store whatever they are given, so unset or impossible parts can be present; IsValid is where the
 * ranges are checked, and GetText relies on it. SetFromText checks its parts itself and stores
 * them only when all have passed.
 */
#include "editor/QVTime.h"

#include <QStringList>
#include <QTime>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVTime, NimbObject)

QVTime::QVTime() = default;
QVTime::~QVTime() = default;

// Starts at midnight, which is a valid time; a caller that wants an unset time has to set that
// itself.
NimbErr QVTime::Init() {
    NimbErr err = NimbObject::Init();
    iHour = iMinute = iSecond = 0;
    return err;
}

int32_t QVTime::CurrentHour() { return QTime::currentTime().hour(); }
int32_t QVTime::CurrentMinute() { return QTime::currentTime().minute(); }
int32_t QVTime::CurrentSecond() { return QTime::currentTime().second(); }

NimbWString QVTime::NowText() {
    QVTime now;
    now.SetNow();
    return now.GetText();
}

void QVTime::InitWith(int32_t hour, int32_t minute, int32_t second) {
    (void)Init();
    Set(hour, minute, second);
}

void QVTime::Set(int32_t hour, int32_t minute, int32_t second) {
    SetHour(hour);
    SetMinute(minute);
    SetSecond(second);
}

void QVTime::Get(int32_t& outHour, int32_t& outMinute, int32_t& outSecond) const {
    outHour = iHour;
    outMinute = iMinute;
    outSecond = iSecond;
}

bool QVTime::IsValid() const {
    return iHour >= 0 && iHour <= 23 && iMinute >= 0 && iMinute <= 59 && iSecond >= 0 &&
           iSecond <= 59;
}

void QVTime::SetNow() {
    // One clock reading supplies all three parts, so they cannot straddle a change of minute or
    // hour.
    const QTime now = QTime::currentTime();
    Set(now.hour(), now.minute(), now.second());
}

bool QVTime::SetFromText(const NimbWString& text) {
    SetUnset();
    const NimbWString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) return false;
    constexpr int32_t kLimits[3] = {23, 59, 59};
    int32_t values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const NimbWString& part = parts.at(i);
        if (part.isEmpty() || part.size() > 2) return false;
        // Minutes and seconds always have two digits.
        if (i > 0 && part.size() != 2) return false;
        // Checked digit by digit because toInt would also take a sign, as in "+5".
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        }
        values[i] = part.toInt();
        if (values[i] > kLimits[i]) return false;
    }
    // Missing seconds stay 0, so "9:05" becomes 09:05:00. "24:00" and "9:5" have already been
    // refused, leaving the time unset.
    Set(values[0], values[1], values[2]);
    return true;
}

NimbWString QVTime::GetText() const {
    if (!IsValid()) return {};
    return QStringLiteral("%1:%2:%3")
        .arg(iHour, 2, 10, QLatin1Char('0'))
        .arg(iMinute, 2, 10, QLatin1Char('0'))
        .arg(iSecond, 2, 10, QLatin1Char('0'));
}
