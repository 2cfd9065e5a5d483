/*
 * Turns a status code, and a writer's reason where one is given, into the message the user reads.
 * The functions ending in Text only build strings; the Report functions pass such a string to
 * NimbAlert, and those that answer a bool say whether an alert was shown. A table of codes and
 * words feeds the single-file, list and preference messages, and an empty answer from it makes the
 * caller fall back on the number. The batch report is put together from the list, count and
 * changed-file texts.
 */
#include "nimb/NimbSaveFailureText.h"

#include <algorithm>

#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"

namespace {

// How many items a failure list names before it only counts the rest.
constexpr int kMaxNamesInList = 20;

// Stands for the file's name where a message has no file to name.
constexpr const char* kTheFile = "$$$/QVSave_TheFile=the file";

}  // namespace

NimbWString ErrorCodeText(NimbErr err) {
    return NimbLocalizer::Localize("$$$/Error: =Error: ") + QString::number(int32_t(err));
}

namespace {

struct ReasonWords {
    NimbErr err;
    const char* text;
};

// The codes a save can end with that a user can act on, in words. Codes left
// out (a cancelled save, a program fault such as a bad parameter) keep
// their number, which is what a report of the fault needs.
constexpr ReasonWords kReasons[] = {
    {kErrPermission, "$$$/SaveFailure_Permission=permission denied"},
    {kErrFileLocked, "$$$/SaveFailure_ReadOnly=the file is read-only"},
    {kErrNotOwner, "$$$/SaveFailure_NotOwner=the file belongs to another user"},
    {kErrDiskFull, "$$$/SaveFailure_DiskFull=no space left on the disk"},
    {kErrFileNotFound, "$$$/SaveFailure_Gone=the file or folder no longer exists"},
    {kErrNotAFile, "$$$/SaveFailure_NotAFile=it is not a regular file"},
    {kErrNotJPEG, "$$$/SaveFailure_NotAPicture=it is not a picture this program can write"},
    {kErrUnsupported, "$$$/SaveFailure_NotAPicture=it is not a picture this program can write"},
    {kErrCorrupt, "$$$/SaveFailure_Damaged=the file is damaged"},
    {kErrTooLarge, "$$$/SaveFailure_TooLarge=the caption does not fit into the file"},
    {kErrTooComplex, "$$$/SaveFailure_TooComplex=the file's structure is too large to read safely"},
    {kErrFileBusy, "$$$/SaveFailure_Busy=another program changed or holds the file"},
    {kErrFileBeingWritten,
     "$$$/SaveFailure_BeingWritten=another program is still writing this file"},
    {kErrIO, "$$$/SaveFailure_IO=the disk reported an error"},
    {kErrEOF, "$$$/SaveFailure_Short=the file ended early"},
    {kErrMemFull, "$$$/SaveFailure_Memory=not enough memory"},
    {kErrDuplicateFile, "$$$/SaveFailure_Exists=a file of that name is in the way"},
};

// Asks the disk at the moment the message is built, not when the save failed. A null file or an
// empty path counts as not gone, so the code's own words are kept for them.
bool IsGone(const NimbFile* file) { return file && !file->GetPath().isEmpty() && !file->Exists(); }

}  // namespace

// The empty answer is a signal, not a message: callers test it with isEmpty() and put the number
// in its place.
NimbWString ErrorReasonText(NimbErr err) {
    for (const ReasonWords& words : kReasons)
        if (words.err == err) return NimbLocalizer::Localize(words.text);
    return {};
}

