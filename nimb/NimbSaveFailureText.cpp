#include "nimb/NimbSaveFailureText.h"

#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"

NimbWString SaveFailureText(NimbErr err, const NimbFile*, const NimbWString& reason) {
    if (!reason.isEmpty()) return reason;
    return NimbLocalizer::Localize("$$$/Could not save.=Could not save.") + QLatin1Char(' ') +
           NimbLocalizer::Localize("$$$/Error: =Error: ") + QString::number(int32_t(err));
}

bool ReportSaveFailure(NimbErr err, const NimbFile* file, const NimbWString& reason) {
    if (err == kNoErr || err == kErrUserCancelled) return false;
    NimbAlert::Stop(SaveFailureText(err, file, reason));
    return true;
}

void ReportSaveUnconfirmed(const NimbFile*) {
    NimbAlert::Caution(NimbLocalizer::Localize(
        "$$$/QVHFSSupplier_SavedNotConfirmed=The file was saved, but the system could not "
        "confirm that it is on disk."));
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
