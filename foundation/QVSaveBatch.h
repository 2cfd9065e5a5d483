#pragma once
// A run of saves of many files on one thread (a multi-file save, a batch
// insert, and later the import and watched-folder plug-ins). While a batch is
// open, each QVSafeRewrite on the thread still writes a temporary file,
// flushes it and renames it over the original, so a crash never leaves a half
// file; what the batch changes is the flush of the folder: each folder that a
// rename went into is flushed once, by Finish, after all of its renames,
// instead of once per file. The replaced originals are closed on the
// batch's own thread (their last close frees their blocks), and Finish waits
// for those closes before it flushes. The same thread makes the next
// rewrite's unnamed temporary file ahead, in the folder the last one went
// into (inside a GroupScope, where renames come late, each take asks for
// the next): a new file costs the file system a search for a free inode,
// which then runs beside the save instead of in it.
//
// The durability of the whole is unchanged: every file's content is on disk
// before its rename, and the caller reports the batch as done only after
// Finish flushed the folders.
//
// Group commit: a road that can hear a save's outcome later (the hidden
// editor run, through a GroupScope) lets the batch hold back the commits of
// its pictures (each allowed by a CommitMayWait around one picture's
// write). A held commit stops once its new file is complete and its
// writeback handed to the batch's thread (StartWritebackOf); the group (GroupFiles() files or
// kGroupBytes, whichever comes first, or whatever is held when the batch finishes) is then
// committed together: every new file flushed, one after the other (on a
// journaled file system the first flush's commit carries the others), then
// each named, checked and renamed in turn, then the folders flushed, and
// only then is each caller told its outcome, in order. A full group is
// committed on a thread of its own while the saves go on writing the next
// one; its callers are told on the batch's thread, at the end of a later
// GroupScope once it is done, and by the latest when the next group is full,
// at CommitGroup or at Finish. So:
// - each original stays locked until its own rename, and another program's
//   change, removal or rename of it while the group waits refuses that file
//   alone (its temporary file goes, as in a single save);
// - a new file stays unnamed until just before its own rename: a kill
//   leaves every picture old or new and at most one named temporary file;
// - a full disk commits what is held and holds back nothing more; the write
//   that met it waits for that commit and for the closes of the replaced
//   originals (only their last close frees their blocks), and is then tried
//   once more, on its own (MakeRoom), before its save is refused;
// - a folder whose flush failed leaves each of its pictures "saved, not
//   confirmed" (kErrSavedNotConfirmed), as a single save would;
// - a later rewrite of a file whose commit is held commits the group first.
//
// Batches nest: an inner batch joins the outer one, which does the flushing
// (and the grouping: an inner batch groups nothing).
// A batch destroyed without Finish flushes all the same (a rename must not
// stay unconfirmed because its caller returned early).
//
// Not copyable; lives on the stack of the command that saves.

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "foundation/QVFileLayer.h"
#include "nimb/NimbTypes.h"

class QVFileIdentity;
class QVSafeRewrite;

class QVSaveBatch {
public:
    QVSaveBatch();
    ~QVSaveBatch();
    QVSaveBatch(const QVSaveBatch&) = delete;
    QVSaveBatch& operator=(const QVSaveBatch&) = delete;

    // A rewrite of `path` that failed with `err` (and left the original as it was).
    struct Failure {
        QString path;
        NimbErr err = kNoErr;
    };

    // Flushes every folder noted since the last Finish, each once (after
    // every replaced original and the spare temporary file are closed). kNoErr,
    // or kErrSavedNotConfirmed when a folder could not be flushed, here or by
    // a group since the last Finish: its files were replaced, but the system
    // could not confirm that the new names are on disk (GetUnconfirmedFolders
    // names them). An inner batch answers kNoErr.
    [[nodiscard]] NimbErr Finish();

    // The batch that does the flushing on this thread (the outermost), or null.
    static QVSaveBatch* Current();

