#pragma once
// A TIFF file seen through an open descriptor (not owned) with everything
// written held in memory behind it. Bytes below the frozen length are the
// file's and are not written, except inside the free places it was given
// (bytes no structure uses): those an update takes are held in memory as
// patches. Any other write there is refused (kErrParam). Writes from the
// frozen length on go to the tail in memory, so an update can be laid out
// completely, and checked, before a single byte of it reaches the file.
// Reads of the file go through QVFileLayer and see the patches.

#include <map>
#include <utility>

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
    bool IsNewPlace(uint64_t offset, uint64_t length) const override;
    bool TakeFreePlace(uint64_t length, uint64_t& outOffset) override;

    struct Place {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    // Places below the frozen length that the live structure does not use,
    // ordered and apart: the update may lay values and records into them.
    void SetFreePlaces(std::vector<Place> places) { iFree = std::move(places); }
    struct Patch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> old;  // what the place held before
    };
    // The free places taken, with what was written into them.
    const std::vector<Patch>& GetPatches() const { return iPatches; }

    int GetFd() const { return iFd; }
    // The first failed read of the file. Directory readers carry on past a
    // failed read with what they have, so a save checks this before it commits.
    NimbErr GetReadError() const { return iReadError; }
    // What was written behind the frozen length.
    const std::vector<uint8_t>& GetTail() const { return iTail; }
    // Whether the file still holds, over every range read through this
    // stream, what it held when it was read. The free places taken count
    // with what they held before (our own bytes there are no change), and
    // so do the further places in `alsoOurs` (the header once switched).
    // kNoErr, kErrFileBusy (changed, shorter, or a range read twice gave
    // two answers), or the read's code.
    [[nodiscard]] NimbErr VerifyReads(std::span<const Patch> alsoOurs = {}) const;

private:
    static constexpr size_t kNoPatch = SIZE_MAX;
    // The most bytes one read of VerifyReads takes in (a single range read
    // at once may be larger).
    static constexpr uint64_t kVerifyRunBytes = 1u << 20;
    // The patch that holds all of [offset, offset + length), or kNoPatch.
    size_t PatchHolding(uint64_t offset, uint64_t length) const;

    // Notes a digest of the file's bytes read at `offset`.
    void NoteRead(uint64_t offset, const uint8_t* bytes, size_t length);

    int iFd;
    uint64_t iFrozen;
    // Digest of each range read, by offset and length.
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> iReads;
    bool iReadTwoAnswers = false;
    std::vector<uint8_t> iTail;
    std::vector<Place> iFree;
    std::vector<Patch> iPatches;
    NimbErr iReadError = kNoErr;
};
