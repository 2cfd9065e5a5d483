// How an imported value goes into a caption record: by its column's insert
// mode for every field, dates and urgency included, by the same rule as a
// description inserted in the editor (but for the urgency, which the import
// takes whole and the editor's roads join and cut to its digit); dates in
// the three formats, empty ones left alone, wrong ones named; only fields
// bound to a definition, never the envelope; the decoding of batch files.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <functional>

#include "assets/QVAssetHandler.h"
#include "assets/QVAssetSupplier.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryValue.h"
#include "formats/QVAnpaInfo.h"
#include "modules/portling/QVBatchImport.h"
#include "modules/portling/tests/PortlingTestSupport.h"
#include "nimb/NimbMessage.h"
#include "plugin/QVPluginHost.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"

using namespace portlingtest;

namespace {

using Item = QVPortlingStructure::Item;

// The modes are numbered without gaps: TheEditorAndTheImportInsertByOneRule counts from kReplace
// to kTop and covers the other three only because they lie between those two.
constexpr int32_t kReplace = QVPortlingStructure::kReplace;
constexpr int32_t kIfEmpty = QVPortlingStructure::kInsertIfEmpty;
constexpr int32_t kDont = QVPortlingStructure::kDontInsert;
constexpr int32_t kAdd = QVPortlingStructure::kAdd;
constexpr int32_t kTop = QVPortlingStructure::kInsertAtTop;

using ImportValuesTest = PortlingFixture;

// A record holding caption, headline, keywords, date created and urgency.
NimbPtr<QVAnpaInfo> Record(const QString& caption, const QString& headline, const QString& keywords,
                           const QString& date, int32_t urgency, const QString& separator) {
    // Only the keywords need the separator: they arrive as one text, such as alpha and beta joined
    // by it, and are stored as a list under 2:25.
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    record->SetCaption(caption);
    record->SetHeadline(headline);
    (void)record->SetValue(keywords, 2, 25, &separator);
    record->SetDateCreated(date);
    // The record counts urgency from zero, one below the digit users see: 4 stands for "5" and 2
    // for "3".
    record->SetUrgency(urgency);
    return record;
}

// The status of GetValue is dropped and the text starts empty, so callers compare texts alone;
// lists come back joined by the separator passed in.
QString Value(const QVAnpaInfo& record, int32_t r, int32_t d, const QString& separator) {
    QString value;
    (void)record.GetValue(value, r, d, &separator);
    return value;
}

// Field ids are a different numbering from IPTC datasets: the editor and its descriptions reach
// the urgency by this id, the import by 2:10.
constexpr int32_t kUrgencyField = 18;

// A captioned JPEG (no automatic insert fills it on opening) with the
// urgency digit given, none when empty.
Bytes UrgencyJpeg(const char* urgency) {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 120, "Harbour");
    // For an empty digit the dataset is left out altogether, not written with an empty value, so
    // the "empty" rows start from a file without 2:10.
    if (*urgency) iim.Text(2, 10, urgency);
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

// The urgency digit a fresh read of the file finds; "?" without a record.
QString UrgencyInFile(const QString& path) {
    // A new supplier is made from the path, so the answer comes from the saved file and not from
    // what an editor or handler still holds in memory.
    const NimbFile file(path);
    NimbPtr<QVAssetSupplier> supplier = QVAssetSupplier::NewSupplierForFile(&file);
    const QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
    // "?" can equal no expected value, so a file whose record cannot be read fails the comparison,
    // while a record without an urgency reads as an empty text.
    return record ? QVEntryValue::UrgencyText(record->GetUrgency()) : QStringLiteral("?");
}

// exiftool's warnings on the file, its validation included.
QStringList Warnings(const QString& path) {
    QProcess tool;
    // -a keeps repeated warnings and -s3 prints values without tag names, so each line of output
    // is one warning and can be compared as it stands.
    tool.start(QStringLiteral("exiftool"), {"-validate", "-warning", "-a", "-s3", path});
    // A timeout is returned as a line of its own; an empty list would look like a file without
    // warnings.
    if (!tool.waitForFinished(60000)) return {QStringLiteral("exiftool did not finish")};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

// One mode at a time is given to all four columns, over fields that all hold something, so each
// row shows what that mode does to a text, a list, a date and an urgency.
TEST_F(ImportValuesTest, EveryFieldTakesItsValueByTheInsertMode) {
    const QString sep = iEditors->FindDefinitionByRecord(2, 25)->GetListSeparator();
    // Add and Insert at top join two captions as the caption's definition says.
    const QVEntryControl* caption = iEditors->FindDefinitionByRecord(2, 120);
    const QString joiner = caption->IsListMode() ? caption->GetListSeparator() : QString(" ");
    // The date column tests date handling only while the loaded definitions treat 2:55 as a date,
    // so the test stops here if they do not.
    ASSERT_EQ(iEditors->FindDefinitionByRecord(2, 55)->GetFilter(), QVEntryControl::kFilterDate);
    struct Case {
        const char* name;
        int32_t mode;
        QString caption;   // old "Old", new "New"
        QString keywords;  // old alpha, beta; new beta, gamma
        const char* date;  // old 20020101, new 23.11.2002
        int32_t urgency;   // old 4 (urgency "5"), new "3" (2)
    };
    // Lists merge without repeats: alpha, beta with beta, gamma gives alpha, beta, gamma for add,
    // and beta, gamma, alpha for insert at top. Date and urgency hold one value, so for them add
    // and insert at top end like replace: 23.11.2002 becomes 20021123 and "3" becomes 2.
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
        // Items and values are matched by position: the first item is the file name column, which
        // lines up with "a.jpg" and changes no field. A column added here needs its value at the
        // same place below.
        const std::vector<Item> items = {
            {-1, 1, true, 0},      {2, 120, true, c.mode}, {2, 25, true, c.mode},
            {2, 55, true, c.mode}, {2, 10, true, c.mode},
        };
        NimbPtr<QVAnpaInfo> record = Record("Old", "", "alpha" + sep + "beta", "20020101", 4, sep);
        std::vector<QVBatchImport::LeftOut> leftOut;
        const QVBatchParser::Record values = {"a.jpg", QString("New"), "beta" + sep + "gamma",
                                              QString("23.11.2002"), QString("3")};
        // ApplyValues edits the record in place, returns what it changed and adds refused values
        // to leftOut.
        const auto changed = QVBatchImport::ApplyValues(
            *record, values, items, QVPortlingStructure::kDateDotted, {}, leftOut);
        EXPECT_TRUE(leftOut.empty());
        EXPECT_EQ(record->GetCaption(), c.caption);
        EXPECT_EQ(Value(*record, 2, 25, sep), c.keywords);
        EXPECT_EQ(record->GetDateCreated(), c.date);
        EXPECT_EQ(record->GetUrgency(), c.urgency);
        // Every field starts filled, so "only if empty" has nothing to fill and must report no
        // change, just like "don't insert".
        EXPECT_EQ(changed.empty(), c.mode == kIfEmpty || c.mode == kDont);
    }
}

// The import and the editor take a value by one rule: every insert mode
// over a field of one value (a date), a list (the keywords) and a text,
// empty or set, ends the same when a description inserts the value into the
// open editor and when the import puts it into a caption record.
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
    // The date is written in digits, the form the record stores, so the same string can go to the
    // editor as text and to the import with kDateDigits.
    const Field fields[] = {
        {"date", 55, "20020101", "20021123"},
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
                // Every round sets the starting text again; otherwise the value inserted by the
                // previous mode would be the start of the next.
                entry->SetText(set ? field.current : QString());
                // The record the import works on holds what the editor shows.
                NimbPtr<QVAnpaInfo> imported = host->ReadEditorValues(*editor);
                ASSERT_TRUE(imported);
                std::vector<QVBatchImport::LeftOut> leftOut;
                (void)QVBatchImport::ApplyValues(*imported, {field.value},
                                                 {{2, field.dataset, true, mode}},
                                                 QVPortlingStructure::kDateDigits, {}, leftOut);
                EXPECT_TRUE(leftOut.empty());

                // The import's record has to be read before this point, because the insertion
                // changes the very fields ReadEditorValues reads. Both roads thus start from the
                // same text.
                QVClipboard description;
                description.SetValueKind(id, 0);
                description.SetInsertMode(id, mode);
                description.SetText(id, field.value);
                editor->InsertDescription(&description);
                NimbPtr<QVAnpaInfo> inserted = host->ReadEditorValues(*editor);
                ASSERT_TRUE(inserted);

                EXPECT_EQ(Value(*imported, 2, field.dataset, sep),
                          Value(*inserted, 2, field.dataset, sep));
                // No round touches the urgency, so this catches a road that alters a field it was
                // not given.
                EXPECT_EQ(imported->GetUrgency(), inserted->GetUrgency());
                // Comparing the two roads would also pass if neither did anything; replace has a
                // result known beforehand, so it pins the shared rule to a real value.
                if (mode == kReplace) {
                    EXPECT_EQ(entry->GetText(), field.value) << "the value went in";
                }
            }
        }
    }
    // The inserted values are never saved here; the mark is cleared so the editor ends without
    // pending changes.
    editor->SetModified(false);
}

