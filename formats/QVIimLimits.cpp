#include "formats/QVIimLimits.h"

#include <algorithm>

#include "formats/QVAnpaInfo.h"

namespace {

// The maxima and names are columns of the caption record's field table,
// which lists every dataset the record writes and the kept ones IIM gives a
// maximum.
const QVIimLimits::Limit* FindLimit(uint8_t record, uint8_t dataset) {
    return QVAnpaInfo::FindIimLimit(record, dataset);
}

// UTF-8 bytes of one character starting at `index`; a lone surrogate counts
// as the three bytes of the replacement character it becomes.
int32_t CharacterBytes(const NimbWString& text, qsizetype index, qsizetype& outUnits) {
    const char16_t unit = text.at(index).unicode();
    outUnits = 1;
    if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(index + 1).unicode())) {
        outUnits = 2;
        return 4;
    }
    if (unit < 0x80) return 1;
    if (unit < 0x800) return 2;
    return 3;
}

}  // namespace

int32_t QVIimLimits::MaxBytes(uint8_t record, uint8_t dataset) {
    const Limit* limit = FindLimit(record, dataset);
    return limit ? limit->maxBytes : -1;
}

NimbWString QVIimLimits::CutToUtf8Bytes(const NimbWString& text, int32_t maxBytes) {
    if (maxBytes < 0) return text;
    int64_t total = 0;
    qsizetype index = 0;
    while (index < text.size()) {
        qsizetype units = 1;
        const int32_t bytes = CharacterBytes(text, index, units);
        if (total + bytes > maxBytes) return text.left(index);
        total += bytes;
        index += units;
    }
    return text;
}

NimbWString QVIimLimits::FieldName(uint8_t record, uint8_t dataset) {
    const Limit* limit = FindLimit(record, dataset);
    return QStringLiteral("%1:%2 %3")
        .arg(record)
        .arg(dataset, 2, 10, QLatin1Char('0'))
        .arg(limit && limit->name ? QLatin1String(limit->name) : QLatin1String());
}

void QVIimLimits::SortFieldNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const auto key = [](const QString& name) {
            const QStringList parts = name.section(QLatin1Char(' '), 0, 0).split(QLatin1Char(':'));
            return std::pair(parts.value(0).toInt(), parts.value(1).toInt());
        };
        return key(a) < key(b);
    });
}
