#include "formats/QVIimLimits.h"

#include <algorithm>
#include <array>

namespace {

// The datasets the record writes that IIM gives a maximum, and the one it
// writes without, which the length field bounds. The datasets the record
// keeps as bytes are listed too: a value read from XMP into one of them is
// cut when it is set.
constexpr std::array<QVIimLimits::Limit, 36> kLimits{{
    {1, 70, 8, "Date Sent"},
    {1, 80, 11, "Time Sent"},
    {2, 4, 68, "Object Attribute Reference"},
    {2, 5, 64, "Object Name"},
    {2, 7, 64, "Edit Status"},
    {2, 12, 236, "Subject Reference"},
    {2, 15, 3, "Category"},
    {2, 20, 32, "Supplemental Category"},
    {2, 22, 32, "Fixture Identifier"},
    // no maximum of its own: the dataset's 16-bit length field is its limit
    {2, 23, 65535, "Dataset 23"},
    {2, 25, 64, "Keywords"},
    {2, 37, 8, "Expiration Date"},
    {2, 40, 256, "Special Instructions"},
    {2, 55, 8, "Date Created"},
    {2, 60, 11, "Time Created"},
    {2, 62, 8, "Digital Creation Date"},
    {2, 65, 32, "Originating Program"},
    {2, 80, 32, "By-line"},
    {2, 85, 32, "By-line Title"},
    {2, 90, 32, "City"},
    {2, 92, 32, "Sub-location"},
    {2, 95, 32, "Province/State"},
    {2, 100, 3, "Country/Primary Location Code"},
    {2, 101, 64, "Country/Primary Location Name"},
    {2, 103, 32, "Original Transmission Reference"},
    {2, 105, 256, "Headline"},
    {2, 110, 32, "Credit"},
    {2, 115, 32, "Source"},
    {2, 116, 128, "Copyright Notice"},
    {2, 118, 128, "Contact"},
    {2, 120, 2000, "Caption/Abstract"},
    {2, 122, 32, "Writer/Editor"},
    {2, 135, 3, "Language Identifier"},
    {2, 154, 64, "Audio Outcue"},
    {1, 30, 10, "Service Identifier"},
    {1, 90, 32, "Coded Character Set"},
}};

const QVIimLimits::Limit* FindLimit(uint8_t record, uint8_t dataset) {
    const auto it = std::find_if(kLimits.begin(), kLimits.end(), [&](const auto& limit) {
        return limit.record == record && limit.dataset == dataset;
    });
    return it == kLimits.end() ? nullptr : &*it;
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
        .arg(limit ? QLatin1String(limit->name) : QLatin1String());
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
