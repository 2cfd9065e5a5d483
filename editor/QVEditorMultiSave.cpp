// The save of a multi-file editor: before anything is written the user sees
// how many pictures the save touches and, for each field it writes, how the
// value goes in (its insert mode) and how many pictures keep what they hold.
// A value typed into a field that only fills empty fields otherwise went
// silently nowhere in the pictures that had one.

#include <optional>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVRunReadAhead.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVClipboard.h"
#include "editor/QVDate.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "editor/QVHiddenEditorRun.h"
#include "editor/QVPopupItem.h"
#include "editor/QVTime.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"

namespace {

constexpr int32_t kModeDontInsert = 2;
constexpr int32_t kModeInsertAtTop = 4;
constexpr int32_t kModeEmpty = 5;

NimbWString Localized(const char* key) { return NimbLocalizer::Localize(key); }

// "1 picture", "3 pictures".
NimbWString PicturesText(int32_t count) {
    return count == 1 ? Localized("$$$/QVEditor_OnePicture=1 picture")
                      : Localized("$$$/QVEditor_Pictures=^0 pictures")
                            .replace(QStringLiteral("^0"), QString::number(count));
}

// How a value goes into a field, in the words of the confirmation.
NimbWString ModeWords(int32_t mode, bool emptyValue) {
    switch (mode) {
        case QVClipboard::kModeReplace:
            return emptyValue ? Localized("$$$/QVEditor_ModeEmptied=emptied")
                              : Localized("$$$/QVEditor_ModeReplaced=replaced");
        case QVClipboard::kModeIfEmpty:
            return Localized("$$$/QVEditor_ModeIfEmpty=only where empty");
        case kModeDontInsert:
            return Localized("$$$/QVEditor_ModeNotWritten=not written (Don't insert)");
        case QVClipboard::kModeAdd:
            return Localized("$$$/QVEditor_ModeAdded=added at the end");
        case kModeInsertAtTop:
            return Localized("$$$/QVEditor_ModeAtTop=inserted at the top");
        case kModeEmpty:
            return Localized("$$$/QVEditor_ModeEmptied=emptied");
        default:
            return {};
    }
}

// The value a description's field gives one picture; false when it gives none.
bool ValueFor(const QVClipboard& description, const QVEntry& entry, QVAsset* asset,
              NimbWString& outValue) {
    const int32_t id = entry.GetFieldId();
    switch (description.GetValueKind(id)) {
        case QVPopupItem::kKindText:
            outValue = description.GetText(id);
            return true;
        case QVPopupItem::kKindToday:
            outValue = entry.GetDateView()   ? QVDate::TodayIptcText()
                       : entry.GetTimeView() ? QVTime::NowText()
                                             : QVDate::TodayLongFormat();
            return true;
        case QVPopupItem::kKindTodayShort:
            outValue = QVDate::TodayShortFormat();
            return true;
        case QVPopupItem::kKindAssetInfo: {
            const QVAssetMgr* assets = QVAssetMgr::GetInstance();
            const NimbString key = description.GetInfoName(id);
            const QVAssetInfoProvider* column =
                assets && !key.empty() ? assets->FindInfoColumnByKey(key) : nullptr;
            if (!column) return false;
            outValue = column->GetTextForAsset(asset, description.GetText(id));
            return true;
        }
        default:
            return false;
    }
}

class RunKeepsParsedXmp {
public:
    RunKeepsParsedXmp() { BeginKeepingParsedXmpForRun(); }
    ~RunKeepsParsedXmp() { EndKeepingParsedXmpForRun(); }
    RunKeepsParsedXmp(const RunKeepsParsedXmp&) = delete;
    RunKeepsParsedXmp& operator=(const RunKeepsParsedXmp&) = delete;
};

}  // namespace

