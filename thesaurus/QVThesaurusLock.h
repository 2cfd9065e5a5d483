#pragma once
// The lock of the shared thesaurus for one edit session. It lives on a lock
// file of its own beside the shared thesaurus, which is never renamed or
// replaced (the thesaurus itself is, by every save), so the lock survives
// the saves made while it is held.
//
// Where the file system keeps open-file-description locks, the lock file is
// locked exclusively (F_OFD_SETLK) for the whole session and the holder's
// host, process id, user and start time are written into it; the kernel drops
// the lock of a holder that dies. Where it does not, a second file beside it
// is created exclusively (O_CREAT | O_EXCL) with the same content and removed
// on release; such a file left by a holder that died is taken over at once
// when the holder was on this host and its process is gone, else only when
// the caller's question (naming the holder) is answered yes. Both files are
// opened only when they are regular files (a pipe named like one is refused
// at once, never waited on), and a holder file is read only within a size cap.

#include <QDateTime>
#include <QString>
#include <functional>

#include "nimb/NimbTypes.h"

class QVThesaurusLock {
public:
    struct Holder {
        QString host;
        int64_t pid = 0;
        QString user;
        QDateTime start;

        // This process, now.
        static Holder Current();
        QByteArray Serialize() const;
        // False when the text names no holder (an empty lock file).
        static bool Parse(const QByteArray& text, Holder& out);
        // "user on host (process N) since time", for messages.
        QString Describe() const;
        bool IsOnThisHostAndGone() const;
    };
    // Whether a lock left behind by `holder` may be taken over.
    using AskTakeOver = std::function<bool(const Holder& holder)>;

    QVThesaurusLock();
    ~QVThesaurusLock();
    QVThesaurusLock(const QVThesaurusLock&) = delete;
    QVThesaurusLock& operator=(const QVThesaurusLock&) = delete;

    // The lock files that belong to a shared thesaurus file.
    static QString LockPathFor(const QString& sharedFile);
    static QString ExclusivePathFor(const QString& sharedFile);

    // Takes the lock of the shared thesaurus file. Codes: kNoErr (held);
    // kErrFileBusy (another holder has it: outOther names it as far as its
    // file tells); kErrUserCancelled (a lock left behind was not taken over);
    // else the file system's code.
    [[nodiscard]] NimbErr Acquire(const QString& sharedFile, const AskTakeOver& ask,
                                  Holder& outOther);
    // Drops the lock (nothing when none is held).
    void Release();
    bool IsHeld() const { return iFd >= 0 || !iExclusivePath.isEmpty(); }
    // Whether the session fell back to the exclusively created file.
    bool UsesExclusiveFile() const { return !iExclusivePath.isEmpty(); }

private:
    [[nodiscard]] NimbErr AcquireExclusiveFile(const QString& path, const AskTakeOver& ask,
                                               Holder& outOther);
    // Creates the exclusive file with this holder's content; errno's code on failure.
    [[nodiscard]] NimbErr CreateExclusive(const QString& path);

    int iFd = -1;            // the lock file, held with its OFD lock
    QString iExclusivePath;  // the exclusive file this session created
};
