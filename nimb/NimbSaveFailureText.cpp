#include "nimb/NimbSaveFailureText.h"

#include <algorithm>

#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"

namespace {

// How many items a failure list names before it only counts the rest.
constexpr int kMaxNamesInList = 20;

}  // namespace

NimbWString ErrorCodeText(NimbErr err) {
    return NimbLocalizer::Localize("$$$/Error: =Error: ") + QString::number(int32_t(err));
}

NimbWString SaveFailureText(NimbErr err, const NimbFile* file, const NimbWString& reason) {
    if (err == kErrTrailerNotAdjustable) {
        // The user cannot fix this with another try: the text names the file
        // and the trailer; the writer's reason, when it gave one, says which
        // of the trailer's offsets could not be followed.
        const NimbWString name =
            file ? file->GetName() : NimbLocalizer::Localize("$$$/QVSave_TheFile=the file");
        NimbWString text =
            NimbLocalizer::Localize(
                "$$$/QVSave_TrailerNotAdjustable=The caption of \u201C^0\u201D was not saved: "
                "the file ends in an AFCP trailer whose offsets this program cannot adjust.")
                .replace(QStringLiteral("^0"), name);
        if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
        return text;
    }
    if (!reason.isEmpty()) return reason;
    return NimbLocalizer::Localize("$$$/Could not save.=Could not save.") + QLatin1Char(' ') +
           ErrorCodeText(err);
}

bool ReportSaveFailure(NimbErr err, const NimbFile* file, const NimbWString& reason) {
    if (err == kNoErr || err == kErrUserCancelled) return false;
    NimbAlert::Stop(SaveFailureText(err, file, reason));
    return true;
}

NimbWString FailedItemText(const NimbWString& name, NimbErr err) {
    return QStringLiteral("%1 (%2)").arg(name).arg(int(err));
}

NimbWString FailureListText(const NimbWString& heading, const QStringList& items) {
    NimbWString text = heading;
    const int shown = std::min<int>(int(items.size()), kMaxNamesInList);
    for (int i = 0; i < shown; ++i) text += QStringLiteral("\n") + items[i];
    if (items.size() > shown)
        text += QStringLiteral("\n") +
                NimbLocalizer::Localize("$$$/QVGallery_AndMore=and %d more")
                    .replace(QStringLiteral("%d"), QString::number(items.size() - shown));
    return text;
}

bool ReportFailureList(const NimbWString& heading, const QStringList& items) {
    if (items.isEmpty()) return false;
    NimbAlert::Caution(FailureListText(heading, items));
    return true;
}

void ReportSaveUnconfirmed(const NimbFile*) {
    NimbAlert::Caution(NimbLocalizer::Localize(
        "$$$/QVHFSSupplier_SavedNotConfirmed=The file was saved, but the system could not "
        "confirm that it is on disk."));
}

NimbWString SkippedChangedFilesText(const QStringList& names) {
    return NimbLocalizer::Localize(
               "$$$/QVEditorMgr_SkippedChangedFiles=These files were not saved because another "
               "program changed them after they were opened:") +
           QLatin1Char('\n') + names.join(QLatin1Char('\n'));
}

void ReportSkippedChangedFiles(const QStringList& names) {
    if (names.isEmpty()) return;
    NimbAlert::Caution(SkippedChangedFilesText(names));
}

NimbWString TextsCutNoticeText(const QStringList& cutFields) {
    if (cutFields.isEmpty()) return {};
    return NimbLocalizer::Localize(
               "$$$/QVSave_TextsCut=The file was saved. These texts were longer than IPTC "
               "allows and were shortened, in every form of the caption:") +
           QLatin1Char('\n') + cutFields.join(QLatin1Char('\n'));
}

bool ReportTextsCut(const QStringList& cutFields) {
    const NimbWString text = TextsCutNoticeText(cutFields);
    if (text.isEmpty()) return false;
    NimbAlert::Note(text);
    return true;
}
