#pragma once
// One watched folder of the Vigilo plug-in: what counts as a change, how a
// change is told, how often the folder is checked, and the tasks for files
// that arrive. Its module (QVVigilo) decides when it checks (Check), on its
// timer and on the system's change reports; the item tells the module what it
// found: 'FWUp' for a plain update of its row, 'FWOn' when something worth a
// warning or a task happened.
//
// What is new is decided by a snapshot of the folder's files, keyed by name,
// size and modification time, kept with the item's settings, so a restart
// does not make old files new. A file counts only once it has arrived: its
// size and times stood still for the quiet time (kQuietTime), seen unchanged
// by at least two checks, and no program has it open for writing where the
// system can tell (QVWriterProbe). A copy that pauses, or a writer that
// opens and closes the file for every piece, is left until then; a file
// whose task is refused because a writer opened it meanwhile is tried again
// at a later check. The program's own saves of a file, the item's tasks
// included, are not changes. Only regular files are looked at, without following links; hidden
// and partial names (".name", "name~", ".part", ".tmp") are passed over.
//
// Everything runs on the user-interface thread.

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "nimb/NimbMessageHandler.h"

class QVByteReader;
class QVByteWriter;

class QVVigiloItem : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVVigiloItem)
public:
    // Sent by an item to its module; the sender is the item: redraw its row.
    static constexpr uint32_t kMsgUpdated = FourCC("FWUp");
    // Sent by an item to its module; the sender is the item: warn, run the tasks.
    static constexpr uint32_t kMsgAlert = FourCC("FWOn");

    // States of the row.
    static constexpr int32_t kStateSnapshot = 0;
    static constexpr int32_t kStateWatching = 1;
    static constexpr int32_t kStateChanged = 2;
    static constexpr int32_t kStateMissing = 3;

    // Seconds between checks: 10 unless set, kept within a second and a day.
    static constexpr int32_t kDefaultInterval = 10;
    static constexpr int32_t kMinInterval = 1;
    static constexpr int32_t kMaxInterval = 24 * 60 * 60;
    // A folder's files the snapshot holds at most; the rest is not watched.
    static constexpr int32_t kMaxFiles = 100000;
    // Tasks pass over larger files.
    static constexpr int64_t kDefaultMaxTaskFileSize = int64_t(1) << 30;
    // How long a file's size and times must stand still before it counts as
    // arrived (milliseconds): longer than the pauses of slow shares, card
    // readers and transfer programs.
    static constexpr int64_t kQuietTime = 5000;

    // One file's version as the snapshot keeps it.
    struct Stamp {
        int64_t size = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Snapshot = std::map<QString, Stamp>;  // by file name

    // What the last check found (file names).
    struct Findings {
        QStringList added;        // new files that arrived
        QStringList removed;      // files that left
        QStringList changed;      // files another program rewrote
        bool missingNow = false;  // the folder has just become unreachable
    };

    QVVigiloItem();
    ~QVVigiloItem() override;
    void FreeMembers() override;

    // A new item for a folder: the initial settings, state snapshot.
    void InitWith(const NimbWString& folderPath, NimbMessageHandler* module);
    void SetModule(NimbMessageHandler* module) { iModule = module; }

    // ---- settings ----
    NimbWString GetFolderPath() const { return iFolderPath; }
    // The folder's name (its last component); empty without a path.
    NimbWString GetFolderName() const;
    // A new folder: watched anew from a snapshot.
    void SetFolder(const NimbWString& path);
    bool GetWarnIfAdded() const { return iWarnIfAdded; }
    void SetWarnIfAdded(bool on) { iWarnIfAdded = on; }
    bool GetWarnIfRemoved() const { return iWarnIfRemoved; }
    void SetWarnIfRemoved(bool on) { iWarnIfRemoved = on; }
    bool GetWarnIfChanged() const { return iWarnIfChanged; }
    void SetWarnIfChanged(bool on) { iWarnIfChanged = on; }
    bool GetWarnByBlinking() const { return iWarnByBlinking; }
    void SetWarnByBlinking(bool on) { iWarnByBlinking = on; }
    bool GetWarnBySysBeep() const { return iWarnBySysBeep; }
    void SetWarnBySysBeep(bool on) { iWarnBySysBeep = on; }
    bool GetWarnByAlert() const { return iWarnByAlert; }
    void SetWarnByAlert(bool on) { iWarnByAlert = on; }
    int32_t GetInterval() const { return iInterval; }
    // 0 or less gives the default; the rest is kept within the bounds.
    void SetInterval(int32_t seconds);
    bool GetApplyActions() const { return iApplyActions; }
    void SetApplyActions(bool on) { iApplyActions = on; }
    NimbWString GetDescriptionPath() const { return iDescriptionPath; }
    void SetDescriptionPath(const NimbWString& path) { iDescriptionPath = path; }
    uint32_t GetWorkflowId() const { return iWorkflowId; }
    void SetWorkflowId(uint32_t id) { iWorkflowId = id; }
    bool HasTasks() const { return !iDescriptionPath.isEmpty(); }

    // ---- state ----
    int32_t GetState() const { return iState; }
    int32_t GetCount() const { return iCount; }
    int32_t GetPreviousCount() const { return iPreviousCount; }
    int32_t GetErrorCode() const { return iErrorCode; }
    bool WasAlerted() const { return iAlerted; }
    void SetAlerted(bool alerted) { iAlerted = alerted; }
    const Findings& GetFindings() const { return iFindings; }
    const Snapshot& GetSnapshot() const { return iKnown; }
    // Files that arrived and wait for the tasks.
    const QStringList& GetWaitingFiles() const { return iWaiting; }
    // Takes a new snapshot at the next check; the changed state ends.
    void Reset();
    // The arrivals were dealt with by the tasks: the folder watches on, and
    // the next change is told again.
    void EndChange() {
        if (iState == kStateChanged) iState = kStateWatching;
        iAlerted = false;
    }
    // The files now in the folder get the tasks as if they had just arrived.
    void TreatPresentFilesAsNew();

    // ---- checking ----
    // Looks at the folder once and tells the module. The module's clock
    // calls it when it is due; a test may call it at any time.
    void Check();
    // When the next check is due, on the module's clock (milliseconds); a
    // file that has not stood still yet brings it closer.
    int64_t GetNextCheck() const { return iNextCheck; }
    void ScheduleCheck(int64_t at) {
        if (at < iNextCheck) iNextCheck = at;
    }
    // What the program wrote itself: the file's version now is not a change.
    void NoteOwnWrite(const QString& name);

    // ---- tasks ----
    // Inserts the description into each waiting file (each saved), then
    // runs the workflow button on it. Answers false when the description is
    // missing (nothing was done; the files wait) or a file was not saved.
    bool RunTasks();
    // Whether the last RunTasks found no description.
    bool DescriptionMissing() const { return iDescriptionMissing; }

    // ---- the stored record ----
    void Write(QVByteWriter& out) const;
    // False (and the item unchanged) for a record that is cut short or out
    // of bounds.
    [[nodiscard]] bool Read(QVByteReader& in);

    // Tasks pass over files larger than this; tests make it small.
    static void SetMaxTaskFileSize(int64_t bytes);
    static int64_t GetMaxTaskFileSize();
    // The module's clock, in milliseconds.
    static int64_t Now();
    // Test hooks: the quiet time (kQuietTime unless set), and a factor for
    // every other duration of the watch (intervals, the checks while a file
    // settles, the delay after a change report), so tests run in seconds.
    static void SetQuietTime(int64_t milliseconds);
    static int64_t GetQuietTime();
    static void SetTimeScale(double factor);
    // A duration of the watch (milliseconds) as the time scale makes it.
    static int64_t Scaled(int64_t milliseconds);

private:
    // A file not yet arrived: the version last seen, since when it stood
    // still, and by how many checks.
    struct Settling {
        Stamp stamp;
        int64_t changedNs = 0;  // the change time, which no program sets back
        int64_t since = 0;      // on the module's clock
        int32_t checks = 0;
        // Unchanged for the quiet time, over two checks at least.
        bool StoodStill(int64_t now) const;
    };
    using Versions = std::map<QString, std::pair<Stamp, int64_t>>;  // stamp, change time

    // The folder's regular files as they stand; false when the folder cannot
    // be read (outError: the reason).
    bool ScanFolder(Versions& outFiles, int& outError) const;
    // Whether a file seen again at `stamp` has arrived now; `settling` keeps
    // what the next check needs when it has not.
    bool HasArrived(const QString& name, const Stamp& stamp, int64_t changedNs, int64_t now,
                    std::map<QString, Settling>& settling) const;
    // Whether the program's own last save of the file made its version now.
    bool IsOwnWrite(const QString& name, const Stamp& stamp) const;
    bool IsTaskFile(const QString& name) const;
    void Tell(uint32_t code);
    void ScheduleNext(bool soon);

    NimbMessageHandler* iModule = nullptr;  // not owned
    NimbWString iFolderPath;
    bool iWarnIfAdded = true;
    bool iWarnIfRemoved = false;
    bool iWarnIfChanged = false;
    bool iWarnByBlinking = true;
    bool iWarnBySysBeep = false;
    bool iWarnByAlert = false;
    int32_t iState = kStateWatching;
    int32_t iInterval = kDefaultInterval;
    bool iAlerted = false;
    int32_t iCount = 0;
    int32_t iPreviousCount = 0;
    int32_t iErrorCode = 0;
    int32_t iPreviousErrorCode = 0;
    bool iApplyActions = false;
    NimbWString iDescriptionPath;
    uint32_t iWorkflowId = 0;
    bool iDescriptionMissing = false;

    Snapshot iKnown;                         // stored: the files seen and dealt with
    std::map<QString, Settling> iUnsettled;  // seen, not yet arrived
    std::map<QString, Stamp> iOwn;           // versions our own writes made
    QStringList iWaiting;                    // arrived, for the tasks
    Findings iFindings;
    int64_t iNextCheck = 0;
};
