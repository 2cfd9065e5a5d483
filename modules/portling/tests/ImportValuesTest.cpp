// How an imported value goes into a caption record: by its column's insert
// mode for every field, dates and urgency included, by the same rule as a
// description inserted in the editor; dates in the three formats, empty ones
// left alone, wrong ones named; only fields bound to a definition, never the
// envelope; the decoding of batch files.

#include <gtest/gtest.h>

#include "editor/QVClipboard.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "modules/portling/QVBatchImport.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "plugin/QVPluginHost.h"

using namespace portlingtest;

namespace {

using Item = QVPortlingStructure::Item;

constexpr int32_t kReplace = QVPortlingStructure::kReplace;
constexpr int32_t kIfEmpty = QVPortlingStructure::kInsertIfEmpty;
constexpr int32_t kDont = QVPortlingStructure::kDontInsert;
constexpr int32_t kAdd = QVPortlingStructure::kAdd;
constexpr int32_t kTop = QVPortlingStructure::kInsertAtTop;

using ImportValuesTest = PortlingFixture;

// A record holding caption, headline, keywords, date created and urgency.
NimbPtr<QVAnpaInfo> Record(const QString& caption, const QString& headline, const QString& keywords,
                           const QString& date, int32_t urgency, const QString& separator) {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    record->SetCaption(caption);
    record->SetHeadline(headline);
    (void)record->SetValue(keywords, 2, 25, &separator);
    record->SetDateCreated(date);
    record->SetUrgency(urgency);
    return record;
}

QString Value(const QVAnpaInfo& record, int32_t r, int32_t d, const QString& separator) {
    QString value;
    (void)record.GetValue(value, r, d, &separator);
    return value;
}

}  // namespace

TEST_F(ImportValuesTest, EveryFieldTakesItsValueByTheInsertMode) {
    const QString sep = iEditors->FindDefinitionByRecord(2, 25)->GetListSeparator();
    // Add and Insert at top join two captions as the caption's definition says.
    const QVEntryControl* caption = iEditors->FindDefinitionByRecord(2, 120);
    const QString joiner = caption->IsListMode() ? caption->GetListSeparator() : QString(" ");
    ASSERT_EQ(iEditors->FindDefinitionByRecord(2, 55)->GetFilter(), QVEntryControl::kFilterDate);
    struct Case {
        const char* name;
        int32_t mode;
        QString caption;   // old "Old", new "New"
        QString keywords;  // old alpha, beta; new beta, gamma
        const char* date;  // old 20020101, new 23.11.2002
        int32_t urgency;   // old 4 (urgency "5"), new "3" (2)
    };
    const Case cases[] = {
        {"replace", kReplace, "New", "beta" + sep + "gamma", "20021123", 2},
        {"only if empty", kIfEmpty, "Old", "alpha" + sep + "beta", "20020101", 4},
        {"don't insert", kDont, "Old", "alpha" + sep + "beta", "20020101", 4},
        {"add", kAdd, "Old" + joiner + "New", "alpha" + sep + "beta" + sep + "gamma", "20021123",
         2},
        {"insert at top", kTop, "New" + joiner + "Old", "beta" + sep + "gamma" + sep + "alpha",
         "20021123", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Item> items = {
            {-1, 1, true, 0},      {2, 120, true, c.mode}, {2, 25, true, c.mode},
            {2, 55, true, c.mode}, {2, 10, true, c.mode},
        };
        NimbPtr<QVAnpaInfo> record = Record("Old", "", "alpha" + sep + "beta", "20020101", 4, sep);
        std::vector<QVBatchImport::LeftOut> leftOut;
        const QVBatchParser::Record values = {"a.jpg", QString("New"), "beta" + sep + "gamma",
                                              QString("23.11.2002"), QString("3")};
        const auto changed = QVBatchImport::ApplyValues(
            *record, values, items, QVPortlingStructure::kDateDotted, {}, leftOut);
        EXPECT_TRUE(leftOut.empty());
        EXPECT_EQ(record->GetCaption(), c.caption);
        EXPECT_EQ(Value(*record, 2, 25, sep), c.keywords);
        EXPECT_EQ(record->GetDateCreated(), c.date);
        EXPECT_EQ(record->GetUrgency(), c.urgency);
        EXPECT_EQ(changed.empty(), c.mode == kIfEmpty || c.mode == kDont);
    }
}

// The import and the editor take a value by one rule: every insert mode
// over a field of one value (a date, an urgency), a list (the keywords) and
// a text, empty or set, ends the same when a description inserts the value
// into the open editor and when the import puts it into a caption record.
TEST_F(ImportValuesTest, TheEditorAndTheImportInsertByOneRule) {
    const QString path = iDir.Write("rule.jpg", Jpeg("Caption"));
    Handler({path});
    NimbFile picture(path);
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&picture);
    ASSERT_NE(editor, nullptr);
    QVPluginHost* host = QVPluginHost::Get();
    ASSERT_NE(host, nullptr);
    const QString sep = iEditors->FindDefinitionByRecord(2, 25)->GetListSeparator();
    struct Field {
        const char* kind;
        int32_t dataset;
        QString current;
        QString value;
    };
    const Field fields[] = {
        {"date", 55, "20020101", "20021123"},
        {"urgency", 10, "5", "3"},
        {"list", 25, "alpha" + sep + "beta", "beta" + sep + "gamma"},
        {"text", 120, "Old", "New"},
    };
    for (const Field& field : fields) {
        QVEntry* entry = editor->FindEntryByRecord(2, field.dataset);
        ASSERT_NE(entry, nullptr) << field.kind;
        const int32_t id = entry->GetFieldId();
        for (int32_t mode = kReplace; mode <= kTop; ++mode) {
            for (const bool set : {false, true}) {
                SCOPED_TRACE(QString("%1, mode %2, %3")
                                 .arg(field.kind)
                                 .arg(mode)
                                 .arg(set ? "set" : "empty")
                                 .toStdString());
                entry->SetText(set ? field.current : QString());
                // The record the import works on holds what the editor shows.
                NimbPtr<QVAnpaInfo> imported = host->ReadEditorValues(*editor);
                ASSERT_TRUE(imported);
                std::vector<QVBatchImport::LeftOut> leftOut;
                (void)QVBatchImport::ApplyValues(*imported, {field.value},
                                                 {{2, field.dataset, true, mode}},
                                                 QVPortlingStructure::kDateDigits, {}, leftOut);
                EXPECT_TRUE(leftOut.empty());

                QVClipboard description;
                description.SetValueKind(id, 0);
                description.SetInsertMode(id, mode);
                description.SetText(id, field.value);
                editor->InsertDescription(&description);
                NimbPtr<QVAnpaInfo> inserted = host->ReadEditorValues(*editor);
                ASSERT_TRUE(inserted);

                EXPECT_EQ(Value(*imported, 2, field.dataset, sep),
                          Value(*inserted, 2, field.dataset, sep));
                EXPECT_EQ(imported->GetUrgency(), inserted->GetUrgency());
                if (mode == kReplace) {
                    EXPECT_EQ(entry->GetText(), field.value) << "the value went in";
                }
            }
        }
    }
    editor->SetModified(false);
}

