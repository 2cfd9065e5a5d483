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
