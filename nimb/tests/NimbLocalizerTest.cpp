/*
 * Feeds small string tables, built in memory or written to a test folder, to the one shared
 * localizer and checks the text it gives back. Table builds the UTF-16 bytes in either byte order,
 * the fixture empties the localizer around each test, and the tests then go through AddTable or
 * AddTableFile before they look up with Localize. Since tables add up until Clear, the order of
 * adding decides which text wins.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "nimb/NimbLocalizer.h"
#include "tests/support/QVTestDir.h"

namespace {
// A table as the string-table tool writes it: UTF-16 with a byte-order mark.
QByteArray Table(const QString& text, bool bigEndian = false) {
    QByteArray bytes;
    auto put = [&](char16_t unit) {
        // The unit is swapped first and its bytes are then copied as they lie in memory, so the
        // result does not depend on the host. The mark 0xFEFF becomes FF FE in a little-endian
        // table and FE FF in a big-endian one.
        const char16_t ordered = bigEndian ? qToBigEndian(unit) : qToLittleEndian(unit);
        bytes.append(reinterpret_cast<const char*>(&ordered), 2);
    };
    put(0xFEFF);
    for (QChar c : text) put(c.unicode());
    return bytes;
}

class NimbLocalizerTest : public ::testing::Test {
protected:
    void SetUp() override { NimbLocalizer::Get().Clear(); }
    void TearDown() override { NimbLocalizer::Get().Clear(); }
};
}  // namespace

TEST_F(NimbLocalizerTest, LooksUpKeysWithDefaults) {
    // Four of the five non-blank lines count: the unquoted one is skipped without an error, and so
    // is the blank line.
    ASSERT_EQ(
        NimbLocalizer::Get().AddTable(Table(QString::fromUtf8("\"$$$/Cut=Ausschneiden\"\r\n"
                                                              "\"$$$/QVApp_Language=German\"\n\n"
                                                              "\"$$$/Save ?==Speichern ?\"\r\n"
                                                              "not an entry\r\n"
                                                              "\"$$$/Größe=Größe\"\r\n"))),
        4);
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"$$$/Cut=Cut", "Ausschneiden"},
        {"$$$/Missing key=The default", "The default"},  // missing key: the default
        {"$$$/QVApp_Language", "German"},                // no default: the table's text
        {"$$$/Missing key", "Missing key"},              // neither: the key
        {"$$$/Save ?==Save ?", "=Speichern ?"},          // the key ends at the first "="
        {"$$$/Größe=Size", "Größe"},
        {"Plain text=stays", "Plain text=stays"},
        {"$$$Cut", "$$$Cut"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NimbLocalizer::Localize(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(NimbLocalizer::LocalizeCString("$$$/Cut=Cut"), "Ausschneiden");
}

TEST_F(NimbLocalizerTest, TablesInEitherByteOrderAndPerLanguage) {
    QVTestDir dir;
    dir.Write("de/Program.zstrings", Table("\"$$$/Cut=Ausschneiden\"", true));
    dir.Write("Program.zstrings", Table("\"$$$/Cut=Cut out\"\r\n\"$$$/Copy=Copy\""));
    dir.Write("Broken.zstrings", QByteArray("\"$$$/Cut=8-bit\""));

    NimbLocalizer& localizer = NimbLocalizer::Get();
    // The language belongs to the shared localizer, so it is kept here and put back below for the
    // tests that follow.
    const NimbWString language = localizer.GetLanguage();
    localizer.SetLanguage(QStringLiteral("de"));
    EXPECT_EQ(localizer.AddTableFile(dir.Path(), QStringLiteral("Program.zstrings")), kNoErr);
    localizer.SetLanguage(QStringLiteral("fr"));  // no French folder: the plain table
    EXPECT_EQ(localizer.AddTableFile(dir.Path(), QStringLiteral("Program.zstrings")), kNoErr);
    EXPECT_EQ(localizer.AddTableFile(dir.Path(), QStringLiteral("Broken.zstrings")), kErrCorrupt);
    EXPECT_EQ(localizer.AddTableFile(dir.Path(), QStringLiteral("None.zstrings")),
              kErrFileNotFound);
    localizer.SetLanguage(language);

    // The first table that has a key wins; later tables add the keys it lacks.
    EXPECT_EQ(NimbLocalizer::Localize("$$$/Cut=Cut"), QStringLiteral("Ausschneiden"));
    EXPECT_EQ(NimbLocalizer::Localize("$$$/Copy=x"), QStringLiteral("Copy"));
}
