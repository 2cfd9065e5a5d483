#pragma once
// Text encodings: caption (IPTC) text between bytes and Unicode, the 8-bit
// Windows code page, line ends, and the byte tables between Mac Roman and the
// Windows code page that older thesaurus and import files were written with.
//
// Caption text always goes through Unicode with a real codec (Windows-1252,
// Mac Roman, UTF-8). The byte tables are not a faithful Mac Roman mapping
// (curly quotes, dashes and 46 other characters land on wrong codes), so they
// serve only the formats whose files were written with them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nimb/NimbTypes.h"

// Encoding modes of IPTC text: one chosen for reading, one for writing.
constexpr int32_t kIptcWriteWindows = 1;
constexpr int32_t kIptcWriteMacRoman = 2;
constexpr int32_t kIptcWriteUnicode = 3;
constexpr int32_t kIptcReadWindows = 4;
constexpr int32_t kIptcReadMacRoman = 5;
constexpr int32_t kIptcReadUnicode = 6;

// What an unrepresentable character becomes in an 8-bit code page.
constexpr char kUnrepresentableByte = '?';

// The three byte encodings of caption text.
enum class QVIptcCharset { kWindows1252, kMacRoman, kUtf8 };

// The encoding a mode stands for, read or write alike: 1/4 Windows-1252,
// 2/5 Mac Roman, 3/6 UTF-8. Any other mode means the Windows code page.
QVIptcCharset IptcCharsetForMode(int32_t mode);

// Caption bytes to Unicode by mode. UTF-8 decodes straight to UTF-16; every
// byte of Windows-1252 and Mac Roman has a character. outInvalid (optional)
// tells whether malformed UTF-8 was replaced by U+FFFD. Line ends are left as
// they are (see ToCRLF).
NimbWString IptcTextToUnicode(std::string_view bytes, int32_t mode, bool* outInvalid = nullptr);

// Unicode caption text to bytes by mode. A character the target cannot hold
// becomes kUnrepresentableByte (an unpaired surrogate in UTF-8 becomes U+FFFD)
// and outLost (optional) is set to true; otherwise it is set to false. A
// writer that must not lose text switches the record to UTF-8 when told.
NimbString IptcTextFromUnicode(const NimbWString& text, int32_t mode, bool* outLost = nullptr);

// Whether every byte is below 0x80: the same text in every encoding here.
bool IsAscii(std::string_view bytes);

// Whether every character of text fits the mode's encoding.
bool IptcTextFitsMode(const NimbWString& text, int32_t mode);

// The Windows (ANSI) code page of 8-bit keys and older preference values:
// Windows-1252. AnsiFromWString replaces what it cannot hold (outLost as above).
NimbWString WStringFromAnsi(std::string_view text);
NimbString AnsiFromWString(const NimbWString& text, bool* outLost = nullptr);

NimbWString WStringFromUTF8(std::string_view text);
NimbString UTF8FromWString(const NimbWString& text);

// The bytes of a text file to Unicode: a byte-order mark (UTF-8, or UTF-16 in
// either order) says the encoding and is not part of the text; without one,
// bytes that are valid UTF-8 are read as UTF-8 (ASCII is), and any other
// bytes in the 8-bit encoding of `eightBitMode` (Mac Roman for the Mac
// modes, else Windows-1252: a Unicode mode has no 8-bit encoding of its own).
NimbWString TextFileToUnicode(std::string_view bytes, int32_t eightBitMode);

// Every line end becomes CR LF: a lone LF gets a CR before it, a lone CR a LF
// after it, CR LF stays. Safe on UTF-8 (CR and LF never occur inside a sequence).
NimbString ToCRLF(std::string_view text);
NimbWString ToCRLF(const NimbWString& text);

// The line end a text uses for every one of its line breaks: "\r", "\n" or
// "\r\n"; empty when it has none or mixes them (LF CR counts as two).
NimbString SoleLineEnd(std::string_view text);
// Every line end (CR LF, a lone CR or LF) becomes `lineEnd`; an empty
// `lineEnd` leaves the text as it is.
NimbWString WithLineEnds(const NimbWString& text, std::string_view lineEnd);

// Byte conversions of 8-bit text by mode, for the file formats that apply them
// to bytes (thesaurus and import files): 1, 4 and any unknown mode leave the
// text as it is; 2 Windows to Mac Roman by table; 5 Mac Roman to Windows by
// table; 3 the current character set to UTF-8; 6 UTF-8 to the current
// character set, then line ends to CR LF. Caption text does not use these.
NimbString ConvertIptcText(std::string_view text, int32_t mode);
// ToCRLF first, then ConvertIptcText.
NimbString ConvertIptcTextCRLF(std::string_view text, int32_t mode);

// The program-wide current character set: a Windows font character-set number
// (0 at start), set from the font of the focused entry field. Only the
// byte conversions of modes 3 and 6 read it; caption encoding never does.
void SetCurrentCharset(uint8_t charset);
uint8_t GetCurrentCharset();
// The code page a font character-set number stands for, as a codec name;
// Windows-1252 for numbers without one.
const char* CodecNameForCharset(uint8_t charset);

// Text in the current character set's code page to UTF-8, and back (what the
// target cannot hold becomes kUnrepresentableByte). Empty stays empty.
NimbString CharsetToUnicode(std::string_view text);
NimbString UnicodeToCharset(std::string_view text);

// In-place byte conversions by the fixed table; bytes below 0x80 never change,
// and one is the exact inverse of the other.
void MacRomanToWindows(char* buffer, size_t length);
void WindowsToMacRoman(char* buffer, size_t length);
uint8_t MacRomanByteToWindows(uint8_t byte);
uint8_t WindowsByteToMacRoman(uint8_t byte);