TEST_F(ImportValuesTest, OnlyBoundFieldsAndGoodValuesGoIn) {
    const QString sep = QStringLiteral(", ");
    struct Case {
        const char* name;
        Item item;
        int32_t dateFormat;
        const char* value;
        bool changes;
        bool leftOut;
    };
    const Case cases[] = {
        {"date, eight digits", {2, 55, true, kReplace}, 0, "20021123", true, false},
        {"date, slashed", {2, 55, true, kReplace}, 2, "2002/11/23", true, false},
        {"date, dotted, two-digit year", {2, 55, true, kReplace}, 1, "23.11.02", true, false},
        {"date that does not exist", {2, 55, true, kReplace}, 1, "31.02.2002", false, true},
        {"date of another format", {2, 55, true, kReplace}, 0, "23.11.2002", false, true},
        {"date with more after it", {2, 55, true, kReplace}, 1, "23.11.2002 x", false, true},
        {"empty date says nothing", {2, 55, true, kReplace}, 1, "", false, false},
        {"urgency that is none", {2, 10, true, kReplace}, 1, "x", false, true},
        {"blank urgency empties it", {2, 10, true, kReplace}, 1, " ", true, false},
        {"envelope is never written", {1, 90, true, kReplace}, 1, "\x1B%G", false, false},
        {"field without a definition", {2, 199, true, kReplace}, 1, "x", false, false},
        {"Exif column", {9999, 70, true, kReplace}, 1, "x", false, false},
        {"empty text with replace empties it", {2, 120, true, kReplace}, 1, "", true, false},
        {"empty text with add keeps it", {2, 120, true, kAdd}, 1, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVAnpaInfo> record = Record("Old", "", "", "20020101", 4, sep);
        std::vector<QVBatchImport::LeftOut> leftOut;
        const auto changed = QVBatchImport::ApplyValues(*record, {QString::fromUtf8(c.value)},
                                                        {c.item}, c.dateFormat, {}, leftOut);
        EXPECT_EQ(!changed.empty(), c.changes);
        EXPECT_EQ(!leftOut.empty(), c.leftOut);
        EXPECT_EQ(Value(*record, 1, 90, sep), "");
        if (c.item.offset == 55 && c.changes) {
            EXPECT_EQ(record->GetDateCreated(), "20021123");
        }
        if (!c.changes) {
            EXPECT_EQ(record->GetDateCreated(), "20020101");
            EXPECT_EQ(record->GetCaption(), "Old");
            EXPECT_EQ(record->GetUrgency(), 4);
        }
    }
}

TEST(ImportDecoding, BatchFilesDecodeByTheirEncoding) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t encoding;
        NimbErr err;
        QString text;
    };
    const Case cases[] = {
        {"UTF-8", "Z\xC3\xBCrich \xE2\x80\x93 caf\xC3\xA9", 0, kNoErr,
         QString::fromUtf8("Zürich – café")},
        {"UTF-8 byte order mark left out", "\xEF\xBB\xBFx", 0, kNoErr, "x"},
        {"Mac Roman", "Z\x9Frich \xD0 caf\x8E", 1, kNoErr, QString::fromUtf8("Zürich – café")},
        {"Windows-1252", "Z\xFCrich \x96 caf\xE9", 2, kNoErr, QString::fromUtf8("Zürich – café")},
        {"not UTF-8", "Z\xFCrich", 0, kErrCorrupt, ""},
        {"unknown encoding", "x", 3, kErrParam, ""},
        {"negative encoding", "x", -1, kErrParam, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbWString text = "stale";
        EXPECT_EQ(QVBatchImport::Decode(c.bytes, c.encoding, text), c.err);
        EXPECT_EQ(text, c.text);
    }
    for (const char* name : {"../a.jpg", "a/b.jpg", "dir\\a.jpg", "..", ".", ""})
        EXPECT_FALSE(QVBatchImport::IsPlainName(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(QVBatchImport::IsPlainName(QString::fromUtf8("Zürich 1.jpg")));
}
