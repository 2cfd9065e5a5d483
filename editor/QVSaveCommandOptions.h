#pragma once
// How one run of an editor's save command should go, for a caller that saves
// many files or has no window to ask in (a multi-file save, a batch insert,
// and the batch writers of the plug-ins). It replaces flags set on the editor
// around the call: the caller hands the options to QVEditor::SaveWithOptions
// and reads what happened from the QVSaveOutcome it answers. The user's own
// save (the Save command, Ctrl+S) runs with the defaults.

struct QVSaveCommandOptions {
    // A file another program changed since its caption was read is left
    // alone without asking (there is no window to ask in): the outcome
    // answers kErrFileBusy (QVSaveOutcome::ChangedByOther), nothing is shown,
    // and the caller names it with the others it skipped.
    bool skipChangedFiles = false;
    // A failed save is not told: the caller tells the failures of its whole
    // run together, from the outcomes.
    bool collectFailures = false;
    // The save does not step to the next picture afterwards, whatever the
    // next-after-show preference says (as 'Asav' never does).
    bool noStep = false;
};
