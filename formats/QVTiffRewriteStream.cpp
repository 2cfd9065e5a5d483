/*
 * Passes reads and writes on to a borrowed QVSafeRewrite, which must outlive this stream, and
 * takes the size written so far as the length.
 */
#include "formats/QVTiffRewriteStream.h"

#include "foundation/QVSafeRewrite.h"

QVTiffRewriteStream::QVTiffRewriteStream(QVSafeRewrite& rewrite) : iRewrite(rewrite) {}
QVTiffRewriteStream::~QVTiffRewriteStream() = default;

uint64_t QVTiffRewriteStream::GetLength() const { return uint64_t(iRewrite.GetWrittenSize()); }

NimbErr QVTiffRewriteStream::ReadAt(uint64_t offset, void* buffer, size_t length) {
    return iRewrite.ReadAt(offset, buffer, length);
}

NimbErr QVTiffRewriteStream::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    // Equal to the length is an append; anything beyond would leave a hole.
    if (offset > GetLength()) return kErrParam;
    return iRewrite.WriteAt(offset, bytes);
}
