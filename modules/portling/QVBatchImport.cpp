#include "modules/portling/QVBatchImport.h"

#include <QRegularExpression>
#include <algorithm>

#include "editor/QVDate.h"
#include "foundation/QVTextEncoding.h"
#include "modules/portling/QVBatchExport.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbSaveFailureText.h"
#include "plugin/QVPluginHost.h"

namespace {

using Item = QVPortlingStructure::Item;
using Record = QVBatchParser::Record;

constexpr int32_t kEnvelopeRecord = 1;
constexpr int32_t kApplicationRecord = 2;
constexpr int32_t kOwnFieldsRecord = 15;
constexpr int32_t kUrgencyDataset = 10;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

int32_t ReadModeOf(int32_t encoding) {
    switch (encoding) {
        case QVPortlingStructure::kEncodingUtf8:
            return kIptcReadUnicode;
        case QVPortlingStructure::kEncodingMacRoman:
            return kIptcReadMacRoman;
        case QVPortlingStructure::kEncodingWindows:
            return kIptcReadWindows;
        default:
            return 0;
    }
}

// A structure file stores the insert modes of descriptions.
static_assert(QVPortlingStructure::kReplace == QVEntryValue::kInsertReplace &&
              QVPortlingStructure::kInsertIfEmpty == QVEntryValue::kInsertIfEmpty &&
              QVPortlingStructure::kDontInsert == QVEntryValue::kInsertNothing &&
              QVPortlingStructure::kAdd == QVEntryValue::kInsertAdd &&
              QVPortlingStructure::kInsertAtTop == QVEntryValue::kInsertAtTop);

// An urgency as a field's text: empty for none, else its digit (an index
// the export cannot write still counts as a value, "9").
NimbWString UrgencyDigit(int32_t urgency) {
    return urgency == QVEntryValue::kUrgencyNone ? NimbWString() : QString::number(urgency + 1);
}

NimbWString FieldName(int32_t record, int32_t dataset) {
    const QVPluginHost* host = QVPluginHost::Get();
    QVPluginField field;
    const NimbWString place = QStringLiteral("%1:%2").arg(record).arg(dataset);
    return host && host->FindField(record, dataset, field) ? place + QLatin1Char(' ') + field.title
                                                           : place;
}

// The caption's save through the asset's one save road: the save plan
// decides the forms, the writers check that no other program changed the
// file since it was read, and the outcome carries everything to tell.
QVSaveOutcome SaveCaption(QVAsset& asset) {
    QVPluginHost* host = QVPluginHost::Get();
    return host ? host->SaveCaption(asset) : QVSaveOutcome::Failed(kErrParam);
}

}  // namespace

QVBatchImport::QVBatchImport(const QVPortlingStructure& structure, QVAssetHandler* handler)
    : iStructure(structure), iHandler(handler) {}

NimbErr QVBatchImport::ReadBatchFile(const NimbWString& path, QByteArray& outBytes) {
    return QVPluginHost::ReadFileBytes(path, outBytes, kMaxBatchFileBytes);
}

NimbErr QVBatchImport::Decode(const QByteArray& bytes, int32_t encoding, NimbWString& outText) {
    outText.clear();
    const int32_t mode = ReadModeOf(encoding);
    if (mode == 0) return kErrParam;
    std::string_view view(bytes.constData(), size_t(bytes.size()));
    if (mode == kIptcReadUnicode && view.starts_with(kUtf8ByteOrderMark))
        view.remove_prefix(kUtf8ByteOrderMark.size());
    bool invalid = false;
    NimbWString text = IptcTextToUnicode(view, mode, &invalid);
    // Replacement characters would go into every picture: the user chose
    // the wrong encoding.
    if (invalid) return kErrCorrupt;
    outText = std::move(text);
    return kNoErr;
}

