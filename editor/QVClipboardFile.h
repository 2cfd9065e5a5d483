#pragma once
// The bytes of a description file. Version 7 is written; versions 1 to 7
// are read, the older ones converted. Integers are 32-bit little-endian;
// a wide string is its count of UTF-16 units and the units, an 8-bit string
// its count of bytes and the bytes. Every count is checked against the bytes
// that remain and against a cap before anything is taken.

#include <QByteArray>
#include <span>

#include "editor/QVClipboard.h"

class QVClipboardFile {
public:
    static constexpr int32_t kCurrentVersion = 7;
    // A description holds a few dozen fields; more is a damaged file.
    static constexpr uint32_t kMaxEntries = 4096;
    static constexpr uint32_t kMaxStringBytes = 1u << 20;
    static constexpr qint64 kMaxFileBytes = 64 << 20;

    static QByteArray Write(const QVClipboard::Contents& contents);
    // kErrCorrupt for a file that breaks the format (out is then unusable).
    [[nodiscard]] static NimbErr Read(std::span<const uint8_t> bytes, QVClipboard::Contents& out);
};
