#pragma once
// Splits the decoded text of a batch file into records and the records into
// values, character by character: the record separator ends a record, the
// field separator a value. The separators are plain character sequences
// (no quoting, no escaping; CR and LF are ordinary characters), looked for
// after every character, so one is always found where it ends; the record
// separator is tested first. The end of the text ends the last record as a
// record separator would; a text that ends with the field separator gives
// that record one more, empty, value.
//
// The values of a record fill the active columns of the structure in order:
// inactive columns take none, values beyond the last active column are
// dropped, columns that got none stay without a value (not an empty one).
//
// An empty separator is never found: an empty field separator leaves each
// record one value, an empty record separator makes the whole text one
// record. The parser always comes to the end of the text.

#include <functional>
#include <optional>
#include <vector>

#include "modules/portling/QVPortlingStructure.h"

class QVBatchParser {
public:
    // One value per column of the structure; none where the record gave none.
    using Record = std::vector<std::optional<NimbWString>>;
    // Called with every finished record; answers false to stop the parse.
    using RecordSink = std::function<bool(const Record& record)>;

    QVBatchParser(const std::vector<QVPortlingStructure::Item>& items,
                  const NimbWString& fieldSeparator, const NimbWString& recordSeparator);

    // Feeds one character; `isLast` marks the last one of the text. Answers
    // false when the sink asked to stop.
    bool ParseCharacter(QChar character, bool isLast, const RecordSink& sink);
    // The whole text; false when the sink stopped it.
    bool ParseText(const NimbWString& text, const RecordSink& sink);

    // Every record of a text at once.
    static std::vector<Record> Parse(const NimbWString& text,
                                     const std::vector<QVPortlingStructure::Item>& items,
                                     const NimbWString& fieldSeparator,
                                     const NimbWString& recordSeparator);

private:
    // Whether the pending text ends with the separator; if so the separator
    // is taken off.
    bool TakeSeparatorAtEnd(const NimbWString& separator);
    bool CheckRecordSeparator();
    bool CheckFieldSeparator();
    void StoreField();
    void ClearRecord();

    const std::vector<QVPortlingStructure::Item>& iItems;
    NimbWString iFieldSeparator;
    NimbWString iRecordSeparator;
    Record iRecord;
    NimbWString iPending;
    size_t iColumn = 0;
};
