#pragma once
// A run of saves of many files on one thread (a multi-file save, a batch
// insert, and later the import and watched-folder plug-ins). While a batch is
// open, each QVSafeRewrite on the thread still writes a temporary file,
// flushes it and renames it over the original, so a crash never leaves a half
// file; what the batch changes is the flush of the folder: each folder that a
// rename went into is flushed once, by Finish, after all of its renames,
// instead of once per file. The replaced originals are closed on the
// batch's own thread (their last close frees their blocks), and Finish waits
// for those closes before it flushes.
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
#include <thread>
#include <vector>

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

    // Flushes every folder noted since the last Finish, each once. kNoErr,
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
    // QVSafeRewrite's side: closes a descriptor of a replaced original on the
    // batch's own thread. The last close of a file whose name went to its
    // new version frees its blocks, which takes a while; the save goes on
    // meanwhile, and Finish waits for every close before the folders are
    // flushed. Closes at once where no thread can be had.
    void CloseLater(int fd);

    // The rewrites that failed in this batch, in order, each naming its file.
    const std::vector<Failure>& GetFailures() const;
    const QStringList& GetUnconfirmedFolders() const { return iUnconfirmed; }

    // Flushes one folder through the file layer (kNoErr or the errno's code).
    [[nodiscard]] static NimbErr SyncFolder(const QString& folder);

private:
    // Waits until every descriptor handed to CloseLater is closed.
    void WaitForCloses();
    void CloserLoop();

    QVSaveBatch* iOuter = nullptr;  // the batch this one joined, if any
    QStringList iFolders;           // waiting for their flush, each once
    QStringList iUnconfirmed;
    std::vector<Failure> iFailures;
    // The closing thread, started with the first CloseLater; the queue and
    // the flags are guarded by iCloseMutex.
    std::thread iCloser;
    std::mutex iCloseMutex;
    std::condition_variable iCloseWake;
    std::condition_variable iCloseDone;
    std::vector<int> iToClose;
    bool iClosing = false;  // the thread holds descriptors taken from the queue
    bool iCloserStop = false;
};
