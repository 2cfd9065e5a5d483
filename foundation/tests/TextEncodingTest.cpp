/*
 * Pins how text moves between Unicode and the bytes of captions, ANSI strings and text files. Two
 * kinds of conversion are kept apart: IptcTextFromUnicode and IptcTextToUnicode go through the
 * real code pages, while ConvertIptcText maps bytes to bytes, using a fixed table for the Mac
 * modes. Modes 1 to 3 write Windows, Mac Roman and Unicode, and 4 to 6 read them in the same
 * order, which lets the tests step between directions by adding or subtracting three. The current
 * charset is shared state that only some of the conversions follow.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/QVTextEncoding.h"

namespace {

// Builds the string byte by byte, so zeros and values above 0x7F can stand in a list without
// escapes running into the letters after them.
NimbString Bytes(std::initializer_list<uint8_t> bytes) {
    NimbString out;
    for (uint8_t b : bytes) out += char(b);
    return out;
}

struct CharsetGuard {
    // The old charset is saved before the body replaces it, and the destructor puts it back even
    // when a failed assertion leaves the test early, so later tests don't inherit the change.
    explicit CharsetGuard(uint8_t charset) : iOld(GetCurrentCharset()) {
        SetCurrentCharset(charset);
    }
    ~CharsetGuard() { SetCurrentCharset(iOld); }
    uint8_t iOld;
};

}  // namespace

// Caption text: the characters that the byte table gets wrong must round-trip
// through the real code pages, and both encodings must agree with what other
// programs read.
TEST(TextEncoding, CaptionTextUsesRealCodePages) {
    struct Case {
        const char* name;
        int32_t mode;
        const char16_t* text;
        NimbString bytes;
    };
    // The same character has different bytes in each encoding: the euro sign is 0xDB for Mac, 0x80
    // for Windows and three bytes in UTF-8. U+1F600 is a surrogate pair in the text and must come
    // out as one sequence of four bytes, not as two of three.
    const Case cases[] = {
        {"mac curly quotes", kIptcWriteMacRoman, u"\u201Cab\u201D \u2018c\u2019",
         Bytes({0xD2, 'a', 'b', 0xD3, ' ', 0xD4, 'c', 0xD5})},
        {"mac dashes and ellipsis", kIptcWriteMacRoman, u"a\u2013b\u2014c\u2026",
         Bytes({'a', 0xD0, 'b', 0xD1, 'c', 0xC9})},
        {"mac umlauts and euro", kIptcWriteMacRoman, u"\u00C4\u00F6\u20AC",
         Bytes({0x80, 0x9A, 0xDB})},
        {"windows euro and quotes", kIptcWriteWindows, u"\u20AC \u201Cx\u201D \u2013",
         Bytes({0x80, ' ', 0x93, 'x', 0x94, ' ', 0x96})},
        {"windows latin-1", kIptcWriteWindows, u"caf\u00E9 \u00DF",
         Bytes({'c', 'a', 'f', 0xE9, ' ', 0xDF})},
        {"utf-8", kIptcWriteUnicode, u"\u20AC\u4E2D\U0001F600",
         Bytes({0xE2, 0x82, 0xAC, 0xE4, 0xB8, 0xAD, 0xF0, 0x9F, 0x98, 0x80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NimbWString text = QString::fromUtf16(c.text);
        // Both flags start true, so they must be actively cleared on success.
        bool lost = true;
        EXPECT_EQ(IptcTextFromUnicode(text, c.mode, &lost), c.bytes);
        EXPECT_FALSE(lost);
        // The read mode of the same encoding is the write mode plus three.
        bool invalid = true;
        EXPECT_EQ(IptcTextToUnicode(c.bytes, c.mode + 3, &invalid), text);
        EXPECT_FALSE(invalid);
    }
}

TEST(TextEncoding, UnrepresentableCharacterIsReplacedAndReported) {
    const NimbWString text = QString::fromUtf16(u"a\u4E2Db");
    for (int32_t mode : {kIptcWriteWindows, kIptcWriteMacRoman}) {
        SCOPED_TRACE(mode);
        bool lost = false;
        EXPECT_EQ(IptcTextFromUnicode(text, mode, &lost), "a?b");
        EXPECT_TRUE(lost);
        // The check made in advance has to agree with what the conversion reports.
        EXPECT_FALSE(IptcTextFitsMode(text, mode));
    }
    bool lost = true;
    // The literal is split because "b" is a hex digit and would otherwise be taken into the \xAD
    // escape.
    EXPECT_EQ(IptcTextFromUnicode(text, kIptcWriteUnicode, &lost),
              "a\xE4\xB8\xAD"
              "b");
    EXPECT_FALSE(lost);

    // An unpaired surrogate has no UTF-8 form either.
    NimbWString broken = "x";
    // A lone high surrogate is written as U+FFFD, bytes EF BF BD, and counts as lost although
    // UTF-8 can hold every valid character.
    broken += QChar(0xD800);
    EXPECT_EQ(IptcTextFromUnicode(broken, kIptcWriteUnicode, &lost), "x\xEF\xBF\xBD");
    EXPECT_TRUE(lost);
}

TEST(TextEncoding, EveryMacRomanAndWindowsByteRoundTrips) {
    for (int32_t mode : {kIptcReadMacRoman, kIptcReadWindows}) {
        SCOPED_TRACE(mode);
        NimbString all;
        for (int b = 0; b < 256; ++b) all += char(b);
        const NimbWString text = IptcTextToUnicode(all, mode);
        // One character per byte, so bytes to which Windows-1252 assigns no character must still
        // get one, and a distinct one, or the way back could not restore them.
        ASSERT_EQ(text.size(), 256);
        bool lost = true;
        EXPECT_EQ(IptcTextFromUnicode(text, mode - 3, &lost), all);
        EXPECT_FALSE(lost);
    }
}

// Text that needs no code page table (ASCII; Latin-1 outside 0x80..0x9F for
// Windows) must read exactly as the code page reads it: each byte alone
// against the same byte next to 0x80, which always goes through the table.
TEST(TextEncoding, PlainTextReadsAsTheCodePageReadsIt) {
    for (int32_t mode : {kIptcReadMacRoman, kIptcReadWindows}) {
        for (int b = 0; b < 256; ++b) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " byte " << b);
            const NimbWString alone = IptcTextToUnicode(NimbString(1, char(b)), mode);
            // The 0x80 stands second, so the first character of the result is the byte under test.
            const NimbWString withTable = IptcTextToUnicode(Bytes({uint8_t(b), 0x80}), mode);
            ASSERT_EQ(withTable.size(), 2);
            EXPECT_EQ(alone, withTable.left(1));
        }
    }
    EXPECT_EQ(WStringFromAnsi("caf\xE9"), QString::fromUtf16(u"caf\u00E9"));
}

TEST(TextEncoding, MalformedUtf8IsFlaggedNotFatal) {
    bool invalid = false;
    // 0xC3 opens a two-byte sequence that "b" cannot finish, and 0xFF occurs nowhere in UTF-8. The
    // checks ask for a replacement character without fixing how many there are.
    const NimbWString text =
        IptcTextToUnicode(Bytes({'a', 0xC3, 'b', 0xFF}), kIptcReadUnicode, &invalid);
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(text.startsWith(u'a'));
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    EXPECT_TRUE(IptcTextToUnicode({}, kIptcReadUnicode).isEmpty());
}

TEST(TextEncoding, CurrentCharsetNeverDecidesCaptionText) {
    // Under this charset 0xC0 is the Cyrillic letter U+0410, which the last check expects as UTF-8
    // D0 90. Caption reading must still give U+00C0 for the same byte.
    CharsetGuard russian(204);
    const NimbString bytes = Bytes({0xC0, 0xE9});
    EXPECT_EQ(IptcTextToUnicode(bytes, kIptcReadWindows), QString::fromUtf16(u"\u00C0\u00E9"));
    // An unknown mode reads the Windows code page too.
    EXPECT_EQ(IptcTextToUnicode(bytes, 7), QString::fromUtf16(u"\u00C0\u00E9"));
    // The byte conversion of mode 3 does follow it.
    EXPECT_EQ(ConvertIptcText(Bytes({0xC0}), kIptcWriteUnicode), "\xD0\x90");
}

// Older thesaurus and import files were written with these exact pairs.
TEST(TextEncoding, ByteTableKeepsItsPairs) {
    struct Case {
        uint8_t mac;
        uint8_t windows;
    };
    // The pairs differ from the code pages: Mac 0xD2 is a curly quote that Windows has at 0x93,
    // but the table gives 0xB3. Replacing it with a code page conversion would therefore change
    // the results.
    const Case cases[] = {{0x8A, 0xE4}, {0xC9, 0x8A}, {0x80, 0xC4}, {0xA5, 0x80},
                          {0xD2, 0xB3}, {0xD3, 0xB2}, {0xDB, 0xA4}, {0xFF, 0x9D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(MacRomanByteToWindows(c.mac), c.windows);
        EXPECT_EQ(WindowsByteToMacRoman(c.windows), c.mac);
    }
    // Collects the results to show that no two Mac bytes share a Windows byte; a shared one would
    // make the way back ambiguous.
    std::set<uint8_t> images;
    for (int b = 0; b < 256; ++b) {
        const uint8_t w = MacRomanByteToWindows(uint8_t(b));
        images.insert(w);
        EXPECT_EQ(WindowsByteToMacRoman(w), b);
        if (b < 0x80) {
            EXPECT_EQ(w, b);
        }
    }
    EXPECT_EQ(images.size(), 256u);
}

TEST(TextEncoding, ConvertIptcTextByMode) {
    struct Case {
        const char* name;
        NimbString in;
        int32_t mode;
        NimbString out;
    };
    const NimbString mixed = Bytes({'a', 0x8A, 0x0A, 0xE9});
    // Modes 2 and 5 use the table in opposite directions: 0x8A becomes 0xC9 when writing Mac and
    // 0xE4 when reading it. Of the modes here only 6 turns a lone line feed into CR LF; mode 3
    // leaves it alone.
    const Case cases[] = {
        {"mode 2 by table", mixed, kIptcWriteMacRoman, Bytes({'a', 0xC9, 0x0A, 0x8E})},
        {"mode 5 by table", mixed, kIptcReadMacRoman, Bytes({'a', 0xE4, 0x0A, 0xC8})},
        {"mode 1 unchanged", mixed, kIptcWriteWindows, mixed},
        {"mode 4 unchanged", mixed, kIptcReadWindows, mixed},
        {"mode 7 unchanged", mixed, 7, mixed},
        {"mode 6 adds CR", Bytes({0x61, 0x0A, 0x62}), kIptcReadUnicode,
         Bytes({0x61, 0x0D, 0x0A, 0x62})},
        {"mode 3 keeps line ends", Bytes({0x61, 0x0A, 0xE9}), kIptcWriteUnicode,
         Bytes({0x61, 0x0A, 0xC3, 0xA9})},
        {"mode 6 decodes utf-8", Bytes({0xC3, 0xA9}), kIptcReadUnicode, Bytes({0xE9})},
        {"mode 6 empty", "", kIptcReadUnicode, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertIptcText(c.in, c.mode), c.out);
    }
    NimbString all;
    for (int b = 0; b < 256; ++b) all += char(b);
    // Reading as Mac and writing back restores all 256 bytes, line ends included, so neither
    // direction may touch them.
    EXPECT_EQ(ConvertIptcText(ConvertIptcText(all, kIptcReadMacRoman), kIptcWriteMacRoman), all);
    // This variant adds the CR in mode 5 too, where ConvertIptcText keeps the bare line feed.
    EXPECT_EQ(ConvertIptcTextCRLF(Bytes({'x', 0x0A, 0x8A}), kIptcReadMacRoman),
              Bytes({'x', 0x0D, 0x0A, 0xE4}));
}

TEST(TextEncoding, ToCRLF) {
    EXPECT_EQ(ToCRLF(std::string_view("a\rb\nc\r\nd")), "a\r\nb\r\nc\r\nd");
    // LF followed by CR is two line ends, unlike CR LF, which is one and must not be doubled.
    EXPECT_EQ(ToCRLF(std::string_view("\n\r")), "\r\n\r\n");
    EXPECT_EQ(ToCRLF(std::string_view("")), "");
    EXPECT_EQ(ToCRLF(QStringLiteral("a\rb\nc\r\nd\r")), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
}

TEST(TextEncoding, AnsiConversions) {
    const NimbWString text = QString::fromUtf16(u"\u20ACuro");
    EXPECT_EQ(AnsiFromWString(text), "\x80uro");
    EXPECT_EQ(WStringFromAnsi("\x80uro"), text);
    bool lost = false;
    // A Cyrillic letter has no place in the Western code page, so it becomes "?" and the loss is
    // reported.
    EXPECT_EQ(AnsiFromWString(QString::fromUtf16(u"\u0416"), &lost), "?");
    EXPECT_TRUE(lost);
    EXPECT_EQ(WStringFromUTF8(UTF8FromWString(text)), text);
}

// A text file's bytes: a byte-order mark decides, then valid UTF-8, then the
// 8-bit encoding captions are read in; the mark never reaches the text.
TEST(TextEncoding, TextFilesAreReadByMarkThenUtf8ThenTheEightBitEncoding) {
    struct Case {
        const char* name;
        NimbString bytes;
        // Only a fallback: the second row asks for Mac Roman but is valid UTF-8 and is read as
        // such.
        int32_t eightBitMode;
        const char16_t* text;
    };
    // In the row cut inside a character, 0xC3 lacks its second byte, so the whole file fails as
    // UTF-8 and the byte is read as Windows U+00C3. A mark settles the matter first, which is why
    // the UTF-16 rows may contain zero bytes.
    const Case cases[] = {
        {"utf-8 with mark", Bytes({0xEF, 0xBB, 0xBF, 'K', 0xC3, 0xB6, 'l', 'n'}), kIptcReadWindows,
         u"K\u00F6ln"},
        {"utf-8 without mark", Bytes({'K', 0xC3, 0xB6, 'l', 'n', 0xE2, 0x82, 0xAC}),
         kIptcReadMacRoman, u"K\u00F6ln\u20AC"},
        {"utf-16 little-endian mark", Bytes({0xFF, 0xFE, 'a', 0, 0xAC, 0x20}), kIptcReadWindows,
         u"a\u20AC"},
        {"utf-16 big-endian mark", Bytes({0xFE, 0xFF, 0, 'a', 0x20, 0xAC}), kIptcReadWindows,
         u"a\u20AC"},
        {"windows 8-bit", Bytes({'K', 0xF6, 'l', 'n', ' ', 0x80}), kIptcReadWindows,
         u"K\u00F6ln \u20AC"},
        {"mac 8-bit", Bytes({'K', 0x9A, 'l', 'n', ' ', 0xDB}), kIptcReadMacRoman,
         u"K\u00F6ln \u20AC"},
        {"a unicode mode reads 8-bit text as Windows", Bytes({'K', 0xF6, 'l', 'n'}),
         kIptcReadUnicode, u"K\u00F6ln"},
        {"utf-8 cut inside a character is 8-bit", Bytes({'a', 0xC3}), kIptcReadWindows, u"a\u00C3"},
        {"a mark alone is empty", Bytes({0xEF, 0xBB, 0xBF}), kIptcReadWindows, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextFileToUnicode(c.bytes, c.eightBitMode), QString::fromUtf16(c.text));
    }
}
