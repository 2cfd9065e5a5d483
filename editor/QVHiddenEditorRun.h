#pragma once
// One run of saves over many pictures through editors nobody sees: the
// multi-file save, the batch insert (and Vigilo's tasks, which go through
// it) and Tessily's Replace All in Files. Every picture of such a run is
// opened, filled and saved the same way:
// - its editor is made, never opened (QVEditorMgr::CreateEditor): opening
//   runs the automatic insert of a description, and the save would then
//   write a stranger's values into the picture;
// - the run makes that editor once and loads picture after picture into it
//   as into a new one (QVEditor::StartAfresh): nothing of one picture (its
//   values, what a description put in, undo, marks of its Exif page)
//   reaches the next; nobody sees the editor, so its entries leave their
//   views alone, it makes no picture and its pages build no lists
//   (QVEditor::DefersViews), until its window shows;
// - a picture another program changed since the program read it is read
//   again before its editor is made: the change goes into what the file
//   holds now, with the bytes a fresh start of the program would write; it
//   is refused as changed by another program only when the file changes
//   again before the write;
// - the last description is not remembered while the run lasts, so no
//   picture's values reach the next one (or Insert Last afterwards);
// - the save writes only the entries the run changed: a value it did not
//   set keeps the bytes the file has and is no reason to refuse the save;
// - the compulsory-field question is asked at most once, for the run,
//   naming the pictures; each save then skips the question (the editor
//   delegate's checks still run);
// - what went wrong is told once at the end (QVEditorMgr reports).
// Lives on the stack of the command that runs it (or as long as a plug-in's
// run); not copyable.

#include <QStringList>
#include <memory>
#include <unordered_set>
#include <vector>

#include "assets/QVSaveOutcome.h"
#include "nimb/NimbObject.h"
#include "nimb/NimbTypes.h"

class FQProgressMgr;
class QVAsset;
class QVAssetHandler;
class QVEditor;
class QVEditorMgr;
class QVSaveBatch;

class QVHiddenEditorRun {
public:
    // With a progress title and text (localised keys), a progress window
    // with Stop shows the run where widgets exist.
    explicit QVHiddenEditorRun(QVEditorMgr& manager, const char* progressTitle = nullptr,
                               const char* progressText = nullptr);
    ~QVHiddenEditorRun();
    QVHiddenEditorRun(const QVHiddenEditorRun&) = delete;
    QVHiddenEditorRun& operator=(const QVHiddenEditorRun&) = delete;

    // False once the user pressed Stop; the run ends before the next picture.
    bool Step(int32_t remaining, double fraction);

    // The picture's editor, made without the automatic insert and never
    // shown; null when none can be made. A picture another program changed
    // since it was read is read again first (QVAsset::ReadAgain), so the
    // run changes what the file holds now. The run's editor, closed after
    // the previous picture, takes the picture as a new editor would; while
    // it still shows one, another editor is made. An editor the user has
    // open for the picture is no hidden one: callers look for it first.
    // A picture that cannot be edited (its file is gone or cannot be opened,
    // its format takes no IPTC) gets no editor: it is named once in the
    // run's report with its reason, and no box shows.
    QVEditor* Open(QVAssetHandler* handler, QVAsset* asset);
    // Saves the editor's picture as the run does (see above) and counts the
    // outcome under the picture's name. A picture without a change the run
    // made, whose file is still the version read, is not written and counts
    // as saved; one whose file changed again since is refused as changed by
    // another program (unless, read afresh, it holds what was read). The
    // run's batch may hold the commit back for its group: the outcome
    // answered is then pending, and the picture is counted (and its save
    // noted) once the group is committed, by the latest at Finish; Stop
    // ends the run after that.
    QVSaveOutcome Save(QVEditor* editor);
    // Closes a hidden editor of the run: the run's own editor leaves its
    // picture and waits for the next (Finish or the run's end deletes it),
    // any other is deleted. A picture whose save did not go through is read
    // again once no editor shows it, as at the end of the run: its record
    // held the run's values, which its file does not.
    void Close(QVEditor* editor);
    // The picture's outcome is known (a save that was not pending, one not
    // made): what the run and its question read of it goes
    // (QVRunReadRecords). A pending save's picture goes when its outcome
    // comes.
    void OutcomeKnown(QVAsset* asset);

    // Whether the run needs the compulsory question at all: some field
    // definition is compulsory.
    bool HasCompulsoryFields() const;
    // The compulsory question of the run: `pictures` are lines "name:
    // "Field", "Field"". Asked once; later calls answer as the user did.
    // True (nothing asked) for an empty list.
    bool ConfirmCompulsory(const QStringList& pictures);
    // The run never asks: each save skips the compulsory fields (the batch
    // insert's way).
    void SkipCompulsoryQuestion() { iCompulsory = Compulsory::kSaveAnyway; }
    // The line ConfirmCompulsory wants for the editor's picture; empty when
    // no compulsory field of it is empty.
    static NimbWString MissingCompulsoryLine(const QVEditor& editor);

