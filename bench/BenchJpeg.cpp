/*
 * Compresses generated RGB rows into a JPEG in memory with libjpeg, asking the caller's filler for
 * each scanline from the top down.
 */
#include "bench/BenchJpeg.h"

// jpeglib.h uses FILE without declaring it: stdio goes first.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>

std::vector<uint8_t> BenchEncodeJpeg(int width, int height, int quality,
                                     const BenchRowFiller& fill) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // Set before the create call, which can already report errors; the standard handler exits the
    // process on a fatal one.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(cinfo.next_scanline, row);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are valid only once jpeg_finish_compress has flushed the last bytes.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // Starting from null, libjpeg allocated this with malloc, and jpeg_destroy_compress leaves it
    // to the caller.
    std::free(buffer);
    return out;
}