// The order of the cases matters. The trailer code comes first because its text must appear even
// when a reason was given; then a reason replaces the code's words; only with neither are the
// words or the number looked up.
NimbWString SaveFailureText(NimbErr err, const NimbFile* file, const NimbWString& reason) {
    if (err == kErrTrailerNotAdjustable) {
        // The user cannot fix this with another try: the text names the file
        // and the trailer; the writer's reason, when it gave one, says which
        // of the trailer's offsets could not be followed.
        const NimbWString name = file ? file->GetName() : NimbLocalizer::Localize(kTheFile);
        NimbWString text =
            NimbLocalizer::Localize(
                "$$$/QVSave_TrailerNotAdjustable=The caption of \u201C^0\u201D was not saved: "
                "the file ends in an AFCP trailer whose offsets this program cannot adjust.")
                .replace(QStringLiteral("^0"), name);
        // Here the reason is added below the message as a second line, while for the other codes
        // it is the message itself.
        if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
        return text;
    }
    // From here on the code no longer counts when there is a reason: neither its words nor its
    // number is shown, and the check for a vanished file is skipped as well.
    if (!reason.isEmpty()) {
        if (!file) return reason;
        return reason + QLatin1Char('\n') +
               NimbLocalizer::Localize("$$$/SaveFailure_FileLine=File: ^0")
                   .replace(QStringLiteral("^0"), file->GetPath());
    }
    // A file that is gone overrides the code: kErrIO for a path that no longer exists reads "the
    // file or folder no longer exists", not "the disk reported an error".
    const NimbWString words =
        IsGone(file) ? ErrorReasonText(kErrFileNotFound) : ErrorReasonText(err);
    // The head has no full stop, since either ": " with words or ". " with the number follows.
    // kErrDiskFull for a.jpg gives "Could not save “a.jpg”: no space left on the disk."
    const NimbWString head =
        file ? NimbLocalizer::Localize("$$$/SaveFailure_CouldNotSaveFile=Could not save “^0”")
                   .replace(QStringLiteral("^0"), file->GetName())
             : NimbLocalizer::Localize("$$$/SaveFailure_CouldNotSave=Could not save");
    if (!words.isEmpty()) return head + QStringLiteral(": ") + words + QLatin1Char('.');
    if (file) return head + QStringLiteral(". ") + ErrorCodeText(err);
    // With neither file nor words the whole sentence is localized with its full stop, so the head
    // is not used and only a space goes before the number.
    return NimbLocalizer::Localize("$$$/Could not save.=Could not save.") + QLatin1Char(' ') +
           ErrorCodeText(err);
}

NimbWString OpenFailureText(NimbErr err, const NimbFile* file) {
    const NimbWString words =
        IsGone(file) ? ErrorReasonText(kErrFileNotFound) : ErrorReasonText(err);
    const NimbWString name = file ? file->GetName() : NimbLocalizer::Localize(kTheFile);
    // The pattern brings its own full stop after ^1, so what is filled in must not end with one;
    // the table's words and "Error: N" both fit.
    return NimbLocalizer::Localize(
               "$$$/OpenFailure_CouldNotOpen=\u201C^0\u201D could not be "
               "opened: ^1.")
        .replace(QStringLiteral("^0"), name)
        .replace(QStringLiteral("^1"), words.isEmpty() ? ErrorCodeText(err) : words);
}

// False does not mean the file was saved: a cancelled save gives false too. A caller that needs to
// know the outcome must look at the code.
bool ReportSaveFailure(NimbErr err, const NimbFile* file, const NimbWString& reason) {
    if (err == kNoErr || err == kErrUserCancelled) return false;
    NimbAlert::Stop(SaveFailureText(err, file, reason));
    return true;
}

NimbWString FailedItemText(const NimbWString& name, NimbErr err) {
    const NimbWString words = ErrorReasonText(err);
    // Both values go into one arg() call, which fills them in a single pass, so a file name that
    // itself contains "%2" stays as it is. The number stands bare here, "a.jpg (-50)", without the
    // "Error: " that ErrorCodeText puts before it.
    return QStringLiteral("%1 (%2)").arg(name, words.isEmpty() ? QString::number(int(err)) : words);
}

NimbWString FailedItemText(const NimbWString& name, NimbErr err, const NimbWString& reason) {
    return reason.isEmpty() ? FailedItemText(name, err)
                            : QStringLiteral("%1 (%2)").arg(name, reason);
}