    // How many commits, or how many bytes of new files, a group holds at most.
    // Each journal commit costs a flush's wait: on a journaled file system a
    // group costs about two (its files' flush, its folder's), whatever its
    // size, so the groups are large.
    static constexpr size_t kGroupFiles = 128;
    static constexpr int64_t kGroupBytes = int64_t(32) << 20;
    // kGroupFiles, or fewer where the process may open too few descriptors
    // for them: a held commit keeps three open (the original, its lock, the
    // new file), and the rest of the program needs its own.
    static size_t GroupFiles();

    // While one is open, the batch may hold commits back (it must be the
    // outermost batch; an inner one holds nothing). Its end commits the group
    // once it is full or the disk filled.
    class GroupScope {
    public:
        explicit GroupScope(QVSaveBatch& batch);
        ~GroupScope();
        GroupScope(const GroupScope&) = delete;
        GroupScope& operator=(const GroupScope&) = delete;

    private:
        QVSaveBatch* iBatch;
    };

    // Around one file's write: its commit may wait for its group, inside a
    // GroupScope. At most one commit is held for each.
    class CommitMayWait {
    public:
        CommitMayWait();
        ~CommitMayWait();
        CommitMayWait(const CommitMayWait&) = delete;
        CommitMayWait& operator=(const CommitMayWait&) = delete;
        // Whether the write's commit waits for its group.
        bool IsHeld() const { return !!iHeld; }
        // Called with the commit's outcome (kNoErr, or the failure, after
        // which the original is as it was) and the version its rename left
        // under the name, taken from the written file (invalid after a
        // failure, or when that lookup failed): the writer's own version,
        // whatever another program did to the file since. After the group's
        // renames and the flush of their folders; at once when the commit
        // was already told. Not called when the commit was not held.
        using Outcome = std::function<void(NimbErr, const QVFileIdentity& written)>;
        void Then(Outcome then);

    private:
        friend class QVSaveBatch;
        struct Held;
        CommitMayWait* iPrevious;
        std::shared_ptr<Held> iHeld;
    };

    // Commits every held commit now and waits for a group under way (see
    // above), telling their callers. kNoErr, or the first failure.
    NimbErr CommitGroup();
    bool IsHoldingCommits() const;

    // QVSafeRewrite's side: whether the commit being made may be held back.
    bool MayHoldCommit() const;
    // QVSafeRewrite's side: holds a complete rewrite (`bytes` long) back.
    void HoldCommit(std::unique_ptr<QVSafeRewrite> rewrite, int64_t bytes);
    // QVSafeRewrite's side: whether a held commit replaces the file `original`.
    bool HoldsCommitOf(const QVFileIdentity& original) const;
    // QVSafeRewrite's side: a write found the disk full.
    void NoteDiskFull();
    // A write of a save on this thread that is not held found the disk full:
    // the held commits are committed now (their callers told), nothing is
    // held any more, and once every replaced original handed over is closed,
    // the write may be tried once more (once: what is freed is freed).
    void MakeRoom();

    // QVSafeRewrite's side: a rename went into `folder` (absolute path).
    void NoteRenamedInto(const QString& folder);
    // QVSafeRewrite's side: the rewrite of `path` failed with `err`.
    void NoteFailure(const QString& path, NimbErr err);
    // QVSafeRewrite's side, after the rename of a rewrite in `folder`
    // (absolute, with its trailing slash) through `layer`:
    // - the descriptors of the replaced original are closed on the batch's
    //   own thread: the last close of a file whose name went to its new
    //   version frees its blocks, which takes a while; the save goes on
    //   meanwhile, and Finish waits for every close before the folders are
    //   flushed;
    // - before them, that thread makes the next rewrite's unnamed temporary
    //   file in the same folder (the next file of a batch is most often
    //   there), which TakeSpareTemp hands over; an empty `folder` asks for
    //   none. A spare that is not taken is closed with the batch, and an
    //   unnamed file leaves nothing.
    // One hand-over wakes the thread once. Where no thread can be had, the
    // descriptors are closed at once and nothing is made ahead.
    void AfterRename(std::span<const int> replaced, const QString& folder,
                     const QVFileLayer& layer);
    // QVSafeRewrite's side: the unnamed temporary file made ahead in `folder`
    // (absolute, with its trailing slash) through `layer`, open for reading
    // and writing, or -1 when none is ready. The caller owns what it takes.
    // Inside a GroupScope, where no rename asks for the next one, taking one
    // asks for the next in the same folder.
    [[nodiscard]] int TakeSpareTemp(const QString& folder, const QVFileLayer& layer);
    // QVSafeRewrite's side, for a complete new file whose commit is to be
    // held: starts its writeback (QVFileLayer::StartWriteback through
    // `layer`) on the batch's thread, from a descriptor of its own, instead
    // of on the saving thread, which goes on with the next picture. False
    // when the batch cannot take it: the caller starts it itself. Every
    // writeback handed over is done, and its descriptor closed, before a
    // group is committed (the new file's lock goes with its last
    // descriptor) and before Finish.
    [[nodiscard]] bool StartWritebackOf(int fd, const QVFileLayer& layer);