NimbWString QVEditor::DescribeMultipleSave(const QVClipboard& description) const {
    std::vector<QVAsset*> pictures;
    if (iPicture.GetHandler())
        for (int32_t i = 0; i < iPicture.GetHandler()->GetCount(); ++i)
            if (QVAsset* asset = iPicture.GetHandler()->GetItem(i);
                asset && !asset->IsFolder() && !asset->IsRemoved()) {
                // What each picture keeps is told of the file as it is now.
                (void)asset->ReadAgainIfChanged(false);
                pictures.push_back(asset);
            }
    const int32_t total = int32_t(pictures.size());
    // The fields the description writes, counted picture after picture. What
    // the count read of the first few hundred pictures stays for the save,
    // which reads them in the same order; past that, what it read of one goes
    // before the next is read (QVRunReadRecords), so a question over
    // thousands of pictures does not hold them all, and the save reads those
    // again.
    struct Field {
        QVEntry* entry;
        QVEntryModel* model;
        int32_t mode;
        int32_t kept = 0;
        bool typed = false;
        bool emptyValue = true;
    };
    std::vector<Field> fields;
    for (QVEntry* entry : iEntryList) {
        QVEntryModel* model = entry->GetModel();
        const int32_t id = entry->GetFieldId();
        if (!model || id == kPictureFieldId || entry->IsHidden()) continue;
        const int32_t mode = model->EffectiveInsertMode(
            description.IsReplaceAll() ? QVClipboard::kModeReplace : description.GetInsertMode(id));
        // A field the description leaves out is not touched.
        if (description.GetValueKind(id) == QVClipboard::kKindAbsent) continue;
        fields.push_back({entry, model, mode});
    }
    // Made at the first picture whose record the count reads.
    std::optional<QVRunReadAhead> ahead;
    for (size_t i = 0; i < pictures.size(); ++i) {
        QVAsset* asset = pictures[i];
        for (Field& field : fields) {
            NimbWString value;
            const bool gives = ValueFor(description, *field.entry, asset, value) &&
                               value != QLatin1String(QVEntryModel::kIgnoreString);
            if (!gives && field.mode != kModeEmpty) {
                ++field.kept;
                continue;
            }
            field.typed = field.typed || !value.isEmpty();
            field.emptyValue = field.emptyValue && value.isEmpty();
            const int32_t id = field.entry->GetFieldId();
            // A field the user left alone (nothing put in where it is empty)
            // or Don't insert: every picture keeps its text, which is not
            // looked at.
            if (field.model->InsertKeepsAnyText(field.mode, value)) {
                ++field.kept;
                continue;
            }
            if (!ahead) ahead.emplace(pictures);
            ahead->Reached(i);
            // Only an Exif field reads the picture's Exif record.
            const NimbWString current = QVEntryValue::GetIptcValue(
                id, asset->GetAnpaInfo(),
                QVEntryValue::IsExifField(id) ? asset->GetExifInfo() : nullptr,
                field.model->GetListSeparator());
            const NimbWString after = field.mode == kModeEmpty
                                          ? NimbWString()
                                          : field.model->InsertedText(field.mode, current, value);
            if (after == current) ++field.kept;
        }
        QVRunReadRecords::KeepForRunOrLetGo(asset);
    }
    QStringList lines;
    for (const Field& field : fields) {
        // A field that changes no picture and holds nothing typed is left
        // out; one whose typed value goes nowhere is named.
        if (field.kept == total && !field.typed) continue;
        const QVEntryControl* definition = field.entry->GetDefinition();
        NimbWString line = (definition ? definition->GetDisplayTitle() : NimbWString()) +
                           QStringLiteral(": ") + ModeWords(field.mode, field.emptyValue);
        if (field.kept > 0 && field.mode != kModeDontInsert)
            line += Localized("$$$/QVEditor_PicturesKeepTheirs= — ^0 of ^1 keep theirs")
                        .replace(QStringLiteral("^0"), QString::number(field.kept))
                        .replace(QStringLiteral("^1"), PicturesText(total));
        lines << line;
    }
    NimbWString text = Localized("$$$/QVEditor_SaveHowManyPictures=Save ^0?")
                           .replace(QStringLiteral("^0"), PicturesText(total));
    if (lines.isEmpty())
        text +=
            QLatin1Char('\n') + Localized("$$$/QVEditor_NoFieldChanges=No field of them changes.");
    else
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return text;
}

bool QVEditor::ConfirmSaveMultipleFiles(const NimbWString& details) {
    return NimbAlert::Ask(details.isEmpty()
                              ? Localized("$$$/QVEditor_ConfirmSaveMultipleFiles=Please confirm to "
                                          "save multiple files.")
                              : details,
                          Localized("$$$/QVEditor_SaveMultipleFiletitle=Please confirm to save "
                                    "multiple files."),
                          NimbAlert::kButtonsYesNo,
                          NimbAlert::kIconWarning) == NimbAlert::kAnswerYes;
}

bool QVEditor::SaveMultipleFiles(QVClipboard* description) {
    if (!iMultipleFiles) return true;
    if (!description) return false;
    // The confirmation reads every picture before the first is written: the
    // XMP tree of each read stays for its save, which then parses nothing.
    // What it and the run read of a picture goes once the picture is done.
    std::vector<QVAsset*> pictures;
    if (iPicture.GetHandler())
        for (int32_t i = 0; i < iPicture.GetHandler()->GetCount(); ++i)
            if (QVAsset* asset = iPicture.GetHandler()->GetItem(i);
                asset && !asset->IsFolder() && !asset->IsRemoved())
                pictures.push_back(asset);
    const QVRunReadRecords reads(pictures);
    const RunKeepsParsedXmp keeping;
    if (!ConfirmSaveMultipleFiles(DescribeMultipleSave(*description))) return false;
    for (QVEntry* entry : iEntryList) entry->StoreInsertMode(*description);
    return QVEditorMgr::SaveMultipleFiles(description, iPicture.GetHandler());
}
