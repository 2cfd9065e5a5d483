#pragma once
// A macro file: plain text, one macro a line, the key, a TAB and the text the
// key expands to (further TABs belong to the text). CR, LF and CR LF each end
// a line; lines are counted from 1, lines that define nothing included, so a
// report can point the user at the line.
//
// Desks write these files with whatever editor they have: the bytes are taken
// as UTF-8 when they are valid UTF-8, else as the Windows code page, and a
// leading byte-order mark is dropped (and kept for a rewrite).

#include <QByteArray>
#include <vector>

#include "nimb/NimbTypes.h"

class QVMacroFile {
public:
    // A macro file is typed by hand; one larger than this is no macro file.
    static constexpr int64_t kMaxFileBytes = 4 << 20;

    struct Macro {
        NimbWString key;
        NimbWString expansion;
        int32_t line = 0;
    };

    // The text of a file as it was read, with what a rewrite needs to keep.
    struct Content {
        NimbWString text;
        bool codePage = false;  // not UTF-8: read as the Windows code page
        bool byteOrderMark = false;
    };

    // Reads a regular file of at most maxBytes. kErrNotAFile for anything
    // else under the name, kErrTooLarge beyond the cap, or the errno's code.
    [[nodiscard]] static NimbErr ReadBytes(const NimbWString& path, QByteArray& out,
                                           int64_t maxBytes);
    // ReadBytes, then Decode.
    [[nodiscard]] static NimbErr Read(const NimbWString& path, Content& out,
                                      int64_t maxBytes = kMaxFileBytes);
    static Content Decode(const QByteArray& bytes);
    // The bytes of the text in the form it was read: the code page when it
    // was read so and every character fits, else UTF-8.
    static QByteArray Encode(const Content& content);

    // The macro lines of a text, in file order. A line defines a macro when
    // its first TAB has text before it and after it: a key can never be
    // empty (two adjacent delimiters must not expand), nor the expansion.
    static std::vector<Macro> ParseLines(const NimbWString& text);
};
