// The batch parser: records and values split at the separators, character
// by character, the end of the text ending the last record, inactive
// columns taking no value, and empty separators that never hang it.

#include <gtest/gtest.h>

#include <QStringList>

#include "modules/portling/QVBatchParser.h"

namespace {

using Item = QVPortlingStructure::Item;

// Renders the records as "a|b|-" (a dash for a column without a value),
// one record a line.
QString Render(const std::vector<QVBatchParser::Record>& records) {
    QStringList lines;
    for (const auto& record : records) {
        QStringList values;
        for (const auto& value : record) values << (value ? *value : QStringLiteral("-"));
        lines << values.join(u'|');
    }
    return lines.join(u'\n');
}

std::vector<Item> Columns(const std::vector<bool>& active) {
    std::vector<Item> items;
    for (size_t i = 0; i < active.size(); ++i)
        items.push_back({i == 0 ? -1 : 2, i == 0 ? 1 : int32_t(100 + i), active[i], 0});
    return items;
}

}  // namespace

TEST(BatchParser, SplitsRecordsAndValues) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<bool> active;
        const char* field;
        const char* record;
        const char* expected;
    };
    const Case cases[] = {
        {"two records", "a;b#c;d#", {true, true}, ";", "#", "a|b\nc|d"},
        {"no record separator at the end", "a;b#c;d", {true, true}, ";", "#", "a|b\nc|d"},
        {"field separator at the end gives an empty value", "a;", {true, true}, ";", "#", "a|"},
        {"missing values stay without one", "a#", {true, true, true}, ";", "#", "a|-|-"},
        {"values beyond the columns are dropped", "a;b;c#", {true, true}, ";", "#", "a|b"},
        {"inactive columns take no value", "a;b#", {true, false, true}, ";", "#", "a|-|b"},
        {"an empty text is no record", "", {true, true}, ";", "#", ""},
        {"line ends are ordinary characters", "a\r\nb;c#", {true, true}, ";", "#", "a\r\nb|c"},
        {"the default separators",
         "x.jpg<-->\tCap\r\ntion<--->\r\ny.jpg<-->\t<--->\r\n",
         {true, true},
         "<-->\t",
         "<--->\r\n",
         "x.jpg|Cap\r\ntion\ny.jpg|"},
        // The field separator is complete one character before the record
        // separator, so it takes those characters and no record ever ends.
        {"a field separator that begins the record separator completes first",
         "a;;b;;",
         {true, true},
         ";",
         ";;",
         "a|"},
        {"the record separator is tested first", "a;#b", {true, true}, ";#", "#", "a;|-\nb|-"},
        {"an empty field separator leaves one value a record",
         "a;b#c",
         {true, true},
         "",
         "#",
         "a;b|-\nc|-"},
        {"an empty record separator makes one record",
         "a;b#c;d",
         {true, true, true},
         ";",
         "",
         "a|b#c|d"},
        {"both empty", "abc", {true, true}, "", "", "abc|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Item> items = Columns(c.active);
        EXPECT_EQ(
            Render(QVBatchParser::Parse(QString::fromUtf8(c.text), items,
                                        QString::fromUtf8(c.field), QString::fromUtf8(c.record))),
            QString::fromUtf8(c.expected));
    }
}

TEST(BatchParser, StopsWhenTheSinkSaysSo) {
    const std::vector<Item> items = Columns({true});
    QVBatchParser parser(items, QStringLiteral(";"), QStringLiteral("#"));
    int records = 0;
    EXPECT_FALSE(parser.ParseText(QStringLiteral("a#b#c#"),
                                  [&records](const auto&) { return ++records < 2; }));
    EXPECT_EQ(records, 2);
}