bool QVBatchImport::IsPlainName(const NimbWString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

QVAsset* QVBatchImport::FindRecordAsset(const Record& record, NimbWString* outName,
                                        int32_t* outMatches) {
    if (outName) outName->clear();
    if (outMatches) *outMatches = 0;
    const std::vector<Item>& items = iStructure.items;
    for (size_t i = 0; i < items.size() && i < record.size(); ++i) {
        if (!items[i].IsFileName() || !record[i]) continue;
        const NimbWString& name = *record[i];
        if (outName) *outName = name;
        // The look-up stays among the handler's own pictures.
        if (!iHandler || !IsPlainName(name)) return nullptr;
        // Every picture of that name: the line cannot say which one it
        // describes, and the wrong one would take another picture's caption.
        QVAsset* found = nullptr;
        int32_t matches = 0;
        for (int32_t index = 0; index < iHandler->GetCount(); ++index) {
            QVAsset* asset = iHandler->GetItem(index);
            if (!asset || asset->IsFolder() || asset->IsRemoved() || asset->GetName() != name)
                continue;
            found = asset;
            ++matches;
        }
        if (outMatches) *outMatches = matches;
        return matches == 1 ? found : nullptr;
    }
    return nullptr;
}

NimbWString QVBatchImport::ParseDate(const NimbWString& value, int32_t dateFormat) {
    // Day and month of one or two digits; a year of four digits (or three,
    // as the export writes years before 1000), or of two as typed dates take
    // them.
    static const QRegularExpression kDotted(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2,4})$"));
    static const QRegularExpression kSlashed(QStringLiteral("^(\\d{2,4})/(\\d{1,2})/(\\d{1,2})$"));
    const NimbWString text = value.trimmed();
    int32_t day = -1, month = -1, year = -1;
    auto yearOf = [](const NimbWString& digits) {
        return digits.size() == 2 ? QVDate::YearValue(digits) : digits.toInt();
    };
    switch (dateFormat) {
        case QVPortlingStructure::kDateDigits: {
            auto date = MakeNimb<QVDate>();
            (void)date->Init();
            return date->SetFromIptcText(text) ? date->GetIptcText() : NimbWString();
        }
        case QVPortlingStructure::kDateDotted:
            if (const QRegularExpressionMatch m = kDotted.match(text); m.hasMatch()) {
                day = m.captured(1).toInt();
                month = m.captured(2).toInt();
                year = yearOf(m.captured(3));
            }
            break;
        case QVPortlingStructure::kDateSlashed:
            if (const QRegularExpressionMatch m = kSlashed.match(text); m.hasMatch()) {
                year = yearOf(m.captured(1));
                month = m.captured(2).toInt();
                day = m.captured(3).toInt();
            }
            break;
        default:
            break;
    }
    // A text that only looks like a date (31.02.2002) is none.
    if (!QVDate::IsValidDate(day, month, year)) return {};
    auto date = MakeNimb<QVDate>();
    (void)date->Init();
    date->Set(day, month, year);
    return date->GetIptcText();
}