// An urgency of one digit, empty or 8, takes "3" in every insert mode. The
// editor's roads (its own save, the multi-picture save, the batch insert)
// join the two as texts and keep the digit in front: Add over 8 keeps 8,
// Insert at top gives 3; the editor's field shows what its save writes.
// The import takes the value whole in Add and Insert at top. A road that
// changes nothing writes nothing; the others keep the image data, and
// exiftool finds the urgency and no new warning.
TEST_F(ImportValuesTest, AnUrgencyTakesAValueByEachRoadsRule) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool reads what was written";
    struct Row {
        const char* name;
        int32_t mode;
        const char* current;
        const char* byEditor;
        const char* byImport;
    };
    // The two result columns differ in one row, "add, set": the editor joins 8 and 3 and keeps the
    // leading 8, the import takes the 3.
    const Row rows[] = {
        {"replace, empty", kReplace, "", "3", "3"},
        {"replace, set", kReplace, "8", "3", "3"},
        {"only if empty, empty", kIfEmpty, "", "3", "3"},
        {"only if empty, set", kIfEmpty, "8", "8", "8"},
        {"don't insert, empty", kDont, "", "", ""},
        {"don't insert, set", kDont, "8", "8", "8"},
        {"add, empty", kAdd, "", "3", "3"},
        {"add, set", kAdd, "8", "8", "3"},
        {"insert at top, empty", kTop, "", "3", "3"},
        {"insert at top, set", kTop, "8", "3", "3"},
    };
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    ASSERT_NE(descriptions, nullptr);
    // Kind, mode and text are set together for each row, so a description that outlives a row,
    // such as the standard one, carries over nothing for this field.
    const auto describe = [](QVClipboard& description, int32_t mode) {
        description.SetValueKind(kUrgencyField, 0);
        description.SetInsertMode(kUrgencyField, mode);
        description.SetText(kUrgencyField, QStringLiteral("3"));
    };
    // A road takes the picture from its file through to the finished save. The loop below then
    // judges only the file, by byImport or byEditor according to the flag.
    struct Road {
        const char* name;
        bool import;
        std::function<void(const Row&, const QString& path)> run;
    };
    const Road roads[] = {
        {"editor", false,
         [&](const Row& row, const QString& path) {
             NimbFile picture(path);
             QVEditor* editor = QVEditorMgr::OpenEditorForFile(&picture);
             // A failed ASSERT leaves only this lambda, not the test; the loop checks
             // HasFatalFailure after each run for that reason.
             ASSERT_NE(editor, nullptr);
             QVEntry* urgency = editor->FindEntry(kUrgencyField);
             ASSERT_NE(urgency, nullptr);
             // Confirms that opening the picture has not altered the urgency, so the result below
             // comes from the insertion alone.
             EXPECT_EQ(urgency->GetText().toStdString(), row.current);
             QVClipboard description;
             describe(description, row.mode);
             editor->InsertDescription(&description);
             EXPECT_EQ(urgency->GetText().toStdString(), row.byEditor)
                 << "the field shows what is saved";
             (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
             editor->SetModified(false);
             iEditors->DeleteEditor(editor);
         }},
        {"multi-picture save", false,
         [&](const Row& row, const QString& path) {
             QVClipboard* multi = descriptions->GetMultiEditClipboard();
             ASSERT_NE(multi, nullptr);
             // The mode belongs to the shared multi-edit description and is set before an editor
             // opens on it; the value itself is typed into the editor's field afterwards. The
             // description is shared by all rows, so each sets its own mode.
             multi->SetInsertMode(kUrgencyField, row.mode);
             QVEditor* editor = iEditors->EditDescription(multi);
             ASSERT_NE(editor, nullptr);
             editor->SetMultipleFiles(true);
             editor->SetHandlerViewer(true);
             editor->SetAssetHandler(Handler({path}));
             editor->FindEntry(kUrgencyField)->SetText(QStringLiteral("3"));
             // The answer has to be waiting before the save message is sent, since the call does
             // not return to the test in between.
             iAlerts.SetAnswers({NimbAlert::kAnswerYes});
             (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
             editor->SetModified(false);
             iEditors->DeleteEditor(editor);
         }},
        {"batch insert", false,
         [&](const Row& row, const QString& path) {
             // This road has no editor to type into: the standard description supplies mode and
             // value and the marked picture is the target, so both must be ready before the
             // message goes out.
             describe(*descriptions->GetStandardClipboard(), row.mode);
             Mark(Handler({path}), {0});
             iAlerts.SetAnswers({NimbAlert::kAnswerYes});
             NimbMessage insert(QVEditor::kMsgInsertStandards, nullptr, iEditors.get());
             (void)iEditors->HandleMessage(insert);
             // The loop reads the file as soon as the road returns, so outstanding work is settled
             // first.
             Settle();
         }},
        {"import", true,
         [&](const Row& row, const QString& path) {
             QVPortlingStructure structure;
             // The structure is built directly, without dialog or batch file. The file name column
             // comes first because ApplyRecord below passes the name first and the urgency second.
             structure.items = {{QVPortlingStructure::kFileNameRecord,
                                 QVPortlingStructure::kFileNameOffset, true, kReplace},
                                {2, 10, true, row.mode}};
             QVBatchImport import(structure, Handler({path}));
             (void)import.ApplyRecord({QFileInfo(path).fileName(), QStringLiteral("3")});
             // A refused save would otherwise show only as a wrong digit; this prints its reason.
             // Rows that change nothing must not be listed as failures either.
             EXPECT_TRUE(import.GetReport().notUpdated.isEmpty())
                 << import.GetReport().notUpdated.join('\n').toStdString();
         }},
    };
    for (const Road& road : roads) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(std::string(road.name) + ", " + row.name);
            const Bytes original = UrgencyJpeg(row.current);
            // Each road has its own folder and each row its own file, so no row meets a picture
            // that an earlier one opened or changed.
            const QString path =
                iDir.Write(QStringLiteral("%1/%2.jpg").arg(road.name).arg(i), original);
            // Taken before the road runs, as the baseline for the warnings after the save.
            const QStringList warningsBefore = Warnings(path);
            iAlerts.Clear();
            road.run(row, path);
            if (HasFatalFailure()) return;
            const std::string expected = road.import ? row.byImport : row.byEditor;
            EXPECT_EQ(UrgencyInFile(path).toStdString(), expected);
            const Bytes saved = QVTestDir::ReadBytes(path);
            // Besides "don't insert" and "only if empty" over 8, this covers add over 8 on the
            // editor's roads: the joined text is cut back to 8, so the file must stay identical
            // byte for byte.
            if (expected == row.current) {
                EXPECT_TRUE(saved == original) << "a road that changes nothing writes nothing";
                continue;
            }
            // Saving may rewrite the metadata but must carry the compressed image over unchanged.
            EXPECT_EQ(QVJpegBuilder::ScanData(saved), QVJpegBuilder::ScanData(original));
            EXPECT_EQ(Tag(Tags(path), "IPTC:Urgency").left(1).toStdString(), expected);
            // Only new warnings fail; one that was there before may stay or disappear.
            for (const QString& warning : Warnings(path))
                EXPECT_TRUE(warningsBefore.contains(warning)) << warning.toStdString();
        }
    }
}

