#pragma once
// Structure files: an import/export structure saved by the structure editor
// ("Portling Settings.qv" in the settings folder's "PortlingSettings").
//
// Version 7, written: every integer 32-bit big-endian; a text is a count of
// UTF-16 code units followed by the units, big-endian; no gaps:
//   magic text "Quorvel ImportStructure", version 7, item count, per item
//   record, offset, active (one byte, 0 or 1) and insert mode; the field
//   separator text, the record separator text, the date format, the encoding.
// Version 6 (read) ends before the encoding. Version 5 (read) has 8-bit texts
// (a byte count and bytes: the magic in ASCII, the separators in UTF-8) and
// no encoding; its version number was written in either byte order.
//
// Reading distrusts every byte: each count and length is checked against the
// bytes that remain and against a cap before anything is taken, and a file
// that ends early is damaged, never read as far as it goes.

#include <QByteArray>
#include <span>

#include "modules/portling/QVPortlingStructure.h"
#include "nimb/NimbTypes.h"

class QVStructureFile {
public:
    static constexpr const char* kMagic = "Quorvel ImportStructure";
    static constexpr int32_t kVersion = 7;
    static constexpr int32_t kVersionWithoutEncoding = 6;
    static constexpr int32_t kOldVersion = 5;
    // A structure file is small; anything larger is no structure file.
    static constexpr int64_t kMaxFileBytes = 1024 * 1024;
    static constexpr size_t kItemBytes = 13;

    // Why a file was refused.
    enum class Problem {
        kNone,
        kWrongFile,     // not a structure file
        kWrongVersion,  // a version this program does not read
        kWrongCount,    // an item count beyond the cap or the bytes there are
        kDamaged,       // a text or item runs past the end, a separator too long
        kDateFormat,    // a date format this program does not know
        kEncoding,      // an encoding this program does not know
    };

    struct Result {
        Problem problem = Problem::kNone;
        int32_t version = 0;
        // The items as stored (not yet matched to the field definitions), the
        // separators, the date format and, from version 7, the encoding.
        QVPortlingStructure structure;
        bool hasEncoding = false;
        bool Ok() const { return problem == Problem::kNone; }
    };

    // The version 7 bytes of a structure.
    static QByteArray Write(const QVPortlingStructure& structure);
    static Result Read(std::span<const uint8_t> bytes);

    // The whole file, opened as a regular file only (never created), at most
    // kMaxFileBytes (kErrTooLarge beyond).
    [[nodiscard]] static NimbErr ReadFile(const NimbWString& path, QByteArray& outBytes);
    // Replaces the file through a temporary file and a rename.
    [[nodiscard]] static NimbErr WriteFile(const NimbWString& path,
                                           const QVPortlingStructure& structure);

    // The message for a refused file ("Could not import file (wrong count).").
    static NimbWString ProblemText(Problem problem);
};
