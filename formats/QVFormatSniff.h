#pragma once
// The picture formats the program takes, told from a file's own first bytes
// before anything else reads it: a few magic bytes per format, tried in a
// fixed order. No parser learns a format by trying the file. Each test is
// the one the XMP Toolkit's own handler for that format applies, minimum
// length included, so that a file called a JPEG, TIFF, PNG, Photoshop or GIF
// file here is one that handler takes as well (the program still asks the
// toolkit before it lets the handler open the file). JPEG 2000, for which the
// toolkit has no handler, is told by its signature box. Anything else is no
// picture.
//
// The answers are the toolkit's four-character format codes, so that code
// written against the toolkit's codes ('JPEG', 'PSD ') takes them as they are.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nimb/NimbTypes.h"

class QVFormatSniff {
public:
    static constexpr uint32_t kJpeg = FourCC("JPEG");
    static constexpr uint32_t kTiff = FourCC("TIFF");  // either byte order; raw files of TIFF build
    static constexpr uint32_t kPng = FourCC("PNG ");
    static constexpr uint32_t kPhotoshop = FourCC("PSD ");  // versions 1 and 2 (large documents)
    static constexpr uint32_t kGif = FourCC("GIF ");        // GIF89a: earlier GIFs hold no XMP
    static constexpr uint32_t kJpeg2000 = FourCC("JPX ");

    // How much of a file's head the tests look at (a JPEG's fill bytes after
    // its first marker are looked through this far).
    static constexpr size_t kHeadBytes = 100;

    // The format of a file of `fileSize` bytes that begins with `head`, its
    // first min(fileSize, kHeadBytes) bytes; 0 for none.
    static uint32_t OfHead(std::span<const uint8_t> head, uint64_t fileSize);
    // The same for the file open at `fd`, read at offset 0 through the file
    // layer; 0 also when its head cannot be read.
    static uint32_t OfFile(int fd, uint64_t fileSize);

    // The common name of a kind of file that is no picture here (a sound, a
    // film, a document, a picture format the program does not caption),
    // told from the same head, for a message that says what the file is:
    // "WAV", "WebP", "MP3", "PDF", ...; empty for a picture and for a kind
    // not known here.
    static std::string_view OtherKindOfHead(std::span<const uint8_t> head);
    // Whether the head starts with the magic bytes of one of the picture
    // formats above, whether or not the rest of its test holds: a picture
    // cut short or damaged, which is no other kind of file.
    static bool StartsLikePicture(std::span<const uint8_t> head);
};