TEST_F(ImportValuesTest, OnlyBoundFieldsAndGoodValuesGoIn) {
    const QString sep = QStringLiteral(", ");
    // The two flags are independent: a value can go in, be refused and named, or, with both false,
    // be passed over in silence.
    struct Case {
        const char* name;
        Item item;
        int32_t dateFormat;
        const char* value;
        bool changes;
        bool leftOut;
    };
    // Emptiness depends on the field: with replace, an empty text clears the caption and a blank
    // clears the urgency, but an empty date leaves the old one. Columns that cannot be written are
    // skipped without being named, while an unreadable date or urgency is named. The two-digit
    // year 02 is read as 2002.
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
        // Checked for every row, so no column may bring an envelope value along, not just the one
        // that asks for it.
        EXPECT_EQ(Value(*record, 1, 90, sep), "");
        // All three accepted spellings, 20021123, 2002/11/23 and 23.11.02, must end as the same
        // stored date.
        if (c.item.offset == 55 && c.changes) {
            EXPECT_EQ(record->GetDateCreated(), "20021123");
        }
        // A value that does not go in must leave the other filled fields alone too, not just its
        // own.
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
    // The same text is spelled in three encodings: ü is two bytes in UTF-8, 9F in Mac Roman and FC
    // in Windows-1252. In a C++ literal a \x escape takes in every hex digit that follows, so no
    // letter from a to f may come directly after one.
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
        // The text starts filled to show that a failed Decode empties it; a caller never sees
        // leftovers from an earlier file.
        NimbWString text = "stale";
        EXPECT_EQ(QVBatchImport::Decode(c.bytes, c.encoding, text), c.err);
        EXPECT_EQ(text, c.text);
    }
    // A name from a batch file must not lead out of the pictures' folder, so both kinds of slash,
    // the two dot names and the empty name are refused.
    for (const char* name : {"../a.jpg", "a/b.jpg", "dir\\a.jpg", "..", ".", ""})
        EXPECT_FALSE(QVBatchImport::IsPlainName(QString::fromUtf8(name))) << name;
    // Spaces and letters beyond ASCII are allowed; the check concerns paths, not spelling.
    EXPECT_TRUE(QVBatchImport::IsPlainName(QString::fromUtf8("Zürich 1.jpg")));
}
