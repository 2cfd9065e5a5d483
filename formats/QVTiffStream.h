#pragma once
// Random access to the bytes a TIFF structure is read from and written to: a
// file (QVTiffFileStream) or a block in memory (QVTiffMemoryStream, e.g. the
// Exif block of a JPEG file). Every read is exact: a short read is an error.
//
// The stream also collects the places that an update left behind (old values,
// old directory records) so that they can be zeroed once the new structure is
// live: no stale caption text stays in the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "nimb/NimbTypes.h"

class QVTiffStream {
public:
    QVTiffStream();
    virtual ~QVTiffStream();
    QVTiffStream(const QVTiffStream&) = delete;
    QVTiffStream& operator=(const QVTiffStream&) = delete;

    virtual uint64_t GetLength() const = 0;
    // Exactly `length` bytes at `offset`; kErrEOF when they are not all there.
    [[nodiscard]] virtual NimbErr ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
    // Writes at `offset` (at most the current length: the stream grows, never gets holes).
    [[nodiscard]] virtual NimbErr WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
    // Bytes below this length are never written over: an update moves what it
    // changes behind them (a save that appends and then switches).
    virtual uint64_t GetFrozenLength() const { return 0; }
    // Whether [offset, offset + length) is a place this update made: written
    // over freely, since the live structure does not read it.
    virtual bool IsNewPlace(uint64_t offset, uint64_t length) const {
        return offset >= GetFrozenLength() && Contains(offset, length);
    }
    // A place of `length` bytes on an even offset that nothing uses any more,
    // for a value or a directory record; false when none fits and the caller
    // appends. Only a stream that knows the file's unused places has any.
    virtual bool TakeFreePlace(uint64_t length, uint64_t& outOffset) {
        (void)length;
        outOffset = 0;
        return false;
    }

    // Whether [offset, offset + length) lies inside the stream (no overflow).
    bool Contains(uint64_t offset, uint64_t length) const {
        const uint64_t size = GetLength();
        return offset <= size && length <= size - offset;
    }
    // Appends `length` bytes of `source` starting at `offset`; outPosition is
    // where they start. Copies in chunks: image data is never loaded whole.
    [[nodiscard]] NimbErr AppendFrom(QVTiffStream& source, uint64_t offset, uint64_t length,
                                     uint64_t& outPosition);
    // Appends one zero byte when the length is odd (TIFF values start on even offsets).
    [[nodiscard]] NimbErr PadToEven();
    [[nodiscard]] NimbErr Append(std::span<const uint8_t> bytes, uint64_t& outPosition);

    // A place no longer used by the structure once the update is live.
    void AddStaleRange(uint64_t offset, uint64_t length);
    const std::vector<std::pair<uint64_t, uint64_t>>& GetStaleRanges() const { return iStale; }
    void ClearStaleRanges() { iStale.clear(); }

private:
    std::vector<std::pair<uint64_t, uint64_t>> iStale;
};
