/*
 * Turns pictures into lines of text and gathers those lines as encoded bytes. AssetsToExport picks
 * the pictures, and AddAsset takes them one at a time: it collects the column values, joins them,
 * parses the line back as a check and encodes it. The written state (iBytes, iWritten, iNames)
 * changes only after the last check, so a refused line leaves no bytes behind. GetSharedNames
 * reads the counts AddAsset has gathered, so it is complete only after the last picture. WriteFile
 * is static and writes whatever bytes it is given.
 */
#include "modules/portling/QVBatchExport.h"

#include <algorithm>
#include <span>

#include "editor/QVDate.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTextEncoding.h"
#include "modules/portling/QVBatchParser.h"
#include "nimb/NimbLocalizer.h"
#include "plugin/QVPluginHost.h"

namespace {

using Item = QVPortlingStructure::Item;

constexpr int32_t kApplicationRecord = 2;
constexpr int32_t kUrgencyDataset = 10;

// Zero means that no encoding is chosen; AddAsset turns it into a refusal.
int32_t WriteModeOf(int32_t encoding) {
    switch (encoding) {
        case QVPortlingStructure::kEncodingUtf8:
            return kIptcWriteUnicode;
        case QVPortlingStructure::kEncodingMacRoman:
            return kIptcWriteMacRoman;
        case QVPortlingStructure::kEncodingWindows:
            return kIptcWriteWindows;
        default:
            return 0;
    }
}

// The formats must stay in step with QVBatchImport::ParseDate, which reads dotted dates as
// day.month.year and slashed ones as year/month/day.
NimbWString DateText(const NimbWString& stored, int32_t dateFormat) {
    // An empty date stays empty: no zeros that would read as a date.
    if (stored.isEmpty()) return {};
    auto date = MakeNimb<QVDate>();
    (void)date->Init();
    // A stored text that is no date goes out as it is; the import names it.
    if (!date->SetFromIptcText(stored)) return stored;
    switch (dateFormat) {
        case QVPortlingStructure::kDateDigits:
            return date->GetIptcText();
        case QVPortlingStructure::kDateDotted:
            return date->FormatDotted();
        case QVPortlingStructure::kDateSlashed:
            return date->FormatSlashed();
        default:
            return stored;
    }
}

}  // namespace

// The structure is copied, so later changes to the caller's object do not alter the columns
// halfway through an export.
QVBatchExport::QVBatchExport(const QVPortlingStructure& structure) : iStructure(structure) {}

std::vector<QVAsset*> QVBatchExport::AssetsToExport(const QVAssetHandler& handler) {
    std::vector<QVAsset*> assets;
    auto take = [&assets](QVAsset* asset) {
        if (asset && !asset->IsFolder() && !asset->IsRemoved()) assets.push_back(asset);
    };
    // The marks decide before the filter runs: if only folders are marked, the result is empty and
    // does not fall back to all pictures.
    if (handler.GetMarkedCount() > 0) {
        for (int32_t i = 0; i < handler.GetMarkedCount(); ++i) take(handler.GetMarked(i));
    } else {
        for (int32_t i = 0; i < handler.GetCount(); ++i) take(handler.GetItem(i));
    }
    return assets;
}

// The editor is handed out even when its record comes back null. Values tests both pointers and
// then uses the file's record.
NimbPtr<QVAnpaInfo> QVBatchExport::GetEditorRecord(QVAsset* asset, QVEditor** outEditor) {
    if (outEditor) *outEditor = nullptr;
    const QVPluginHost* host = QVPluginHost::Get();
    QVEditor* editor = host ? host->FindEditor(asset) : nullptr;
    if (!editor) return nullptr;
    // The texts as the entries show them, converted as a save would.
    NimbPtr<QVAnpaInfo> record = host->ReadEditorValues(*editor);
    if (outEditor) *outEditor = editor;
    return record;
}

NimbWString QVBatchExport::ValueText(const Item& item, QVAsset& asset,
                                     const QVAnpaInfo& record) const {
    // An unknown offset in the file-name record yields an empty text, so the column keeps its
    // place in the line.
    if (item.record == QVPortlingStructure::kFileNameRecord)
        return item.offset == QVPortlingStructure::kFileNameOffset ? asset.GetName()
                                                                   : NimbWString();
    // The record gives the urgency as a number, so it needs its own conversion and bypasses
    // FieldText.
    if (item.record == kApplicationRecord && item.offset == kUrgencyDataset)
        return QVEntryValue::UrgencyText(record.GetUrgency());
    const QVPluginHost* host = QVPluginHost::Get();
    QVPluginField field;
    // Without a definition there is no list separator and no way to know a date, so the text goes
    // out as stored, with repeated values joined by FieldText's default.
    if (!host || !host->FindField(item.record, item.offset, field))
        return FieldText(record, item.record, item.offset, nullptr);
    const NimbWString separator = field.listSeparator;
    const NimbWString value = FieldText(record, item.record, item.offset, &separator);
    if (field.date) return DateText(value, iStructure.dateFormat);
    return value;
}

// With a null separator, a first value "A" and further values "" and "B" give "A; B". If the first
// value is empty, the further ones are ignored. The import compares its incoming text with this
// result, so a change to the joining would make an unchanged line look like an edit.
NimbWString QVBatchExport::FieldText(const QVAnpaInfo& record, int32_t recordNumber,
                                     int32_t dataset, const NimbWString* separator) {
    NimbWString value;
    (void)record.GetValue(value, recordNumber, dataset, separator);
    // The range test comes before the cast because uint8_t would wrap: dataset 261 would fetch the
    // repeats of dataset 5.
    const QStringList* more = recordNumber == kApplicationRecord && dataset >= 0 && dataset <= 255
                                  ? record.GetRepeatedValues(uint8_t(dataset))
                                  : nullptr;
    if (!more || value.isEmpty()) return value;
    QStringList values{value};
    for (const NimbWString& further : *more)
        if (!further.isEmpty()) values << further;
    const NimbWString glue =
        separator && !separator->isEmpty() ? *separator : NimbWString(QStringLiteral("; "));
    return values.join(glue);
}

