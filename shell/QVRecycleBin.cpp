/*
 * Tries the trash first and turns to the question box only when that attempt answers
 * kErrUnsupported; any other result, success included, goes straight back to the caller.
 */
#include "shell/QVRecycleBin.h"

#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"

namespace {

// Lets an exit of MoveToRecycleBin hand one code to both the return value and the optional out
// pointer.
NimbErr Report(NimbErr err, NimbErr* outErr) {
    if (outErr) *outErr = err;
    return err;
}

// Nothing is deleted for good without the user's yes.
bool AskDeleteForGood(const NimbWString& path) {
    // The name goes in after localizing, so the lookup sees the fixed text and a translation can
    // place %s where its grammar needs it.
    const NimbWString text = NimbLocalizer::Localize(
                                 "$$$/QVFileUtils_NoTrash=\"%s\" cannot be moved to the trash. "
                                 "Do you want to delete it for good?")
                                 .replace(QStringLiteral("%s"), GetNameFromPath(path));
    const NimbWString title = NimbLocalizer::Localize("$$$/QVFileUtils_Deleting=Deleting");
    return NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning) ==
           NimbAlert::kAnswerYes;
}

}  // namespace

NimbErr MoveToRecycleBin(const NimbFile* file, NimbErr* outErr) {
    if (!file || file->GetPath().isEmpty()) return Report(kErrParam, outErr);
    const NimbWString path = file->GetPath();
    const NimbErr err = TryMoveToTrash(path);
    if (err != kErrUnsupported) return Report(err, outErr);
    if (!AskDeleteForGood(path)) return Report(kErrUserCancelled, outErr);
    return Report(DeleteForGood(path), outErr);
}

NimbErr MoveToRecycleBinW(const NimbWString& path) {
    const NimbPtr<NimbFile> file = NewFileFromPathW(path);
    // A null file from the path ends as kErrParam.
    return MoveToRecycleBin(file.get());
}
