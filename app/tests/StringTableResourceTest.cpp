#include <gtest/gtest.h>

#include <QFile>

#include "nimb/NimbLocalizer.h"

// The program's English table is built into the host library and answers
// every key with the text the code gives as its default.
TEST(ProgramStringTable, IsBuiltInAndAnswersTheCodesTexts) {
    QFile table(":/StringTables/Quorvel.zstrings");
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray bytes = table.readAll();
    NimbLocalizer& localizer = NimbLocalizer::Get();
    localizer.Clear();
    EXPECT_GT(localizer.AddTable(bytes), 100);
    struct Case {
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"$$$/Open Folder", "Open Folder"},
        {"$$$/Could not save.", "Could not save."},
        {"$$$/QVApp_Language", "English"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NimbLocalizer::Localize(c.key), QString::fromUtf8(c.text)) << c.key;
    localizer.Clear();
}