std::vector<std::pair<int32_t, int32_t>> QVBatchImport::ApplyValues(
    QVAnpaInfo& target, const Record& values, const std::vector<Item>& items, int32_t dateFormat,
    const std::function<bool(int32_t, int32_t)>& shows, std::vector<LeftOut>& outLeftOut) {
    std::vector<std::pair<int32_t, int32_t>> changed;
    const QVPluginHost* host = QVPluginHost::Get();
    const size_t count = std::min(items.size(), values.size());
    for (size_t i = 0; i < count; ++i) {
        const Item& item = items[i];
        if (!values[i] || item.record == QVPortlingStructure::kFileNameRecord) continue;
        // The envelope describes a transmission, not the picture: a batch
        // file never writes it.
        if (item.record == kEnvelopeRecord) continue;
        QVPluginField field;
        // Only fields the program knows by a definition are imported, and
        // only those the caption record holds.
        if (!host || !host->FindField(item.record, item.offset, field) ||
            (item.record != kApplicationRecord && item.record != kOwnFieldsRecord))
            continue;
        const NimbWString& value = *values[i];
        if (shows && !shows(item.record, item.offset)) {
            outLeftOut.push_back(
                {item.record, item.offset, value,
                 NimbLocalizer::Localize(
                     "$$$/QVPortling_NotInEditor=the open editor does not show this field")});
            continue;
        }
        const int32_t mode = item.insertFlag;
        bool didChange = false;
        if (item.record == kApplicationRecord && item.offset == kUrgencyDataset) {
            int32_t urgency = QVEntryValue::kUrgencyNone;
            if (!QVEntryValue::ParseUrgency(value, urgency)) {
                outLeftOut.push_back(
                    {item.record, item.offset, value,
                     NimbLocalizer::Localize("$$$/QVPortling_NoUrgency=no urgency")});
                continue;
            }
            const int32_t current = target.GetUrgency();
            // A blank value with Add or Insert at top adds nothing, and one that
            // stands for an urgency the export could not write (outside 1 to 8)
            // leaves it.
            if (urgency == QVEntryValue::kUrgencyNone &&
                (QVEntryValue::SingleValueMode(mode) != mode ||
                 QVEntryValue::UrgencyText(current).isEmpty()))
                continue;
            // An imported urgency takes the field whole in Add and Insert at
            // top, as a date does; the editor's rule decides the other modes.
            const NimbWString currentText = UrgencyDigit(current);
            const NimbWString text = QVPluginHost::InsertValue(
                field, QVEntryValue::SingleValueMode(mode), currentText, UrgencyDigit(urgency));
            if (text != currentText) {
                target.SetUrgency(text.isEmpty() ? QVEntryValue::kUrgencyNone
                                                 : QVEntryValue::UrgencyIndex(text));
                didChange = true;
            }
        } else if (field.date) {
            // An empty date says nothing; eight zeros would claim a date.
            if (value.trimmed().isEmpty()) continue;
            const NimbWString date = ParseDate(value, dateFormat);
            if (date.isEmpty()) {
                outLeftOut.push_back({item.record, item.offset, value,
                                      NimbLocalizer::Localize(
                                          "$$$/QVPortling_NoDate=no date of the chosen format")});
                continue;
            }
            const NimbWString separator = field.listSeparator;
            NimbWString current;
            (void)target.GetValue(current, item.record, item.offset, &separator);
            // A date holds one value: the editor's rule decides whether the
            // new one takes its place.
            const NimbWString text = QVPluginHost::InsertValue(field, mode, current, date);
            if (text != current) {
                (void)target.SetValue(text, item.record, item.offset, &separator);
                didChange = true;
            }
        } else {
            const NimbWString separator = field.listSeparator;
            // All by-lines as the export wrote them: the same line changes nothing.
            const NimbWString current =
                QVBatchExport::FieldText(target, item.record, item.offset, &separator);
            const NimbWString text = QVPluginHost::InsertValue(field, mode, current, value);
            if (text != current) {
                (void)target.SetValue(text, item.record, item.offset, &separator);
                // The column held every by-line: its text is now the only one.
                if (item.record == kApplicationRecord && item.offset >= 0 && item.offset <= 255)
                    if (QStringList* more = target.GetRepeatedValues(uint8_t(item.offset)))
                        more->clear();
                didChange = true;
            }
        }
        if (didChange) changed.emplace_back(item.record, item.offset);
    }
    return changed;
}

bool QVBatchImport::ApplyRecord(const Record& record) {
    ++iReport.recordsRead;
    NimbWString name;
    int32_t matches = 0;
    QVAsset* asset = FindRecordAsset(record, &name, &matches);
    if (matches > 1) {
        const NimbWString text =
            NimbLocalizer::Localize("$$$/QVPortling_MatchesSeveral=^0 matches %1 pictures")
                .arg(matches)
                .replace(QStringLiteral("^0"), name);
        if (!iReport.ambiguous.contains(text)) iReport.ambiguous << text;
        return true;
    }
    if (!asset) {
        iReport.notFound << (name.isEmpty() ? NimbLocalizer::Localize(
                                                  "$$$/QVPortling_NoName=(a line without a "
                                                  "file name)")
                                            : name);
        return true;
    }
    ++iReport.filesFound;
    asset->Retain();
    QVPluginHost* host = QVPluginHost::Get();
    if (host && host->FindEditor(asset))
        ApplyToEditor(asset, name, record);
    else
        ApplyToFile(asset, name, record);
    if (QVAssetHandler* folder = host ? host->FindFolderPictures(asset) : nullptr)
        folder->NotifySelectionRemoved(asset);
    (void)asset->Release();
    return true;
}

