#pragma once
// The one place where a failed save becomes words. Suppliers and stores
// answer a code and, where they know one, a reason; the command the user gave
// (the editor's save, a multi-file save, the preference window's OK) shows
// the result through ReportSaveFailure, so a failure is told exactly once.

#include <QStringList>

#include "nimb/NimbTypes.h"

class NimbFile;

// The code alone, "Error: N": for a step of a command that has no more to
// say than its code (a dropped file that could not be copied or moved).
NimbWString ErrorCodeText(NimbErr err);

// Why a code failed, in the words that follow "Could not save ...: "
// ("permission denied", "no space left on the disk"); empty for a code that
// has no words of its own, which then is shown as its number.
NimbWString ErrorReasonText(NimbErr err);

// A reason, when there is one, is the message: it already says what was not
// saved and why; a line naming the file follows when there is a file.
// Without one, the file and the code's words: "Could not save “a.jpg”:
// permission denied." A file that is gone is told so whatever the code (a
// missing folder reaches the writers as many different codes). Only a code
// without words shows its number ("Could not save. Error: N").
NimbWString SaveFailureText(NimbErr err, const NimbFile* file, const NimbWString& reason);

// Why a picture could not be opened (held open while an editor shows it),
// naming it: "“a.jpg” could not be opened: permission denied." In the
// words of a failed save's reasons; a file that is gone is told so whatever
// the code, and a code without words shows its number.
NimbWString OpenFailureText(NimbErr err, const NimbFile* file);

// Shows SaveFailureText as a stop alert. Nothing for kNoErr, and nothing for
// kErrUserCancelled: the user already knows. Answers whether it showed one.
bool ReportSaveFailure(NimbErr err, const NimbFile* file, const NimbWString& reason);

// One item of a command over many that failed with a code: "name (reason)",
// or "name (N)" for a code without words.
NimbWString FailedItemText(const NimbWString& name, NimbErr err);
// The same with the reason the writers gave, when they gave one: "name
// (reason)"; the code's words tell less (a refused save plan says which part
// of the file could not be read, its code only that something was too large).
NimbWString FailedItemText(const NimbWString& name, NimbErr err, const NimbWString& reason);

// A command over many items that failed for some: the heading, then one item
// a line; a long list ends with how many more there are, so the alert stays
// on the screen.
NimbWString FailureListText(const NimbWString& heading, const QStringList& items);

// Shows FailureListText as a caution. Nothing for an empty list. Answers
// whether it showed one.
bool ReportFailureList(const NimbWString& heading, const QStringList& items);

// The heading of a save of many files that left some unsaved: "2 of 3
// pictures were saved. Not saved:".
NimbWString SavedCountText(int32_t saved, int32_t total);

// The end of a save of many pictures that left some unsaved, in one message:
// how many of `total` were saved, the failed ones one a line (FailedItemText),
// those another program changed (as SkippedChangedFilesText names them) and,
// when the user stopped the run, how many were not reached. Empty when every
// picture was saved.
NimbWString BatchSaveReportText(int32_t saved, int32_t total, const QStringList& failed,
                                const QStringList& changedByOther, int32_t notReached);
// Shows it as a caution; nothing when it is empty. Answers whether it showed one.
bool ReportBatchSave(int32_t saved, int32_t total, const QStringList& failed,
                     const QStringList& changedByOther, int32_t notReached);

// A save that replaced the file although the system could not confirm that
// the new version is on disk: told as a caution, the save itself is done.
void ReportSaveUnconfirmed(const NimbFile* file);

// A save of several files without a window to ask in leaves out every file
// another program changed since it was read; one note names them all.
// Nothing for an empty list.
NimbWString SkippedChangedFilesText(const QStringList& names);
void ReportSkippedChangedFiles(const QStringList& names);
// A save that cut texts to the longest their IIM datasets may hold: names
// the fields, one per line. Empty when nothing was cut.
NimbWString TextsCutNoticeText(const QStringList& cutFields);

// Shows TextsCutNoticeText as a note after a save that succeeded; nothing
// when nothing was cut. Answers whether it showed one.
bool ReportTextsCut(const QStringList& cutFields);

// The preference file could not be written (the preference window's OK, the
// quit): the settings stay in force for this run, the file on disk is as it
// was. Names the file and the reason.
NimbWString PreferencesNotSavedText(NimbErr err, const NimbWString& path);
// Shows it as a caution; nothing for kNoErr. Answers whether it showed one.
bool ReportPreferencesNotSaved(NimbErr err, const NimbWString& path);

// The preference file could not be read at start-up: the program starts with
// the default settings. `keptPath` is where the unreadable file was moved
// (empty when it stayed where it was).
NimbWString PreferencesUnreadableText(NimbErr err, const NimbWString& path,
                                      const NimbWString& keptPath);
