#pragma once
// A TIFF file seen through an open descriptor (not owned) with everything
// written held in memory behind it. Bytes below the frozen length are the
// file's and are never written; a write there is refused (kErrParam). Writes
// from the frozen length on go to the tail in memory, so an update can be laid
// out completely, and checked, before a single byte of it reaches the file.
// Reads of the file go through QVFileLayer.

#include "formats/QVTiffStream.h"

class QVTiffAppendStream : public QVTiffStream {
public:
    // `frozenLength` is at most the file's length: a shorter one lets a
    // compacting copy lay a structure out behind a prefix of the file.
    QVTiffAppendStream(int fd, uint64_t frozenLength);
    ~QVTiffAppendStream() override;

    uint64_t GetLength() const override { return iFrozen + iTail.size(); }
    [[nodiscard]] NimbErr ReadAt(uint64_t offset, void* buffer, size_t length) override;
    [[nodiscard]] NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
    uint64_t GetFrozenLength() const override { return iFrozen; }

    int GetFd() const { return iFd; }
    // The first failed read of the file. Directory readers carry on past a
    // failed read with what they have, so a save checks this before it commits.
    NimbErr GetReadError() const { return iReadError; }
    // What was written behind the frozen length.
    const std::vector<uint8_t>& GetTail() const { return iTail; }

private:
    int iFd;
    uint64_t iFrozen;
    std::vector<uint8_t> iTail;
    NimbErr iReadError = kNoErr;
};
