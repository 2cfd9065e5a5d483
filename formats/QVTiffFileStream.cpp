/*
 * Gives TIFF code random access to a file while leaving the original untouched until Commit. Reads
 * come from the open file through a read-ahead block. The first write copies the whole file into a
 * QVSafeRewrite, and from then on length, reads and writes all refer to that copy. Commit puts the
 * copy in place and reopens the path; Abort or Close drops it.
 */
#include "formats/QVTiffFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbFileName.h"

QVTiffFileStream::QVTiffFileStream() = default;

QVTiffFileStream::~QVTiffFileStream() { Close(); }

NimbErr QVTiffFileStream::Open(const NimbWString& path) {
    Close();
    iPath = path;
    struct stat st {};
    // Only a regular file opens.
    if (NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(path), iFd, st); err != kNoErr)
        return err;
    iLength = uint64_t(st.st_size);
    return kNoErr;
}

void QVTiffFileStream::Close() {
    Abort();
    if (iFd >= 0) {
        QVFileLayer::Get().Close(iFd);
        iFd = -1;
    }
    iLength = 0;
    // Empties the read-ahead block, which would otherwise serve the old file's bytes after the
    // next Open.
    iAheadLength = 0;
}

uint64_t QVTiffFileStream::GetLength() const {
    return iCopy ? uint64_t(iCopy->GetWrittenSize()) : iLength;
}

NimbErr QVTiffFileStream::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (iCopy) return iCopy->ReadAt(offset, buffer, length);
    if (iFd < 0) return kErrNotOpen;
    // Keeps offset within the file, so ReadOriginal can subtract it from iLength without wrapping.
    if (!Contains(offset, length)) return kErrEOF;
    return ReadOriginal(offset, buffer, length);
}

NimbErr QVTiffFileStream::ReadOriginal(uint64_t offset, void* buffer, size_t length) {
    if (length == 0) return kNoErr;
    // A large read gains nothing from a copy through the block.
    if (length > kReadAheadBytes / 4) return ReadFullyAt(iFd, buffer, length, offset);
    // Written with subtractions so that offset + length cannot overflow. With 500 bytes held from
    // 1000, a read of 100 at 1450 finds 50 left and refills from 1450.
    if (offset < iAheadStart || offset - iAheadStart > iAheadLength ||
        length > iAheadLength - (offset - iAheadStart)) {
        if (!iAhead) iAhead = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
        const size_t want = size_t(std::min<uint64_t>(kReadAheadBytes, iLength - offset));
        size_t done = 0;
        const NimbErr err = ReadFullyAt(iFd, iAhead.get(), want, offset, &done);
        iAheadStart = offset;
        // A short read still leaves usable bytes; any other error empties the block.
        iAheadLength = err == kNoErr || err == kErrEOF ? done : 0;
        // What could not be read ahead is asked for as it is.
        if (length > iAheadLength) return ReadFullyAt(iFd, buffer, length, offset);
    }
    std::memcpy(buffer, iAhead.get() + (offset - iAheadStart), length);
    return kNoErr;
}

NimbErr QVTiffFileStream::BeginCopy() {
    if (iCopy) return kNoErr;
    if (iFd < 0) return kErrNotOpen;
    auto copy = std::make_unique<QVSafeRewrite>();
    if (NimbErr err = copy->Begin(iPath, kTempBaseName); err != kNoErr) return err;
    if (NimbErr err = copy->CopyFromOriginal(0, uint64_t(copy->GetOriginalSize())); err != kNoErr)
        return err;  // the rewrite removes its temporary file when it goes
    // Set after the copy is complete, so a failure leaves the stream reading the original.
    iCopy = std::move(copy);
    return kNoErr;
}

NimbErr QVTiffFileStream::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (NimbErr err = BeginCopy(); err != kNoErr) return err;
    // Writing exactly at the end extends the file; starting beyond it would leave a gap.
    if (offset > GetLength()) return kErrParam;
    if (bytes.size() > UINT32_MAX - offset) return kErrTooLarge;
    return iCopy->WriteAt(offset, bytes);
}

NimbErr QVTiffFileStream::Commit() {
    if (!iCopy) return kNoErr;
    NimbErr err = iCopy->Commit();
    iCopy.reset();
    ClearStaleRanges();
    // Read whichever file now has the name (a link keeps pointing at it).
    const NimbWString path = iPath;
    // Reopens even when the commit failed, so reading can go on, but the commit's own error is the
    // one returned.
    if (NimbErr reopen = Open(path); reopen != kNoErr && err == kNoErr) err = reopen;
    return err;
}

void QVTiffFileStream::Abort() {
    if (iCopy) {
        iCopy->Abort();
        iCopy.reset();
        ClearStaleRanges();
    }
}
