#include "formats/QVTiffAppendStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"

namespace {
uint64_t Digest(const uint8_t* bytes, size_t length) {
    // FNV-1a: a change of any byte changes it; no secret is kept from anyone.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
}  // namespace

QVTiffAppendStream::QVTiffAppendStream(int fd, uint64_t frozenLength)
    : iFd(fd), iFrozen(frozenLength) {}

QVTiffAppendStream::~QVTiffAppendStream() = default;

NimbErr QVTiffAppendStream::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (!Contains(offset, length)) return kErrEOF;
    auto* out = static_cast<uint8_t*>(buffer);
    // The part below the frozen length is the file's; the rest is the tail in memory.
    const size_t fromFile =
        size_t(std::min<uint64_t>(length, iFrozen > offset ? iFrozen - offset : 0));
    size_t done = 0;
    if (fromFile > 0) {
        // kErrEOF here means the file shrank under us: what the structure was read from is gone.
        const NimbErr err = ReadFullyAt(iFd, out, fromFile, offset, &done);
        if (err != kNoErr) {
            if (iReadError == kNoErr) iReadError = err;
            return err;
        }
        NoteRead(offset, out, fromFile);
    }
    if (done < length)
        std::memcpy(out + done, iTail.data() + (offset + done - iFrozen), length - done);
    // What this update laid into free places reads as written.
    for (const Patch& patch : iPatches) {
        const uint64_t end = patch.offset + patch.bytes.size();
        if (end <= offset || patch.offset >= offset + fromFile) continue;
        const uint64_t from = std::max(offset, patch.offset);
        const uint64_t to = std::min<uint64_t>(offset + fromFile, end);
        std::memcpy(out + (from - offset), patch.bytes.data() + (from - patch.offset),
                    size_t(to - from));
    }
    return kNoErr;
}

size_t QVTiffAppendStream::PatchHolding(uint64_t offset, uint64_t length) const {
    for (size_t i = 0; i < iPatches.size(); ++i) {
        const Patch& patch = iPatches[i];
        if (offset >= patch.offset && offset - patch.offset <= patch.bytes.size() &&
            length <= patch.bytes.size() - (offset - patch.offset))
            return i;
    }
    return kNoPatch;
}

bool QVTiffAppendStream::IsNewPlace(uint64_t offset, uint64_t length) const {
    if (offset >= iFrozen) return Contains(offset, length);
    return PatchHolding(offset, length) != kNoPatch;
}

bool QVTiffAppendStream::TakeFreePlace(uint64_t length, uint64_t& outOffset) {
    outOffset = 0;
    if (length == 0) return false;
    for (Place& place : iFree) {
        // Values and records start on even offsets.
        const uint64_t start = place.offset + (place.offset & 1);
        const uint64_t end = place.offset + place.length;
        if (start > end || length > end - start) continue;
        // What the place holds goes back if the save fails.
        std::vector<uint8_t> old(static_cast<size_t>(length));
        if (ReadFullyAt(iFd, old.data(), old.size(), start) != kNoErr) return false;
        NoteRead(start, old.data(), old.size());
        iPatches.push_back(Patch{start, old, old});
        place.length = end - (start + length);
        place.offset = start + length;
        outOffset = start;
        return true;
    }
    return false;
}

NimbErr QVTiffAppendStream::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset < iFrozen) {
        // Below the file's length only into a place this update took.
        const size_t index = PatchHolding(offset, bytes.size());
        if (index == kNoPatch) return kErrParam;
        Patch& patch = iPatches[index];
        std::copy(bytes.begin(), bytes.end(),
                  patch.bytes.begin() + ptrdiff_t(offset - patch.offset));
        return kNoErr;
    }
    if (offset > GetLength()) return kErrParam;
    // Classic TIFF offsets are 32-bit: nothing may be placed beyond them.
    if (bytes.size() > UINT32_MAX - std::min<uint64_t>(offset, UINT32_MAX)) return kErrTooLarge;
    const size_t at = size_t(offset - iFrozen);
    if (at + bytes.size() > iTail.size()) iTail.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), iTail.begin() + ptrdiff_t(at));
    return kNoErr;
}

void QVTiffAppendStream::NoteRead(uint64_t offset, const uint8_t* bytes, size_t length) {
    const uint64_t digest = Digest(bytes, length);
    const auto [at, added] = iReads.try_emplace({offset, length}, digest);
    if (!added && at->second != digest) iReadTwoAnswers = true;
}

NimbErr QVTiffAppendStream::VerifyReads(std::span<const Patch> alsoOurs) const {
    if (iReadTwoAnswers) return kErrFileBusy;
    std::vector<uint8_t> buffer;
    for (auto run = iReads.begin(); run != iReads.end();) {
        // Ranges that overlap or touch are read back in one go (up to a
        // bound), so that the check is short and the file is read once.
        const uint64_t start = run->first.first;
        uint64_t end = start + run->first.second;
        auto next = std::next(run);
        while (next != iReads.end() && next->first.first <= end &&
               next->first.first + next->first.second - start <= kVerifyRunBytes) {
            end = std::max(end, next->first.first + next->first.second);
            ++next;
        }
        buffer.resize(size_t(end - start));
        if (NimbErr err = ReadFullyAt(iFd, buffer.data(), buffer.size(), start); err != kNoErr)
            return err == kErrEOF ? kErrFileBusy : err;
        // Our own bytes in the places taken stand for what those held.
        const auto restore = [&](const Patch& patch) {
            const uint64_t patchEnd = patch.offset + patch.old.size();
            if (patchEnd <= start || patch.offset >= end) return;
            const uint64_t from = std::max(start, patch.offset);
            const uint64_t to = std::min(end, patchEnd);
            std::memcpy(buffer.data() + (from - start), patch.old.data() + (from - patch.offset),
                        size_t(to - from));
        };
        for (const Patch& patch : iPatches) restore(patch);
        for (const Patch& patch : alsoOurs) restore(patch);
        for (; run != next; ++run) {
            const auto [offset, length] = run->first;
            if (Digest(buffer.data() + (offset - start), size_t(length)) != run->second)
                return kErrFileBusy;
        }
    }
    return kNoErr;
}
