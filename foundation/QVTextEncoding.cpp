/*
 * Converts text between bytes and Unicode strings and rewrites line ends. Caption text goes from a
 * mode number to a charset, then to a codec or a cheaper Latin-1 path, while the byte-to-byte
 * conversions pick either a fixed table pair or the current character set. That character set is
 * the one piece of state that callers can change, so it has to be set before a conversion that
 * depends on it. Bad or unrepresentable characters don't stop a conversion: they are replaced, and
 * the functions with an optional flag report it there.
 */
#include "foundation/QVTextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextCodec>
#include <algorithm>
#include <atomic>

namespace {

// Mac Roman byte 0x80 + i becomes kMacToWindows[i]. Files written by earlier
// versions depend on these exact pairs, wrong characters included.
constexpr uint8_t kMacToWindows[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0xDD, 0xB0, 0xA2, 0xA3, 0xA7, 0x80, 0xB6, 0xDF, 0xAE, 0xA9, 0x81, 0xB4, 0xA8, 0x82, 0xC6, 0xD8,
    0x83, 0xB1, 0xBE, 0x84, 0xA5, 0xB5, 0x8F, 0x85, 0xBD, 0xBC, 0x86, 0xAA, 0xBA, 0x87, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x88, 0x9F, 0x89, 0x90, 0xAB, 0xBB, 0x8A, 0xA0, 0xC0, 0xC3, 0xD5, 0x91, 0xA6,
    0xAD, 0x8B, 0xB3, 0xB2, 0x8C, 0xB9, 0xF7, 0xD7, 0xFF, 0x8D, 0x8E, 0xA4, 0xD0, 0xF0, 0xDE, 0xFE,
    0xFD, 0xB7, 0x92, 0x93, 0x94, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x95, 0xD2, 0xDA, 0xDB, 0xD9, 0x9E, 0x96, 0x97, 0xAF, 0x98, 0x99, 0x9A, 0xB8, 0x9B, 0x9C, 0x9D,
};

// The inverse of kMacToWindows, built by walking it: entry 0 is 0xC4, so bytes[0x44] becomes 0x80.
// This needs the source table to hold each value from 0x80 to 0xFF exactly once; a duplicate would
// leave another slot at 0.
struct WindowsToMacTable {
    uint8_t bytes[128] = {};
    constexpr WindowsToMacTable() {
        for (int i = 0; i < 128; ++i) bytes[kMacToWindows[i] - 0x80] = uint8_t(0x80 + i);
    }
};
// Being constexpr, the table is filled at compile time, and a source entry below 0x80 would index
// before the array and stop the build. A duplicate entry would still compile.
constexpr WindowsToMacTable kWindowsToMac;

// Atomic, so one thread may set the charset while another converts. A conversion reads it once,
// when it picks its codec, so a change halfway through can't mix two code pages in one text.
std::atomic<uint8_t> gCurrentCharset{0};

// The codec belongs to Qt and must not be deleted by the caller.
QTextCodec* CodecNamed(const char* name) {
    QTextCodec* codec = QTextCodec::codecForName(name);
    // Windows-1252 is always there; a missing Asian code page falls back to it.
    return codec ? codec : QTextCodec::codecForName("windows-1252");
}

// The static keeps the look-up by name to the first call; later calls reuse the pointer.
QTextCodec* Windows1252Codec() {
    static QTextCodec* const codec = CodecNamed("windows-1252");
    return codec;
}

QTextCodec* MacRomanCodec() {
    static QTextCodec* const codec = CodecNamed("macintosh");
    return codec;
}

NimbWString Decode(QTextCodec* codec, std::string_view bytes) {
    return codec->toUnicode(bytes.data(), int(bytes.size()));
}

// The flag comes from the converter's count of replaced characters, not from looking for '?' in
// the result, since the text may hold real question marks.
NimbString Encode(QTextCodec* codec, const NimbWString& text, bool* outLost) {
    QTextCodec::ConverterState state;  // default flags: unrepresentable -> '?'
    const QByteArray bytes = codec->fromUnicode(text.constData(), int(text.size()), &state);
    if (outLost) *outLost = state.invalidChars > 0;
    return bytes.toStdString();
}

// Stateless means the bytes are taken as a whole text: a sequence cut off at the end counts as an
// error instead of being kept for a next call.
NimbWString DecodeUtf8(std::string_view bytes, bool* outInvalid) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call returns a proxy, and the decoding runs when that becomes a string. hasError must
    // therefore be asked after this line.
    NimbWString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (outInvalid) *outInvalid = decoder.hasError();
    return text;
}

NimbString EncodeUtf8(const NimbWString& text, bool* outLost) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    // As in DecodeUtf8, the encoding runs on conversion to the byte array, so the error flag is
    // read afterwards.
    const QByteArray bytes = encoder(text);
    if (outLost) *outLost = encoder.hasError();
    return bytes.toStdString();
}

