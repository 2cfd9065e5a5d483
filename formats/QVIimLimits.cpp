#include "formats/QVIimLimits.h"

#include <algorithm>
#include <array>

#include "formats/QVAnpaInfo.h"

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

class Cutter {
public:
    explicit Cutter(QStringList& cut) : iCut(cut) {}

    void Text(NimbWString& text, uint8_t record, uint8_t dataset) {
        const QVIimLimits::Limit* limit = FindLimit(record, dataset);
        if (!limit) return;
        NimbWString shorter = QVIimLimits::CutToUtf8Bytes(text, limit->maxBytes);
        if (shorter.size() == text.size()) return;
        text = std::move(shorter);
        Note(*limit);
    }
    void List(QStringList& list, uint8_t record, uint8_t dataset) {
        for (NimbWString& text : list) Text(text, record, dataset);
    }
    void Note(const QVIimLimits::Limit& limit) {
        const QString name = QStringLiteral("%1:%2 %3")
                                 .arg(limit.record)
                                 .arg(limit.dataset, 2, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(limit.name));
        if (!iCut.contains(name)) iCut.append(name);
    }

private:
    QStringList& iCut;
};

int32_t Utf8Size(const NimbWString& text) { return int32_t(text.toUtf8().size()); }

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

QStringList QVIimLimits::Apply(QVAnpaInfo& record) {
    QStringList cut;
    Cutter cutter(cut);

    // The English caption follows the caption in 2:120 after two line ends;
    // the caption keeps its room first.
    NimbWString caption = record.GetCaption();
    NimbWString english = record.GetCaptionEnglish();
    const int32_t captionMax = MaxBytes(2, 120);
    cutter.Text(caption, 2, 120);
    if (!english.isEmpty()) {
        const int32_t room = captionMax - Utf8Size(caption) - 2;
        const NimbWString shorter = CutToUtf8Bytes(english, std::max(room, 0));
        if (shorter.size() != english.size()) {
            english = shorter;
            cutter.Note(*FindLimit(2, 120));
        }
    }
    record.SetCaption(caption);
    record.SetCaptionEnglish(english);

    struct Member {
        NimbWString (QVAnpaInfo::*get)() const;
        void (QVAnpaInfo::*set)(const NimbWString&);
        uint8_t record;
        uint8_t dataset;
    };
    static constexpr Member kMembers[] = {
        {&QVAnpaInfo::GetDateSent, &QVAnpaInfo::SetDateSent, 1, 70},
        {&QVAnpaInfo::GetTimeSent, &QVAnpaInfo::SetTimeSent, 1, 80},
        {&QVAnpaInfo::GetObjectName, &QVAnpaInfo::SetObjectName, 2, 5},
        {&QVAnpaInfo::GetEditStatus, &QVAnpaInfo::SetEditStatus, 2, 7},
        {&QVAnpaInfo::GetCategory, &QVAnpaInfo::SetCategory, 2, 15},
        {&QVAnpaInfo::GetFixtureIdentifier, &QVAnpaInfo::SetFixtureIdentifier, 2, 22},
        {&QVAnpaInfo::GetDataset23, &QVAnpaInfo::SetDataset23, 2, 23},
        {&QVAnpaInfo::GetExpirationDate, &QVAnpaInfo::SetExpirationDate, 2, 37},
        {&QVAnpaInfo::GetSpecialInstructions, &QVAnpaInfo::SetSpecialInstructions, 2, 40},
        {&QVAnpaInfo::GetDateCreated, &QVAnpaInfo::SetDateCreated, 2, 55},
        {&QVAnpaInfo::GetDigitalCreationDate, &QVAnpaInfo::SetDigitalCreationDate, 2, 62},
        {&QVAnpaInfo::GetOriginatingProgram, &QVAnpaInfo::SetOriginatingProgram, 2, 65},
        {&QVAnpaInfo::GetByline, &QVAnpaInfo::SetByline, 2, 80},
        {&QVAnpaInfo::GetBylineTitle, &QVAnpaInfo::SetBylineTitle, 2, 85},
        {&QVAnpaInfo::GetCity, &QVAnpaInfo::SetCity, 2, 90},
        {&QVAnpaInfo::GetSublocation, &QVAnpaInfo::SetSublocation, 2, 92},
        {&QVAnpaInfo::GetProvinceState, &QVAnpaInfo::SetProvinceState, 2, 95},
        {&QVAnpaInfo::GetCountry, &QVAnpaInfo::SetCountry, 2, 101},
        {&QVAnpaInfo::GetTransmissionReference, &QVAnpaInfo::SetTransmissionReference, 2, 103},
        {&QVAnpaInfo::GetHeadline, &QVAnpaInfo::SetHeadline, 2, 105},
        {&QVAnpaInfo::GetCredit, &QVAnpaInfo::SetCredit, 2, 110},
        {&QVAnpaInfo::GetSource, &QVAnpaInfo::SetSource, 2, 115},
        {&QVAnpaInfo::GetCopyrightNotice, &QVAnpaInfo::SetCopyrightNotice, 2, 116},
        {&QVAnpaInfo::GetWriter, &QVAnpaInfo::SetWriter, 2, 122},
        {&QVAnpaInfo::GetAudioOutcue, &QVAnpaInfo::SetAudioOutcue, 2, 154},
    };
    for (const Member& member : kMembers) {
        NimbWString text = (record.*member.get)();
        cutter.Text(text, member.record, member.dataset);
        (record.*member.set)(text);
        if (QStringList* more = record.GetRepeatedValues(member.dataset);
            more && member.record == 2)
            cutter.List(*more, 2, member.dataset);
    }
    cutter.List(record.GetSupplementalCategories(), 2, 20);
    cutter.List(record.GetKeywords(), 2, 25);
    cutter.List(record.GetKeywordsEnglish(), 2, 25);

    std::sort(cut.begin(), cut.end(), [](const QString& a, const QString& b) {
        const auto key = [](const QString& name) {
            const QStringList parts = name.section(QLatin1Char(' '), 0, 0).split(QLatin1Char(':'));
            return std::pair(parts.value(0).toInt(), parts.value(1).toInt());
        };
        return key(a) < key(b);
    });
    return cut;
}
