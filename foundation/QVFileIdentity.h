#pragma once
// What a file was at one moment: which file (device, inode) and which version
// of it (size, modification and change time to the nanosecond, link count).
// A save compares the identity its edits were based on with the file's
// identity just before it replaces the file: any difference means another
// program touched the file in between. The change time moves with every
// write, chmod, link or xattr change and cannot be set back by a program, so
// even a same-size rewrite with its modification time restored is noticed
// (unless it falls into the same clock tick of the file system).

#include <sys/stat.h>

#include <cstdint>

#include "nimb/NimbTypes.h"

class QVFileIdentity {
public:
    QVFileIdentity() = default;
    explicit QVFileIdentity(const struct stat& st);

    // Of an open descriptor; kNoErr or the errno's code.
    [[nodiscard]] static NimbErr FromDescriptor(int fd, QVFileIdentity& outIdentity);
    // The same through the file layer, for the version a write of ours left
    // (a test's layer may fail it, as a lookup after the write can fail).
    [[nodiscard]] static NimbErr OfWritten(int fd, QVFileIdentity& outIdentity);
    // Of a name, following a symbolic link.
    [[nodiscard]] static NimbErr FromPath(const NimbWString& path, QVFileIdentity& outIdentity);

    // False for a default-made identity (taken from nothing).
    bool IsValid() const { return iValid; }
    // The same file (device and inode), whatever its version.
    bool IsSameFile(const QVFileIdentity& other) const;
    // Another file under the name, or the same file written, truncated,
    // touched, linked or changed in its attributes since `earlier` was taken.
    // An invalid identity on either side counts as changed.
    bool ChangedSince(const QVFileIdentity& earlier) const;
    // Changed since `earlier`, but only in its change time: the same file,
    // size and modification time (a chmod, a new link, an attribute, or a
    // writer that put the modification time back).
    bool OnlyChangeTimeMovedSince(const QVFileIdentity& earlier) const;
    bool operator==(const QVFileIdentity& other) const = default;

    uint64_t GetDevice() const { return iDevice; }
    uint64_t GetInode() const { return iInode; }
    int64_t GetSize() const { return iSize; }
    uint64_t GetLinkCount() const { return iLinkCount; }

private:
    uint64_t iDevice = 0;
    uint64_t iInode = 0;
    int64_t iSize = 0;
    int64_t iModifiedSeconds = 0;
    int64_t iModifiedNanos = 0;
    int64_t iChangedSeconds = 0;
    int64_t iChangedNanos = 0;
    uint64_t iLinkCount = 0;
    bool iValid = false;
};