    // A picture that was not saved for a reason the caller knows (it waits
    // in an open editor).
    void NoteNotSaved(const NimbWString& item) { iNotSaved << item; }
    // Whether Open refused the picture (and named it in the report).
    bool WasRefused(const QVAsset* asset) const;
    // Whether a run is under way: editors it makes show no box of their own.
    static bool IsAnyRunning() { return sRunning > 0; }
    int32_t GetSavedCount() const { return iSaved; }
    bool AllSaved() const { return iNotSaved.isEmpty() && iChangedByOther.isEmpty(); }

    // Flushes the folders and tells the result of the run in one message:
    // how many of `total` were saved, the others by name, those another
    // program changed, and how many the user's Stop left out.
    void Finish(int32_t total, int32_t notReached);

private:
    // Names the picture once in the report with the reason it got no editor.
    void Refuse(QVAsset* asset, NimbErr code, const NimbWString& reason);
    void Count(const NimbWString& name, QVAsset& asset, const QVSaveOutcome& outcome);
    void ReadNotSavedAgain();
    // The pictures whose outcome came since, each let go of once no editor
    // shows it (QVRunReadRecords).
    void LetGoOfDone();
    // The run's editor while it is still one of the manager's; null before
    // the first Open and once it went (an alert's event loop may close it).
    QVEditor* LiveEditor() const;
    void DeleteOwnEditor();

    QVEditorMgr& iManager;
    bool iRemembered = false;  // the remember-last-description switch before the run
    std::unique_ptr<QVSaveBatch> iBatch;
    NimbPtr<FQProgressMgr> iProgress;
    enum class Compulsory { kNotAsked, kSaveAnyway, kStop };
    Compulsory iCompulsory = Compulsory::kNotAsked;
    int32_t iSaved = 0;
    QStringList iNotSaved;
    QStringList iChangedByOther;
    std::vector<QVAsset*> iReadAgain;  // retained: not saved, to be read again
    std::vector<QVAsset*> iDone;       // retained: outcome come, records to let go of
    bool iFinished = false;
    QVEditor* iEditor = nullptr;  // the run's own, in the manager's list
    std::weak_ptr<bool> iEditorAlive;
    bool iEditorParked = false;  // closed by the run: as new, waiting for a picture
    QStringList iRefused;        // the paths of the pictures Open named
    static inline int sRunning = 0;
};

// What a batch road's question and run read of each picture (its caption and
// Exif records, streams, XMP tree) is let go of once the picture's outcome
// is known, so the road's memory does not grow with the number of pictures.
// What a picture held before the road began (a gallery's read for its marks,
// an editor's) stays, as does the caption status; a picture an editor shows
// keeps everything. Lives on the command's stack around its question and
// run; at its end the pictures the run never reached (the question answered
// No, Stop) are let go of too, and the freed memory is given back to the
// system once the command has returned (QVFreedMemory). Nested in another
// (the multi-picture save's run inside its question's), it does nothing: the
// outermost knew what was held before.
// What a save keeps of each picture (the note of the version it left) is
// made for every picture when the road begins, side by side: made in each
// save, among what the save frees, each would keep a page of that memory.
class QVRunReadRecords {
public:
    explicit QVRunReadRecords(const std::vector<QVAsset*>& pictures);
    ~QVRunReadRecords();
    QVRunReadRecords(const QVRunReadRecords&) = delete;
    QVRunReadRecords& operator=(const QVRunReadRecords&) = delete;
    // The asset's outcome is known: its records go when this road read them.
    static void LetGoOf(QVAsset* asset);
    // The same before the outcome (a question's count done with the
    // picture): what the road reads of it later goes too.
    static void LetGoOfForNow(QVAsset* asset);
    // A question that reads every picture before its run does (the
    // multi-picture save's count) is done with the picture: its records stay
    // for the run, which reads the pictures in the same order and would
    // otherwise read each one again, while at most kKeptForRun pictures'
    // do; past that they go as LetGoOfForNow lets them go. A run over
    // thousands thus holds no more than one over hundreds. The run still
    // reads a picture again that another program changed meanwhile.
    static void KeepForRunOrLetGo(QVAsset* asset);
    static constexpr size_t kKeptForRun = 512;

private:
    void Release(QVAsset* asset, bool done);
    static void DropRecords(QVAsset* asset);

    std::unordered_set<QVAsset*> iRead;   // retained: held nothing when the road began
    size_t iKeptForRun = 0;               // pictures whose question's records stay
    static QVRunReadRecords* sOutermost;  // this one only when it is the outermost
};