// Inactive columns get no slot, so the result can be shorter than the item list and its indexes
// are not item indexes.
std::vector<NimbWString> QVBatchExport::Values(QVAsset& asset, const QVAnpaInfo& record,
                                               const QVEditor* editor,
                                               const QVAnpaInfo* editorRecord) const {
    std::vector<NimbWString> values;
    const QVPluginHost* host = QVPluginHost::Get();
    for (const Item& item : iStructure.items) {
        if (!item.active) continue;
        // The open editor's value where it shows the field, the file's elsewhere.
        const bool fromEditor =
            host && editor && editorRecord && host->ShowsField(*editor, item.record, item.offset);
        values.push_back(ValueText(item, asset, fromEditor ? *editorRecord : record));
    }
    return values;
}

// Joins as AddAsset does, but the line has passed neither the read-back nor the encoding check.
NimbWString QVBatchExport::BuildLine(QVAsset& asset, const QVAnpaInfo& record,
                                     const QVEditor* editor, const QVAnpaInfo* editorRecord) const {
    const std::vector<NimbWString> values = Values(asset, record, editor, editorRecord);
    return QStringList(values.begin(), values.end()).join(iStructure.fieldSeparator);
}

// A null asset or a folder returns false without an entry in iFailed, so the failed list can be
// shorter than the number of false results.
bool QVBatchExport::AddAsset(QVAsset* asset) {
    if (!asset || asset->IsFolder()) return false;
    const NimbWString name = asset->GetName();
    auto fail = [this, &name](const NimbWString& why) {
        iFailed << QStringLiteral("%1 (%2)").arg(name, why);
        return false;
    };
    // The file's values as they are now, not as an earlier read found them
    // (a picture open in an editor keeps its record: the editor's values go out).
    (void)asset->ReadAgainIfChanged(false);
    // Fetched after the reread, so that the pointer refers to the record as it stands now.
    const QVAnpaInfo* record = asset->GetAnpaInfo();
    if (!record)
        return fail(
            NimbLocalizer::Localize("$$$/QVPortling_NoCaption=its caption could not be read"));
    QVEditor* editor = nullptr;
    NimbPtr<QVAnpaInfo> editorRecord = GetEditorRecord(asset, &editor);
    const std::vector<NimbWString> values = Values(*asset, *record, editor, editorRecord.get());
    const NimbWString line =
        QStringList(values.begin(), values.end()).join(iStructure.fieldSeparator);

    // The line must read back as exactly these values.
    const std::vector<QVBatchParser::Record> parsed =
        QVBatchParser::Parse(line + iStructure.recordSeparator, iStructure.items,
                             iStructure.fieldSeparator, iStructure.recordSeparator);
    // The parsed record is indexed by item, the values by active column. With active, inactive,
    // active, item 0 is compared with values[0] and item 2 with values[1]. A column missing from
    // the parsed record counts as a difference, and testing `same` first keeps front() from being
    // called on an empty result.
    bool same = parsed.size() == 1;
    for (size_t i = 0, v = 0; same && i < iStructure.items.size(); ++i) {
        if (!iStructure.items[i].active) continue;
        const std::optional<NimbWString>& read = parsed.front()[i];
        same = read && *read == values[v++];
    }
    if (!same)
        return fail(NimbLocalizer::Localize(
            "$$$/QVPortling_HoldsSeparator=a value holds the field or record separator"));

    const int32_t mode = WriteModeOf(iStructure.encoding);
    if (mode == 0)
        return fail(NimbLocalizer::Localize("$$$/QVPortling_ChooseEncoding=Choose an encoding."));
    bool lost = false;
    // The record separator is encoded together with the line, so a separator the encoding cannot
    // hold also refuses the picture.
    const NimbString bytes = IptcTextFromUnicode(line + iStructure.recordSeparator, mode, &lost);
    if (lost)
        return fail(NimbLocalizer::Localize(
                        "$$$/QVPortling_NotEncodable=it holds characters that ^0 cannot hold")
                        .replace(QStringLiteral("^0"),
                                 QVPortlingStructure::EncodingName(iStructure.encoding)));
    iBytes.append(bytes.data(), qsizetype(bytes.size()));
    ++iWritten;
    // Names are compared exactly, and only written lines count: a refused picture never makes a
    // name shared.
    const auto named = std::ranges::find(iNames, name, &std::pair<NimbWString, int32_t>::first);
    if (named != iNames.end())
        ++named->second;
    else
        iNames.emplace_back(name, 1);
    return true;
}

QStringList QVBatchExport::GetSharedNames() const {
    QStringList shared;
    for (const auto& [name, lines] : iNames)
        if (lines > 1)
            shared << NimbLocalizer::Localize("$$$/QVPortling_SharedNameLines=^0: %1 lines")
                          .arg(lines)
                          .replace(QStringLiteral("^0"), name);
    return shared;
}

NimbErr QVBatchExport::WriteFile(const NimbWString& path, const QByteArray& bytes) {
    // The span only borrows the bytes, so the array must stay unchanged until the call returns.
    const NimbErr err = QVSafeRewrite::ReplaceWhole(
        path,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 size_t(bytes.size())),
        kTempBaseName, ".txt");
    return err;
}
