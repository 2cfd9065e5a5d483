#pragma once
// The thesaurus files on disk: reading a file whole (only a regular file, and
// only up to a size cap, so a pipe or device named like one never blocks the
// program and a huge file is refused before it is read), writing one through a
// temporary file and a rename (QVSafeRewrite: the old file stays whole until
// the new one is complete), loading the local file, and the copy of the local
// file into the shared folder.
//
// No alerts here: every operation answers a code and the module's command
// turns it into the one message. Everything here may run on the loading
// thread as well as on the user-interface thread.

#include <QByteArray>
#include <QString>
#include <vector>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusLimits.h"
#include "thesaurus/QVThesaurusObj.h"

class QVThesaurusStore {
public:
    // The largest thesaurus file read (QVThesaurusLimits, where tests may
    // set a smaller one).
    static constexpr int64_t kMaxFileBytes = QVThesaurusLimits::kDefaultFileBytes;

    // Codes: kNoErr, kErrFileNotFound, kErrNotAFile (a folder, pipe, socket or
    // device), kErrTooLarge (over kMaxFileBytes, nothing read), else the file
    // system's. `outIdentity` (when given) is the version that was read.
    [[nodiscard]] static NimbErr ReadFile(const QString& path, QByteArray& out,
                                          QVFileIdentity* outIdentity = nullptr);
    // Replaces (or creates) the file with `bytes` through a temporary file
    // and a rename. On any error the old file is unchanged (and a file this
    // call created is removed again). kErrSavedNotConfirmed: written, the
    // folder's flush unconfirmed.
    [[nodiscard]] static NimbErr WriteFile(const QString& path, const QByteArray& bytes);
    // The same, only over the version `base` names (invalid: the file did not
    // exist when it was read): kErrFileBusy, and nothing written, when another
    // writer changed, replaced or created the file since. `outWritten` (when
    // given) is the version written.
    [[nodiscard]] static NimbErr WriteFileOver(const QString& path, const QByteArray& bytes,
                                               const QVFileIdentity& base,
                                               QVFileIdentity* outWritten = nullptr);

    // The local file at start-up: only the binary form is accepted, so a file
    // that is not a thesaurus is never taken as text and rewritten.
    // Codes: kNoErr (also for a missing file: nothing to read, and
    // `outIdentity` stays invalid); the reader's kErrNotSupported,
    // kErrCorrupt or kErrTooLarge when the file is no readable thesaurus: the
    // file is kept as a copy beside it, named in outKeptCopy (empty when even
    // the copy failed), and the tree is left unchanged; ReadFile's codes when
    // it cannot be read at all.
    [[nodiscard]] static NimbErr LoadLocal(const QString& path, QVThesaurusObj& root,
                                           std::vector<QVThesaurusRecord>& outFileRecords,
                                           QString& outKeptCopy,
                                           QVFileIdentity* outIdentity = nullptr);

    // Replaces the local file by the shared one, only once the shared one has
    // been read as a thesaurus, whose tree and file-level records it answers
    // (appended to outRoot and outRecords, which are left alone on error).
    // The local file is written over `localBase` (see WriteFileOver);
    // `outLocal` is the version written. Codes: kNoErr; kErrFileNotFound
    // when there is no shared file; ReadFile's and the binary reader's codes
    // for the shared file; WriteFileOver's for the local one.
    [[nodiscard]] static NimbErr CopySharedToLocal(const QString& sharedPath,
                                                   const QString& localPath,
                                                   QVThesaurusObj& outRoot,
                                                   std::vector<QVThesaurusRecord>& outRecords,
                                                   const QVFileIdentity& localBase,
                                                   QVFileIdentity* outLocal = nullptr);
    // Writes the local file's bytes into the shared file (temporary file and
    // rename). kNoErr also when there is no local file.
    [[nodiscard]] static NimbErr CopyLocalToShared(const QString& localPath,
                                                   const QString& sharedPath);

    // Which file and which version stands under the name: device, inode,
    // size and modification time, as text; empty when there is no file. A
    // save through a rename always gives a new stamp.
    static QByteArray Stamp(const QString& path);
};