NimbWString FailureListText(const NimbWString& heading, const QStringList& items) {
    NimbWString text = heading;
    // With 25 items the first 20 are named and the last line reads "and 5 more"; with exactly 20
    // all are named and no such line follows.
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

NimbWString SavedCountText(int32_t saved, int32_t total) {
    // The number saved chooses the wording, not the total: 1 of 3 takes "was", while 0 of 3 and 2
    // of 3 take "were".
    return NimbLocalizer::Localize(saved == 1 ? "$$$/QVEditorMgr_OneSavedOfTotal=%1 of %2 pictures "
                                                "was saved. Not saved:"
                                              : "$$$/QVEditorMgr_SavedCountOfTotal=%1 of %2 "
                                                "pictures were saved. Not saved:")
        .arg(saved)
        .arg(total);
}

NimbWString BatchSaveReportText(int32_t saved, int32_t total, const QStringList& failed,
                                const QStringList& changedByOther, int32_t notReached) {
    // Saved and total are not compared here. Only the two lists and the count of pictures not
    // reached decide whether there is anything to tell, so a caller must enter each unsaved
    // picture in one of them.
    if (failed.isEmpty() && changedByOther.isEmpty() && notReached <= 0) return {};
    // The heading that ends in "Not saved:" is used only when failed items follow it. With one
    // changed file out of three and no failures, the text starts "2 of 3 pictures were saved." and
    // the changed file comes in its own paragraph below.
    NimbWString text =
        failed.isEmpty()
            ? NimbLocalizer::Localize(
                  saved == 1 ? "$$$/QVEditorMgr_OneSaved=%1 of %2 pictures was saved."
                             : "$$$/QVEditorMgr_SavedCount=%1 of %2 pictures were saved.")
                  .arg(saved)
                  .arg(total)
            : FailureListText(SavedCountText(saved, total), failed);
    if (!changedByOther.isEmpty())
        text += QLatin1Char('\n') + SkippedChangedFilesText(changedByOther);
    if (notReached > 0)
        text += QLatin1Char('\n') +
                NimbLocalizer::Localize(notReached == 1
                                            ? "$$$/QVEditorMgr_OneNotReached=Stopped: %1 picture "
                                              "was not reached and is as it was."
                                            : "$$$/QVEditorMgr_NotReached=Stopped: %1 pictures "
                                              "were not reached and are as they were.")
                    .arg(notReached);
    return text;
}

bool ReportBatchSave(int32_t saved, int32_t total, const QStringList& failed,
                     const QStringList& changedByOther, int32_t notReached) {
    const NimbWString text = BatchSaveReportText(saved, total, failed, changedByOther, notReached);
    // An empty text means that all went well, so the report needs no test of its own and cannot
    // disagree with BatchSaveReportText.
    if (text.isEmpty()) return false;
    NimbAlert::Caution(text);
    return true;
}

void ReportSaveUnconfirmed(const NimbFile*) {
    NimbAlert::Caution(NimbLocalizer::Localize(
        "$$$/QVHFSSupplier_SavedNotConfirmed=The file was saved, but the system could not "
        "confirm that it is on disk."));
}

// Does not check for an empty list, which would leave the heading with nothing under it; both
// callers here test for that first.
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
               "allows and were shortened in their IPTC copy only:") +
           QLatin1Char('\n') + cutFields.join(QLatin1Char('\n'));
}

bool ReportTextsCut(const QStringList& cutFields) {
    const NimbWString text = TextsCutNoticeText(cutFields);
    if (text.isEmpty()) return false;
    NimbAlert::Note(text);
    return true;
}

namespace {

// A code's words, or its number where it has none.
NimbWString WordsOrCode(NimbErr err) {
    const NimbWString words = ErrorReasonText(err);
    return words.isEmpty() ? ErrorCodeText(err) : words;
}

}  // namespace

NimbWString PreferencesNotSavedText(NimbErr err, const NimbWString& path) {
    return NimbLocalizer::Localize(
               "$$$/SaveFailure_Preferences=The settings could not be saved: ^1. They stay in "
               "force until Quorvel quits; the preference file \u201C^0\u201D is as it was.")
        .replace(QStringLiteral("^0"), path)
        .replace(QStringLiteral("^1"), WordsOrCode(err));
}

bool ReportPreferencesNotSaved(NimbErr err, const NimbWString& path) {
    if (err == kNoErr) return false;
    NimbAlert::Caution(PreferencesNotSavedText(err, path));
    return true;
}

NimbWString PreferencesUnreadableText(NimbErr err, const NimbWString& path,
                                      const NimbWString& keptPath) {
    // The two texts put different paths into ^0: the original path when the file stayed in place,
    // the new one when it was moved aside. Only the first promises that the settings will not be
    // saved over the file.
    if (keptPath.isEmpty())
        return NimbLocalizer::Localize(
                   "$$$/Preferences_Unreadable=The preference file \u201C^0\u201D could not be "
                   "read: ^1. It is left as it is: Quorvel starts with the default settings "
                   "and does not save its settings over it.")
            .replace(QStringLiteral("^0"), path)
            .replace(QStringLiteral("^1"), WordsOrCode(err));
    return NimbLocalizer::Localize(
               "$$$/Preferences_KeptAside=The preference file could not be read: ^1. It was kept "
               "as \u201C^0\u201D, and Quorvel starts with the default settings.")
        .replace(QStringLiteral("^0"), keptPath)
        .replace(QStringLiteral("^1"), WordsOrCode(err));
}
