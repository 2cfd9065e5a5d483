#pragma once
// Basic types shared by the class library and the program.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// 8-bit text: keys, class and module names.
using NimbString = std::string;
// Wide (UTF-16) text: user-visible texts and paths.
using NimbWString = QString;

// A four-character code ('Init', 'TEXT') as a 32-bit value, first character in
// the high byte, so that a code read big-endian from a file ('8BIM') is equal to it.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The four characters of a code, for messages and dumps.
std::string FourCCText(uint32_t code);
// Parses exactly four characters; false otherwise.
bool FourCCFromText(std::string_view text, uint32_t& outCode);

// Status codes. The numbers are shown to users ("Error: -43") and compared by
// plug-ins built against this header, so a number once given keeps its meaning.
enum [[nodiscard]] NimbErr : int32_t{
    kNoErr = 0,
    kErrNotSupported = 1,  // the operation means nothing for this kind of object or file
    kErrDiskFull = -34,
    kErrIO = -36,
    kErrNotOpen = -38,
    kErrEOF = -39,  // a read past the end of the data
    kErrFileNotFound = -43,
    kErrFileBusy = -47,
    kErrDuplicateFile = -48,
    kErrParam = -50,
    kErrPermission = -54,
    kErrMemFull = -108,
    kErrUserCancelled = 700,  // also: the thumbnail cache folder is missing
    kErrNotJPEG = -2008,
    kErrCorrupt = -2010,   // the data breaks its format's rules
    kErrTooLarge = -2011,  // a block does not fit where it must go
    kErrUnsupported = -2012,
    // A JPEG ends in data that records absolute file offsets (the AFCP
    // trailer) in a way the program cannot follow: moving the image data
    // would leave those offsets wrong, so the file is not written.
    kErrTrailerNotAdjustable = -2013,
    // A structure asks for more reading than any sound file does (directories
    // of thousands of entries laid over each other): refused, not walked.
    kErrTooComplex = -2014,
    kErrXmpException = -3,  // any exception from the XMP Toolkit that has no number
    kErrFileLocked = -45,   // the file's own mode says read-only for the user
    kErrNotOwner = -61,     // the file belongs to another user (and we are not root)
    kErrNotAFile = -1302,   // a folder, FIFO, socket or device where a file was expected
    // The file was replaced, but the system could not confirm that the new
    // name is on disk (the folder's flush failed): saved, with a warning.
    kErrSavedNotConfirmed = -2050,
    // Another program still has the file open for writing (QVWriterProbe): a
    // save would replace it under that program, whose later bytes would be
    // lost, so nothing is written.
    kErrFileBeingWritten = -2051,
};

inline NimbErr ToNimbErr(int32_t code) { return static_cast<NimbErr>(code); }
