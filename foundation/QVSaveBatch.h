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
// into: a new file costs the file system a search for a free inode, which
// then runs beside the save instead of in it.
//
// The durability of the whole is unchanged: every file's content is on disk
// before its rename, and the caller reports the batch as done only after
// Finish flushed the folders.
//
// Batches nest: an inner batch joins the outer one, which does the flushing.
// A batch destroyed without Finish flushes all the same (a rename must not
// stay unconfirmed because its caller returned early).
//
// Not copyable; lives on the stack of the command that saves.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "foundation/QVFileLayer.h"
#include "nimb/NimbTypes.h"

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
    // or kErrSavedNotConfirmed when a folder could not be flushed: its files
    // were replaced, but the system could not confirm that the new names are
    // on disk (GetUnconfirmedFolders names them). An inner batch answers kNoErr.
    [[nodiscard]] NimbErr Finish();

    // The batch that does the flushing on this thread (the outermost), or null.
    static QVSaveBatch* Current();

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
    [[nodiscard]] int TakeSpareTemp(const QString& folder, const QVFileLayer& layer);

    // The rewrites that failed in this batch, in order, each naming its file.
    const std::vector<Failure>& GetFailures() const;
    const QStringList& GetUnconfirmedFolders() const { return iUnconfirmed; }

    // Flushes one folder through the file layer (kNoErr or the errno's code).
    [[nodiscard]] static NimbErr SyncFolder(const QString& folder);

private:
    // Waits until every descriptor handed over is closed, and the
    // spare temporary file with them.
    void WaitForCloses();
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
    QStringList iFolders;           // waiting for their flush, each once
    QStringList iUnconfirmed;
    std::vector<Failure> iFailures;
    // The batch's thread, started with the first hand-over; the queue, the
    // spare and the flags are guarded by iCloseMutex.
    std::thread iCloser;
    std::mutex iCloseMutex;
    std::condition_variable iCloseWake;
    std::condition_variable iCloseDone;
    std::vector<int> iToClose;
    bool iClosing = false;  // the thread holds descriptors taken from the queue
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
