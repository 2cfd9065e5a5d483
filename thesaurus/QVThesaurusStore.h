#pragma once
// The thesaurus files on disk: reading a file whole, writing one through a
// temporary file and a rename (QVSafeRewrite: the old file stays whole until
// the new one is complete), loading the local file, and the copies between
// the local and the shared file.
//
// No alerts here: every operation answers a code and the module's command
// turns it into the one message.

#include <QByteArray>
#include <QString>
#include <vector>

#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusObj.h"

class QVThesaurusStore {
public:
    // Codes: kNoErr, kErrFileNotFound, else the file system's.
    [[nodiscard]] static NimbErr ReadFile(const QString& path, QByteArray& out);
    // Replaces (or creates) the file with `bytes` through a temporary file
    // and a rename. On any error the old file is unchanged (and a file this
    // call created is removed again).
    [[nodiscard]] static NimbErr WriteFile(const QString& path, const QByteArray& bytes);

    // The local file at start-up: only the binary form is accepted, so a file
    // that is not a thesaurus is never taken as text and rewritten.
    // Codes: kNoErr (also for a missing file: nothing to read);
    // kErrNotSupported or kErrCorrupt when the file is no readable thesaurus:
    // the file is kept as a copy beside it, named in outKeptCopy (empty when
    // even the copy failed), and the tree is left unchanged.
    [[nodiscard]] static NimbErr LoadLocal(const QString& path, QVThesaurusObj& root,
                                           std::vector<QVThesaurusRecord>& outFileRecords,
                                           QString& outKeptCopy);

    // Replaces the local file by the shared one, only once the shared one has
    // been read as a thesaurus. kNoErr also when there is no shared file.
    [[nodiscard]] static NimbErr CopySharedToLocal(const QString& sharedPath,
                                                   const QString& localPath);
    // Writes the local file's bytes into the shared file (temporary file and
    // rename). kNoErr also when there is no local file.
    [[nodiscard]] static NimbErr CopyLocalToShared(const QString& localPath,
                                                   const QString& sharedPath);
};
