#include "formats/QVPngInflate.h"

#include <zlib.h>

QVPngInflate::QVPngInflate() : iStream(new z_stream{}) {
    if (inflateInit(iStream) != Z_OK) {
        delete iStream;
        iStream = nullptr;
        iDone = true;
    }
}

QVPngInflate::~QVPngInflate() {
    if (!iStream) return;
    inflateEnd(iStream);
    delete iStream;
}

bool QVPngInflate::Feed(std::span<const uint8_t> in, bool last, const Sink& sink) {
    if (iDone) return false;
    iStream->next_in = const_cast<Bytef*>(in.data());
    iStream->avail_in = uInt(in.size());
    for (;;) {
        iStream->next_out = iBuffer.data();
        iStream->avail_out = uInt(iBuffer.size());
        const int status = inflate(iStream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
        const size_t produced = iBuffer.size() - iStream->avail_out;
        if (produced > 0 && !sink(std::span<const uint8_t>(iBuffer.data(), produced))) break;
        if (status == Z_STREAM_END) {
            iDone = true;
            // Bytes after the stream's end belong to nothing.
            return iStream->avail_in == 0 && last;
        }
        // All input taken and no more output waiting: the next piece goes on.
        if (iStream->avail_in == 0 && iStream->avail_out != 0) {
            if (!last) return true;
            break;  // the bytes ended before the stream
        }
        if (status == Z_BUF_ERROR && produced == 0) break;
    }
    iDone = true;
    return false;
}