NimbWString Latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// Windows-1252 is Latin-1 outside 0x80..0x9F, and Mac Roman is ASCII below
// 0x80: such text needs no codec (a codec's converter is made anew for every
// call, a cost a folder of captions pays thousands of times).
NimbWString DecodeWindows1252(std::string_view bytes) {
    // One byte in the range sends the whole text to the codec: 0xE9 is U+00E9 in both encodings,
    // but 0x80 is the euro sign in Windows-1252 and a control character in Latin-1. The cast
    // matters because a signed char would make 0x80 negative and miss the range.
    const bool latin1 = std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9F;
    });
    return latin1 ? Latin1(bytes) : Decode(Windows1252Codec(), bytes);
}

NimbWString DecodeMacRoman(std::string_view bytes) {
    // The short cut is narrower than for Windows-1252 because Mac Roman departs from Latin-1 right
    // at 0x80, which is U+00C4 there.
    return IsAscii(bytes) ? Latin1(bytes) : Decode(MacRomanCodec(), bytes);
}

// Not cached like the two codecs above, since the character set can change between calls.
QTextCodec* CurrentCharsetCodec() { return CodecNamed(CodecNameForCharset(GetCurrentCharset())); }

}  // namespace

bool IsAscii(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The two Windows modes have no case of their own: they share the default with unknown numbers
// such as 0.
QVIptcCharset IptcCharsetForMode(int32_t mode) {
    switch (mode) {
        case kIptcWriteMacRoman:
        case kIptcReadMacRoman:
            return QVIptcCharset::kMacRoman;
        case kIptcWriteUnicode:
        case kIptcReadUnicode:
            return QVIptcCharset::kUtf8;
        default:
            return QVIptcCharset::kWindows1252;
    }
}

NimbWString IptcTextToUnicode(std::string_view bytes, int32_t mode, bool* outInvalid) {
    // Cleared here because the two 8-bit branches never touch the flag.
    if (outInvalid) *outInvalid = false;
    switch (IptcCharsetForMode(mode)) {
        case QVIptcCharset::kUtf8:
            return DecodeUtf8(bytes, outInvalid);
        case QVIptcCharset::kMacRoman:
            return DecodeMacRoman(bytes);
        case QVIptcCharset::kWindows1252:
            break;
    }
    return DecodeWindows1252(bytes);
}

NimbString IptcTextFromUnicode(const NimbWString& text, int32_t mode, bool* outLost) {
    switch (IptcCharsetForMode(mode)) {
        case QVIptcCharset::kUtf8:
            return EncodeUtf8(text, outLost);
        case QVIptcCharset::kMacRoman:
            return Encode(MacRomanCodec(), text, outLost);
        case QVIptcCharset::kWindows1252:
            break;
    }
    return Encode(Windows1252Codec(), text, outLost);
}

// Does the full encoding and drops the bytes. A caller that needs the bytes as well saves a pass
// by calling IptcTextFromUnicode with its flag.
bool IptcTextFitsMode(const NimbWString& text, int32_t mode) {
    bool lost = false;
    (void)IptcTextFromUnicode(text, mode, &lost);
    return !lost;
}

NimbWString TextFileToUnicode(std::string_view bytes, int32_t eightBitMode) {
    struct Mark {
        std::string_view bytes;
        QStringDecoder::Encoding encoding;
    };
    // The marks start with different bytes, so their order doesn't matter. Each view is built from
    // a C string, so a mark containing a zero byte would be cut short there.
    static constexpr Mark kMarks[] = {
        {"\xEF\xBB\xBF", QStringDecoder::Utf8},
        {"\xFF\xFE", QStringDecoder::Utf16LE},
        {"\xFE\xFF", QStringDecoder::Utf16BE},
    };
    for (const Mark& mark : kMarks) {
        if (!bytes.starts_with(mark.bytes)) continue;
        bytes.remove_prefix(mark.bytes.size());
        QStringDecoder decoder(mark.encoding, QStringDecoder::Flag::Stateless);
        // A mark settles the encoding: malformed bytes after it are replaced, with no second try
        // in another encoding.
        return decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    // A lone 0xE9 is malformed UTF-8 and so falls through to the 8-bit encoding, while 0xC3 0xA9
    // is valid and reads as the single character U+00E9, even if the file was meant as two 8-bit
    // characters.
    bool invalid = false;
    NimbWString text = DecodeUtf8(bytes, &invalid);
    if (!invalid) return text;
    return IptcCharsetForMode(eightBitMode) == QVIptcCharset::kMacRoman ? DecodeMacRoman(bytes)
                                                                        : DecodeWindows1252(bytes);
}

NimbWString WStringFromAnsi(std::string_view text) { return DecodeWindows1252(text); }

NimbString AnsiFromWString(const NimbWString& text, bool* outLost) {
    return Encode(Windows1252Codec(), text, outLost);
}

NimbWString WStringFromUTF8(std::string_view text) { return DecodeUtf8(text, nullptr); }

NimbString UTF8FromWString(const NimbWString& text) { return EncodeUtf8(text, nullptr); }

NimbString ToCRLF(std::string_view text) {
    NimbString out;
    // The worst case is a text of nothing but lone line ends, which doubles in size.
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise give a second line end. Running
            // the function on its own output therefore changes nothing: "a\rb\r\n" becomes
            // "a\r\nb\r\n" and stays so.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

NimbWString ToCRLF(const NimbWString& text) {
    NimbWString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

NimbString SoleLineEnd(std::string_view text) {
    NimbString found;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view end;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // substr gets the old index; the increment then moves to the LF, and the loop's own
            // step passes it.
            end = text.substr(i++, 2);
        } else if (text[i] == '\r' || text[i] == '\n') {
            end = text.substr(i, 1);
        } else {
            continue;
        }
        if (found.empty()) found = end;
        // With "a\r\nb\n", found is CR LF when the lone LF arrives, so the answer is empty.
        if (found != end) return {};
    }
    return found;
}

// Pairs with SoleLineEnd: the line end found in one text can be passed here for another, and its
// empty answer for mixed ends leaves the text alone.
NimbWString WithLineEnds(const NimbWString& text, std::string_view lineEnd) {
    if (lineEnd.empty()) return text;
    const NimbWString end = QString::fromLatin1(lineEnd.data(), qsizetype(lineEnd.size()));
    NimbWString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out += end;
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

NimbString ConvertIptcText(std::string_view text, int32_t mode) {
    // The table conversions work in place on this copy because they map byte to byte and keep the
    // length; the Unicode modes replace it.
    NimbString out(text);
    switch (mode) {
        case kIptcWriteMacRoman:
            WindowsToMacRoman(out.data(), out.size());
            break;
        case kIptcReadMacRoman:
            MacRomanToWindows(out.data(), out.size());
            break;
        case kIptcWriteUnicode:
            out = CharsetToUnicode(text);
            break;
        case kIptcReadUnicode:
            // Line ends can be fixed after leaving UTF-8, since the second byte of a character in
            // the double-byte code pages is 0x40 or above and can't be mistaken for CR or LF.
            out = ToCRLF(UnicodeToCharset(text));
            break;
        default:
            break;
    }
    return out;
}

NimbString ConvertIptcTextCRLF(std::string_view text, int32_t mode) {
    return ConvertIptcText(ToCRLF(text), mode);
}

void SetCurrentCharset(uint8_t charset) { gCurrentCharset.store(charset); }

uint8_t GetCurrentCharset() { return gCurrentCharset.load(); }

// Returns string literals, so the pointer stays valid. CodecNamed deals with a name that Qt has no
// codec for.
const char* CodecNameForCharset(uint8_t charset) {
    switch (charset) {
        case 77:
            return "macintosh";  // MAC_CHARSET
        case 128:
            return "Shift_JIS";  // SHIFTJIS_CHARSET
        case 129:
            return "windows-949";  // HANGUL_CHARSET
        case 134:
            return "GBK";  // GB2312_CHARSET
        case 136:
            return "Big5";  // CHINESEBIG5_CHARSET
        case 161:
            return "windows-1253";  // GREEK_CHARSET
        case 162:
            return "windows-1254";  // TURKISH_CHARSET
        case 163:
            return "windows-1258";  // VIETNAMESE_CHARSET
        case 177:
            return "windows-1255";  // HEBREW_CHARSET
        case 178:
            return "windows-1256";  // ARABIC_CHARSET
        case 186:
            return "windows-1257";  // BALTIC_CHARSET
        case 204:
            return "windows-1251";  // RUSSIAN_CHARSET
        case 222:
            return "windows-874";  // THAI_CHARSET
        case 238:
            return "windows-1250";  // EASTEUROPE_CHARSET
        default:
            return "windows-1252";  // ANSI, DEFAULT, SYMBOL and the rest
    }
}

NimbString CharsetToUnicode(std::string_view text) {
    if (text.empty()) return {};
    return EncodeUtf8(Decode(CurrentCharsetCodec(), text), nullptr);
}

// Losses go unreported. Malformed UTF-8 first becomes U+FFFD, which Windows-1252 can't hold, so it
// ends as '?'.
NimbString UnicodeToCharset(std::string_view text) {
    if (text.empty()) return {};
    return Encode(CurrentCharsetCodec(), DecodeUtf8(text, nullptr), nullptr);
}

uint8_t MacRomanByteToWindows(uint8_t byte) {
    return byte < 0x80 ? byte : kMacToWindows[byte - 0x80];
}

// Undoes the other direction: 0x80 went to 0xC4, and 0xC4 reads slot 0x44, which gives 0x80 again.
uint8_t WindowsByteToMacRoman(uint8_t byte) {
    return byte < 0x80 ? byte : kWindowsToMac.bytes[byte - 0x80];
}

// Goes by length alone, so a zero byte doesn't end the text; a null buffer is ignored whatever the
// length.
void MacRomanToWindows(char* buffer, size_t length) {
    if (!buffer) return;
    for (size_t i = 0; i < length; ++i) buffer[i] = char(MacRomanByteToWindows(uint8_t(buffer[i])));
}

void WindowsToMacRoman(char* buffer, size_t length) {
    if (!buffer) return;
    for (size_t i = 0; i < length; ++i) buffer[i] = char(WindowsByteToMacRoman(uint8_t(buffer[i])));
}
