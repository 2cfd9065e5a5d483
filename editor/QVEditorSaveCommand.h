#pragma once
// An editor's save command: the entries of the editor's mask go into its
// asset's caption records, and the asset is saved as the options say; one
// QVSaveOutcome tells what happened. The checks that may stop a save (the
// compulsory fields, the delegate's, each entry's own) and the writing of
// the entries run through the editor's operations, which plug-ins override;
// nothing is sent to the editor. Failures are told as the options say, in
// one message here (SaveAssetAndTell).
//
// It keeps what a later save compares with: the version of the file the
// entries show and the file's time after the editor's own last save.
// Owned by its editor, which it never outlives.

#include <QDateTime>
#include <vector>

#include "assets/QVSaveOutcome.h"
#include "editor/QVSaveCommandOptions.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class QVAnpaInfo;
class QVAsset;
class QVEditor;
class QVExifInfo;

class QVEditorSaveCommand {
public:
    explicit QVEditorSaveCommand(QVEditor& editor);
    QVEditorSaveCommand(const QVEditorSaveCommand&) = delete;
    QVEditorSaveCommand& operator=(const QVEditorSaveCommand&) = delete;

    // Saves the editor's picture. A check that stopped the save (it already
    // told why), a value that could not be written or an editor without a
    // picture answers kErrUserCancelled.
    [[nodiscard]] QVSaveOutcome SavePicture(const QVSaveCommandOptions& options);
    // Save As: the user chooses where to; false when nothing was saved.
    [[nodiscard]] bool SavePictureAs();

    // Off, a save skips the compulsory fields; the delegate's checks run
    // on every save road all the same.
    void SetCheckCompulsory(bool check) { iCheckCompulsory = check; }
    bool GetCheckCompulsory() const { return iCheckCompulsory; }
    // See QVEditor::SetKeepFurtherValues.
    void SetKeepFurtherValues(bool keep) { iKeepFurtherValues = keep; }

    // The compulsory fields left empty, as the compulsory question names
    // them (a blank, then each title quoted, comma-separated); empty when none.
    NimbWString MissingCompulsoryFields() const;

    // Notes the file's version the entries now show (after a load or a save).
    void NoteShownVersion();
    // A new picture: no change notice comes from a save of this editor yet.
    void ForgetOwnSave() { iOwnSaveTime = {}; }
    // The asset's file is as the editor's own last save left it: its change
    // notice is no reason to offer a reload.
    bool IsOwnSaveOf(QVAsset* asset) const;

private:
    // The text each entry gave the save when it wrote, and the version of
    // the file the entries showed then: once the save reached the file,
    // that text is what each entry counts as saved.
    struct SaveBase {
        std::vector<NimbWString> written;
        QVFileIdentity version;
        QVFileIdentity sidecarVersion;
    };
    SaveBase TakeSaveBase() const;
    // Only a save's outcome marks the entries saved; entries loaded again
    // during the save (another program's version) keep what they loaded.
    void MarkEntriesSaved(const SaveBase& base);
    // Every entry's own check (dates, times); false after telling the user.
    bool CheckEntryValues();
    // The caption record the entries are written into, cleared or refilled
    // as the save preferences say; null without one.
    QVAnpaInfo* PrepareRecord();
    // The entries into the records; false when one could not be written.
    bool WriteEntries(QVAnpaInfo* iptc, QVExifInfo* exif);
    // What follows a successful save in the editor and the program.
    void NoteSaved();
    // The asset's save with what follows from its outcome: a file changed by
    // another program asked about (unless the options skip it), a failure
    // told (unless collected), an unconfirmed write and cut texts noted.
    QVSaveOutcome SaveAssetAndTell(const QVSaveCommandOptions& options);
    // The file was changed by another program since it was read: asks the
    // user whether to replace those changes, reload or go on editing.
    // Answers the outcome of the save to report (kErrUserCancelled: none).
    QVSaveOutcome AnswerFileChanged();

    QVEditor& iEditor;
    bool iCheckCompulsory = true;
    bool iKeepFurtherValues = false;
    // The file's time after the editor's own last save.
    QDateTime iOwnSaveTime;
    // The version of the file the entries were loaded from or last saved
    // to; a record read again since (another program changed the file) is
    // no reason to forget it.
    QVFileIdentity iShownVersion;
    QVFileIdentity iShownSidecarVersion;  // of the sidecar the caption came from
};
