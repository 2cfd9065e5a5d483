/*
 * Checks the small text, number and byte helpers, mainly by tables of input and expected result,
 * and then the helpers that work on application objects. The latter cover freeing a list with its
 * items, writing an integer into a stream and asking the application whether a command is enabled.
 * The enable test needs a fixed order: it first asks with no application, then creates one whose
 * handler asks again from inside the query.
 */
#include <gtest/gtest.h>

#include <climits>

#include "foundation/QVStringUtils.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbStream.h"

TEST(StringUtils, ParseNumberList) {
    struct Case {
        const char* name;
        const char16_t* text;
        std::vector<int32_t> numbers;
    };
    // Runs of ASCII digits become numbers and everything else separates them, including the Arabic
    // digit U+0661. A run too large for 32 bits gives INT32_MAX and parsing goes on, so the 1
    // after it is still found.
    const Case cases[] = {
        {"separators of any kind", u"12, 7;3 ", {12, 7, 3}},
        {"no digits", u"a-b, c", {}},
        {"empty", u"", {}},
        {"single digit", u"5", {5}},
        {"leading zeros", u"007x08", {7, 8}},
        {"non-ascii digits separate",
         u"1\u0661"
         u"2",
         {1, 2}},
        {"too large saturates", u"99999999999 1", {INT32_MAX, 1}},
        {"largest exact", u"2147483647", {INT32_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseNumberList(QString::fromUtf16(c.text)), c.numbers);
    }
}

TEST(StringUtils, HexToBytes) {
    struct Case {
        const char* text;
        NimbString bytes;
        bool incomplete;
    };
    // An odd digit at the end is dropped and the pairs before it are kept, so "4A6" gives 0x4A. A
    // character that is no hex digit voids the whole result: "4A 6B" gives nothing, not even the
    // 0x4A. The last row passes its length because a zero byte would end a C string.
    const Case cases[] = {
        {"4A6b", "\x4A\x6B", false},
        {"4A6", "\x4A", true},
        {"4G", "", true},
        {"4A 6B", "", true},
        {"", "", false},
        {"0", "", true},
        {"00ff", NimbString("\x00\xFF", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected flag, so the check fails if the function leaves
        // it unset.
        bool incomplete = !c.incomplete;
        EXPECT_EQ(HexToBytesA(c.text, &incomplete), c.bytes);
        EXPECT_EQ(incomplete, c.incomplete);
    }
}

TEST(StringUtils, IsWholeWordAt) {
    struct Case {
        const char16_t* word;
        const char16_t* text;
        qsizetype index;
        bool whole;
    };
    // Both neighbours must be something other than a letter or digit, and é counts as a letter. An
    // index that is negative, past the end or too near it for the word gives false.
    const Case cases[] = {
        {u"cat", u"concat", 3, false}, {u"cat", u"a cat.", 2, true},
        {u"cat", u"cat", 0, true},     {u"cat", u"cats", 0, false},
        {u"cat", u"1cat", 1, false},   {u"cat", u"\u00E9cat", 1, false},
        {u"cat", u"ca", 0, false},     {u"cat", u"cat", 5, false},
        {u"cat", u"cat", -1, false},
    };
    for (const Case& c : cases) {
        const NimbWString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(IsWholeWordAt(QString::fromUtf16(c.word), text, c.index), c.whole);
    }
}

TEST(StringUtils, SmallHelpers) {
    EXPECT_EQ(DigitValue(u'0', -1), 0);
    EXPECT_EQ(DigitValue(u'9', -1), 9);
    // The second argument is what comes back for a character that is no digit.
    EXPECT_EQ(DigitValue(u'a', -1), -1);
    EXPECT_EQ(DigitValue(char16_t(0xFF10), 42), 42);  // full-width zero is not a digit here

    // Only ASCII letters change; the two UTF-8 bytes of é pass through untouched.
    EXPECT_EQ(ToUpperCopyA("ab\xC3\xA9z1"), "AB\xC3\xA9Z1");

    EXPECT_EQ(CutVersionText(QStringLiteral("1.2.3 beta")), QStringLiteral("1.2.3"));
    EXPECT_EQ(CutVersionText(QStringLiteral("1.2 beta")), QStringLiteral("1.2"));
    // With no dot before the space the text is not cut.
    EXPECT_EQ(CutVersionText(QStringLiteral("1 beta")), QStringLiteral("1 beta"));
    EXPECT_EQ(CutVersionText(QStringLiteral("1.0")), QStringLiteral("1.0"));
}

TEST(StringUtils, ByteSwappedLoadsAndStores) {
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    // Odd addresses: these serve parsers that read at any offset.
    unsigned char buffer[8] = {};
    // The result is the value as stored, so a swapped store returns 0x44332211. Reading with the
    // same flag restores the original, and reading without it shows the raw stored value.
    EXPECT_EQ(StoreUInt32Swapped(buffer + 1, 0x11223344u, true), 0x44332211u);
    EXPECT_EQ(ReadUInt32Swapped(buffer + 1, true), 0x11223344u);
    EXPECT_EQ(ReadUInt32Swapped(buffer + 1, false), 0x44332211u);
    EXPECT_EQ(StoreUInt16Swapped(buffer + 5, 0xA1B2, false), 0xA1B2);
    EXPECT_EQ(ReadUInt16Swapped(buffer + 5, true), 0xB2A1);
}

TEST(StringUtils, DeleteObjectListFreesItemsAndClearsPointer) {
    NimbList* list = new NimbList();
    list->Append(new NimbFile(QStringLiteral("/a")));
    list->Append(new NimbFile(QStringLiteral("/b")));
    DeleteObjectList(&list);  // the sanitizer build reports a leak if anything stays
    EXPECT_EQ(list, nullptr);
    // The pointer is null by now, so a second call must do nothing, as must a null address.
    DeleteObjectList(&list);
    DeleteObjectList(nullptr);
}

TEST(StringUtils, StreamWriteInt32ExtendsAtThePosition) {
    NimbPtr<NimbStream> stream(new NimbStream());
    ASSERT_EQ(stream->Write("ab", 2), kNoErr);
    ASSERT_EQ(stream->SetPosition(1), kNoErr);
    // Starts over the "b" at position 1 and ends at 1 + 4 = 5, lowest byte first.
    ASSERT_EQ(StreamWriteInt32(*stream, 0x04030201u), kNoErr);
    EXPECT_EQ(stream->GetData(), QByteArray("a\x01\x02\x03\x04"));
    EXPECT_EQ(stream->GetPosition(), 5);
}

namespace {

// While it answers one enable query it asks about another command.
class NestingApp : public NimbApplication {
public:
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() == FourCC("innr")) return false;
        if (message.GetCode() != FourCC("outr")) return NimbApplication::HandleMessage(message);
        // This call comes back into HandleMessage with "innr" and is answered false before the
        // outer query goes on.
        const bool inner = IsCommandEnabled(FourCC("innr"));
        // The message is read again on purpose: if the nested query reused the same message
        // object, its code would no longer be "outr" and the answer would be false.
        return !inner && message.GetCode() == FourCC("outr") && message.IsEnableQuery();
    }
};

}  // namespace

TEST(StringUtils, NestedEnableQueriesKeepTheirOwnMessage) {
    EXPECT_FALSE(IsCommandEnabled(FourCC("outr")));  // no application yet
    NimbPtr<NestingApp> app(new NestingApp());
    EXPECT_TRUE(IsCommandEnabled(FourCC("outr")));
    EXPECT_FALSE(IsCommandEnabled(FourCC("none")));
}
