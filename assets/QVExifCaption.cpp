#include "assets/QVExifCaption.h"

#include <algorithm>

#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffEntry.h"
#include "foundation/QVTextEncoding.h"

namespace {

// 2:80 By-line: its first value has an accessor, the others are repeats.
constexpr uint8_t kBylineDataset = 80;
// Artist holds several by-lines joined so, and is split at ';' when read.
constexpr char16_t kArtistSeparator[] = u"; ";

// The stock texts cameras write into ImageDescription (and some into Artist
// or Copyright) whatever the picture shows, upper case, single spaces: the
// makers' own forms, each maker's name before "DIGITAL CAMERA" and the like.
constexpr const char* kCameraPlaceholders[] = {
    "DIGITAL CAMERA", "DIGITAL STILL CAMERA", "SONY DSC", "DCF 1.0", "EXIF_JPEG_PICTURE",
};
constexpr const char* kCameraMakers[] = {
    "AGFA",  "BENQ",    "CANON",   "CASIO", "FUJIFILM", "HP",        "KODAK",  "KONICA MINOLTA",
    "LEICA", "MEDION",  "MINOLTA", "NIKON", "OLYMPUS",  "PANASONIC", "PENTAX", "PRAKTICA",
    "RICOH", "SAMSUNG", "SANYO",   "SONY",  "TOSHIBA",  "VIVITAR",
};
// What follows a maker's name in its placeholder.
constexpr const char* kMakerPlaceholderTails[] = {
    " DIGITAL CAMERA",
    " DIGITAL STILL CAMERA",
    " CAMERA PICTURES",
};

bool IsMakerPlaceholder(const QString& folded) {
    return std::ranges::any_of(kCameraMakers, [&](const char* maker) {
        const QLatin1String name(maker);
        return folded.startsWith(name) &&
               std::ranges::any_of(kMakerPlaceholderTails, [&](const char* tail) {
                   return QStringView(folded).mid(name.size()) == QLatin1String(tail);
               });
    });
}

QStringList OneValue(const QString& text) {
    return text.isEmpty() ? QStringList{} : QStringList{text};
}

QStringList Bylines(const QVAnpaInfo& record) {
    QStringList values = OneValue(record.GetByline());
    if (const QStringList* more = record.GetRepeatedValues(kBylineDataset);
        more && !values.isEmpty())
        for (const QString& value : *more)
            if (!value.isEmpty()) values.append(value);
    return values;
}

void SetField(QVAnpaInfo& record, size_t field, const QStringList& values) {
    switch (field) {
        case 0:
            record.SetCaption(values.value(0));
            break;
        case 1:
            record.SetByline(values.value(0));
            if (QStringList* more = record.GetRepeatedValues(kBylineDataset)) *more = values.mid(1);
            break;
        default:
            record.SetCopyrightNotice(values.value(0));
            break;
    }
}

// The entry of the tag in IFD0 itself (not a thumbnail's IFD1), when the
// record holds it and it is not marked removed.
const QVTiffEntry* Ifd0Entry(const QVExifInfo& exif, uint16_t tag) {
    const QVTiffEntry* entry = exif.FindEntryAt(tag, QVExifInfo::kKindInfo, 0);
    return entry && !entry->IsRemoved() ? entry : nullptr;
}

}  // namespace

QVExifCaption::Fields QVExifCaption::FieldsOf(const QVAnpaInfo& record) {
    return {OneValue(record.GetCaption()), Bylines(record), OneValue(record.GetCopyrightNotice())};
}

bool QVExifCaption::IsCameraPlaceholder(const QString& text) {
    // Padding of any kind (blanks, NULs, controls) around and between words
    // counts as one space.
    QString folded;
    bool space = false;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.isNull()) {
            space = !folded.isEmpty();
            continue;
        }
        if (space) folded.append(u' ');
        space = false;
        folded.append(c.toUpper());
    }
    if (folded.isEmpty()) return true;
    return std::ranges::any_of(
               kCameraPlaceholders,
               [&](const char* placeholder) { return folded == QLatin1String(placeholder); }) ||
           IsMakerPlaceholder(folded);
}

void QVExifCaption::FillMissing(QVAnpaInfo& record, const QVExifInfo& exif) {
    std::array<std::optional<NimbString>, kFieldCount> texts;
    const Fields fields = FieldsOf(record);
    for (size_t i = 0; i < kFieldCount; ++i) {
        NimbString text;
        if (fields[i].isEmpty() && exif.GetEntryText(kTags[i], QVExifInfo::kKindInfo, text))
            texts[i] = std::move(text);
    }
    FillMissing(record, texts);
}

void QVExifCaption::FillMissing(QVAnpaInfo& record,
                                std::span<const std::optional<NimbString>> texts) {
    const Fields fields = FieldsOf(record);
    for (size_t i = 0; i < kFieldCount && i < texts.size(); ++i) {
        if (!fields[i].isEmpty() || !texts[i]) continue;
        const NimbWString text = QString::fromUtf8(texts[i]->data(), qsizetype(texts[i]->size()));
        if (IsCameraPlaceholder(text)) continue;
        QStringList values;
        const QStringList parts = kTags[i] == 315 ? text.split(u';') : QStringList{text};
        for (const QString& part : parts)
            if (const QString value = part.trimmed(); !value.isEmpty()) values.append(value);
        if (!values.isEmpty()) SetField(record, i, values);
    }
}

bool QVExifCaption::HoldsAny(const QVExifInfo& exif) {
    return std::ranges::any_of(kTags,
                               [&](uint16_t tag) { return Ifd0Entry(exif, tag) != nullptr; });
}

bool QVExifCaption::PutChanged(const QVAnpaInfo& record, const Fields& shown,
                               QVSavePlan::ExifCaption rule, QVExifInfo& exif) {
    if (rule == QVSavePlan::ExifCaption::kNone) return false;
    // A file without Exif gets none for these fields.
    if (exif.GetDirectoryCount(QVExifInfo::kKindInfo) == 0) return false;
    const Fields now = FieldsOf(record);
    bool changed = false;
    for (size_t i = 0; i < kFieldCount; ++i) {
        if (now[i] == shown[i]) continue;
        const QVTiffEntry* entry = Ifd0Entry(exif, kTags[i]);
        const bool present = entry != nullptr;
        if (rule == QVSavePlan::ExifCaption::kPresentTags && !present) continue;
        QString text = now[i].join(QString::fromUtf16(kArtistSeparator));
        // The text keeps the line ends the tag had, where they were all alike.
        if (present)
            text = WithLineEnds(text, SoleLineEnd(std::string_view(
                                          reinterpret_cast<const char*>(entry->GetData().data()),
                                          entry->GetData().size())));
        if (text.isEmpty())
            changed |= present && exif.MarkEntryRemoved(kTags[i], QVExifInfo::kKindInfo);
        else
            changed |= exif.SetEntryTextW(kTags[i], QVExifInfo::kKindInfo, text);
    }
    return changed;
}

bool QVExifCaption::TakesDescription(const QVAnpaInfo& record, const Fields& shown,
                                     QVSavePlan::ExifCaption rule, bool fileHasDescription) {
    if (OneValue(record.GetCaption()) == shown[0]) return false;
    if (rule == QVSavePlan::ExifCaption::kAllTags) return true;
    return rule == QVSavePlan::ExifCaption::kPresentTags && fileHasDescription;
}
