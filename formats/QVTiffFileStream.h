#pragma once
// A TIFF file. The original is only ever read: the first write copies the
// whole file into an exclusive temporary file beside it (QVSafeRewrite) and
// every later read and write goes to that copy. Commit puts the copy in the
// original's place in one step and reads the new file from then on; Abort, or
// destruction without Commit, removes the copy and leaves the original as it was.

#include <memory>

#include "formats/QVTiffStream.h"

class QVSafeRewrite;

class QVTiffFileStream : public QVTiffStream {
public:
    QVTiffFileStream();
    ~QVTiffFileStream() override;

    [[nodiscard]] NimbErr Open(const NimbWString& path);
    void Close();
    bool IsOpen() const { return iFd >= 0 || iCopy != nullptr; }
    const NimbWString& GetPath() const { return iPath; }

    uint64_t GetLength() const override;
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length) override;
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;

    // Whether writes went to a copy that is not yet committed.
    bool HasPendingCopy() const { return iCopy != nullptr; }
    // Makes the copy now (writes do so by themselves).
    [[nodiscard]] NimbErr BeginCopy();
    // Renames the copy over the original and reopens the file.
    [[nodiscard]] NimbErr Commit();
    void Abort();

    // The base name of the temporary file.
    static constexpr const char* kTempBaseName = "QVTempTiff";

private:
    // The walk of a directory reads twelve bytes per entry and a few per
    // value: such reads of the original come from a block read ahead of them.
    static constexpr size_t kReadAheadBytes = 16 * 1024;
    [[nodiscard]] NimbErr ReadOriginal(uint64_t offset, void* buffer, size_t length);

    NimbWString iPath;
    int iFd = -1;
    uint64_t iLength = 0;
    std::unique_ptr<QVSafeRewrite> iCopy;
    std::unique_ptr<uint8_t[]> iAhead;
    uint64_t iAheadStart = 0;
    size_t iAheadLength = 0;  // 0: nothing read ahead
};