    // The rewrites that failed in this batch, in order, each naming its file.
    const std::vector<Failure>& GetFailures() const;
    const QStringList& GetUnconfirmedFolders() const { return iUnconfirmed; }

    // Flushes one folder through the file layer (kNoErr or the errno's code).
    [[nodiscard]] static NimbErr SyncFolder(const QString& folder);

private:
    // Waits until every descriptor handed over is closed, and the
    // spare temporary file with them.
    void WaitForCloses();
    // Waits until every descriptor handed over is closed (the spare stays).
    void WaitForQueuedCloses();
    // Waits until every writeback handed over is started and its descriptor closed.
    void WaitForWritebacks();
    // Starts the batch's thread unless it runs; false where none can be had.
    bool StartHelper();
    void HelperLoop();
    // With the lock held: the spare is (to be) made in `folder` through `layer`.
    bool SpareIsFor(const QString& folder, const QVFileLayer* layer) const;
    // With the lock held: asks for a spare in `folder`, dropping one made
    // for another folder (it serves none of the saves to come).
    void AskSpare(const QString& folder, const QVFileLayer& layer);
    // On the helper thread, with the lock held: makes the asked spare.
    void MakeSpare(std::unique_lock<std::mutex>& lock);

    QVSaveBatch* iOuter = nullptr;  // the batch this one joined, if any
    // A group being committed on its own thread.
    struct Group;
    // Hands the held commits to a thread of their own (or commits them here
    // where no thread can be had).
    void StartGroup();
    // Waits for the group under way, if any, and tells its callers: kNoErr,
    // or the group's first failure.
    NimbErr SettleGroup();
    // The commit of a group's files, on whatever thread: the flushes, the
    // renames, the folders' flush.
    static void RunGroup(Group& group);

    // The commits held for the group, in the order they were made.
    std::vector<std::shared_ptr<CommitMayWait::Held>> iHeld;
    std::unique_ptr<Group> iGroupUnderWay;
    int64_t iHeldBytes = 0;
    int iGroupScopes = 0;
    bool iCommittingGroup = false;
    bool iDiskFull = false;  // commits are no longer held back
    QStringList iFolders;    // waiting for their flush, each once
    QStringList iUnconfirmed;
    bool iGroupUnconfirmed = false;  // a group's folder flush failed since Finish
    std::vector<Failure> iFailures;
    // The batch's thread, started with the first hand-over; the queue, the
    // spare and the flags are guarded by iCloseMutex.
    std::thread iCloser;
    std::mutex iCloseMutex;
    std::condition_variable iCloseWake;
    std::condition_variable iCloseDone;
    std::vector<int> iToClose;
    bool iClosing = false;  // the thread holds descriptors taken from the queue
    // Descriptors of new files whose writeback the thread is to start (each
    // its own, closed after), with the layer asked; whether it is at one.
    std::vector<std::pair<int, const QVFileLayer*>> iToStart;
    bool iStarting = false;
    bool iCloserStop = false;
    // The spare temporary file: where it is wanted and through which layer
    // (compared, and used only while it is the layer in use), whether the
    // thread is still to make it, and the descriptor once made.
    QString iSpareFolder;
    const QVFileLayer* iSpareLayer = nullptr;
    bool iSpareWanted = false;
    bool iSpareMaking = false;
    int iSpareFd = -1;
};
