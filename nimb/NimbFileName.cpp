/*
 * Converts names between bytes and text, and lists folders through that conversion. Decode takes
 * whole valid sequences as ValidSequence finds them and keeps each other byte as a lone unit;
 * Encode reverses this. The URL functions percent-escape the encoded bytes, and both listings
 * decode what readdir gives. Paths go through Encode before a system call because QString's own
 * UTF-8 conversion would not bring the raw bytes back.
 */
#include "nimb/NimbFileName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// A byte that is not part of valid UTF-8 is kept as this plus the byte.
constexpr char16_t kRawByteBase = 0xDC00;
// Bytes below 0x80 are valid by themselves, so the raw units start at 0xDC80, not at 0xDC00.
constexpr char16_t kRawFirst = 0xDC80;
constexpr char16_t kRawLast = 0xDCFF;
constexpr char16_t kReplacement = 0xFFFD;

bool IsRaw(char16_t unit) { return unit >= kRawFirst && unit <= kRawLast; }
bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when
// the byte there starts none (overlong forms, encoded surrogates and values
// past U+10FFFF are not valid).
int ValidSequence(const uint8_t* bytes, size_t size, size_t at, char32_t& outCode) {
    const uint8_t lead = bytes[at];
    int length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        outCode = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        // Continuation bytes (80 to BF), C0, C1 and F5 to FF cannot start a valid sequence.
        return 0;
    }
    // A sequence cut off by the end is invalid. The subtraction cannot wrap, because Decode calls
    // only with `at` below `size`.
    if (size_t(length) > size - at) return 0;
    for (int i = 1; i < length; ++i) {
        if (!IsContinuation(bytes[at + i])) return 0;
        code = (code << 6) | (bytes[at + i] & 0x3F);
    }
    // Catches what the lead byte lets through: E0 80 80 gives 0, below the least value 0x800.
    // Without the surrogate test ED B2 80 would give U+DC80, the unit that stands for the raw byte
    // 80, and two names would share one text.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    outCode = code;
    return length;
}

// Each continuation byte carries six bits and the lead byte the rest: U+00E9 becomes C3 A9.
void AppendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

QString NimbFileName::Decode(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    QString text;
    text.reserve(bytes.size());
    for (size_t at = 0; at < size;) {
        char32_t code = 0;
        const int length = ValidSequence(data, size, at, code);
        if (length == 0) {
            // A lone byte E9 becomes U+DCE9. Only that byte is consumed, so a valid character
            // right after it is still decoded.
            text += QChar(char16_t(kRawByteBase + data[at]));
            ++at;
            continue;
        }
        if (code < 0x10000) {
            text += QChar(char16_t(code));
        } else {
            // QString holds UTF-16, so a code point past U+FFFF takes two units: U+1F600 becomes
            // D83D DE00.
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        }
        at += size_t(length);
    }
    return text;
}

QString NimbFileName::Decode(const char* bytes) {
    return bytes ? Decode(QByteArray(bytes, qsizetype(std::strlen(bytes)))) : QString();
}

QByteArray NimbFileName::Encode(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        // Must come before the surrogate tests: raw units are low surrogates too, and the last of
        // those tests would write them as U+FFFD.
        if (IsRaw(unit)) {
            bytes += char(uint8_t(unit - kRawByteBase));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            // Skips the low half, which may itself lie in the raw range: U+10080 is D800 DC80, and
            // DC80 read alone would be written as the byte 80.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // Half a character that no listing gave: written as the replacement.
            AppendUtf8(bytes, kReplacement);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

bool NimbFileName::HasRawBytes(const QString& text) {
    for (const QChar c : text)
        if (IsRaw(c.unicode())) return true;
    return false;
}

QString NimbFileName::Display(const QString& text) {
    if (!HasRawBytes(text)) return text;
    QString shown = text;
    for (QChar& c : shown)
        if (IsRaw(c.unicode())) c = QChar(kReplacement);
    return shown;
}

QString NimbFileName::Escaped(const QString& text) {
    if (!HasRawBytes(text)) return text;
    QString shown;
    shown.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (IsRaw(c.unicode())) {
            const unsigned byte = unsigned(c.unicode() - kRawByteBase);
            // No padding is needed: the byte is at least 0x80, so it always has two hex digits.
            shown += QStringLiteral("\\x") + QString::number(byte, 16).toUpper();
        } else {
            shown += c;
        }
    }
    return shown;
}

QUrl NimbFileName::ToUrl(const QString& path) {
    return QUrl::fromEncoded(QByteArrayLiteral("file://") +
                             Encode(path).toPercentEncoding(QByteArrayLiteral("/")));
}

QString NimbFileName::FromUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // The URL keeps an escaped byte that is not UTF-8 escaped: the fully
    // escaped path gives every byte back.
    return Decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QStringList NimbFileName::List(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(Encode(folder).constData());
    // An unreadable folder gives the same empty list as an empty one.
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names << Decode(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<NimbFileName::Entry> NimbFileName::ListWithKinds(const QString& folder) {
    std::vector<Entry> listed;
    // Opened as a descriptor first so that fstatat below can look names up relative to this very
    // folder, even if its path is renamed meanwhile.
    const int folderFd = ::open(Encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return listed;
    // On success the stream owns the descriptor and closedir closes it; only the failure branch
    // closes it directly.
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return listed;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        // Some file systems do not record the type, so the name is looked at singly, without
        // following links, to match what d_type would say.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // DT_FIFO serves for pipes, sockets and devices alike, since each ends as kOther.
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO;
        }
        const Kind kind = type == DT_LNK   ? Kind::kLink
                          : type == DT_DIR ? Kind::kFolder
                          : type == DT_REG ? Kind::kFile
                                           : Kind::kOther;
        listed.push_back({Decode(name), kind});
    }
    ::closedir(dir);
    return listed;
}