void QVBatchImport::ApplyToEditor(QVAsset* asset, const NimbWString& name, const Record& record) {
    QVPluginHost* host = QVPluginHost::Get();
    QVEditor* editor = nullptr;
    // The editor's values as they stand, unsaved edits included.
    NimbPtr<QVAnpaInfo> shown = QVBatchExport::GetEditorRecord(asset, &editor);
    if (!shown || !editor || !host) return;
    std::vector<LeftOut> leftOut;
    const auto changed = ApplyValues(
        *shown, record, iStructure.items, iStructure.dateFormat,
        [host, editor](int32_t r, int32_t d) { return host->ShowsField(*editor, r, d); }, leftOut);
    // Each changed field takes its new text as if the user had typed it, so
    // the editor's save writes it.
    host->ShowValuesInEditor(*editor, *shown, changed);
    if (!changed.empty()) host->SetEditorModified(*editor, true);
    NoteLeftOut(name, leftOut);
    ++iReport.updated;
    iReport.inEditors << name;
}

void QVBatchImport::ApplyToFile(QVAsset* asset, const NimbWString& name, const Record& record) {
    // A picture whose name leads nowhere now (removed, renamed away) is
    // refused as such: its record says nothing of any file.
    if (asset->GetFile() && !asset->GetFile()->Exists()) {
        iReport.notUpdated << QStringLiteral("%1 (%2)").arg(name,
                                                            ErrorReasonText(kErrFileNotFound));
        return;
    }
    // The values go into what the file holds now: a picture another program
    // changed since it was read is read again, as a fresh start would.
    (void)asset->ReadAgainIfChanged(false);
    QVAnpaInfo* caption = asset->GetAnpaInfo();
    if (!caption) {
        iReport.notUpdated << FailedItemText(name, kErrCorrupt);
        return;
    }
    std::vector<LeftOut> leftOut;
    const auto changed =
        ApplyValues(*caption, record, iStructure.items, iStructure.dateFormat, {}, leftOut);
    NoteLeftOut(name, leftOut);
    // A picture known to hold the values already (its file still the version
    // they were read from) is not written again; without that proof the
    // save's checks decide.
    if (changed.empty() && asset->IsFileKnownAsRead()) {
        ++iReport.updated;
        return;
    }
    const QVSaveOutcome saved = SaveCaption(*asset);
    if (!saved.Saved()) {
        // The picture keeps what its file holds; memory follows the file.
        asset->ReloadAnpaInfo();
        // A file that is gone reads as changed to the writers; say what it is.
        const NimbErr code =
            saved.ChangedByOther() && asset->GetFile() && !asset->GetFile()->Exists()
                ? kErrFileNotFound
                : saved.code;
        const NimbWString reason =
            saved.reason.isEmpty() || code != saved.code ? ErrorReasonText(code) : saved.reason;
        iReport.notUpdated << (reason.isEmpty() ? FailedItemText(name, code)
                                                : QStringLiteral("%1 (%2)").arg(name, reason));
        return;
    }
    ++iReport.updated;
    iReport.unconfirmed = iReport.unconfirmed || saved.unconfirmed;
    if (!saved.cutFields.isEmpty())
        iReport.textsCut << name + QStringLiteral(": ") +
                                saved.cutFields.join(QStringLiteral(", "));
}

void QVBatchImport::NoteLeftOut(const NimbWString& name, const std::vector<LeftOut>& leftOut) {
    for (const LeftOut& item : leftOut)
        iReport.valuesLeftOut << QStringLiteral("%1: %2 \u201C%3\u201D (%4)")
                                     .arg(name, FieldName(item.record, item.dataset), item.value,
                                          item.why);
}
