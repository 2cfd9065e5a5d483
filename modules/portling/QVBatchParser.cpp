#include "modules/portling/QVBatchParser.h"

QVBatchParser::QVBatchParser(const std::vector<QVPortlingStructure::Item>& items,
                             const NimbWString& fieldSeparator, const NimbWString& recordSeparator)
    : iItems(items), iFieldSeparator(fieldSeparator), iRecordSeparator(recordSeparator) {
    ClearRecord();
}

void QVBatchParser::ClearRecord() {
    iRecord.assign(iItems.size(), std::nullopt);
    iColumn = 0;
    iPending.clear();
}

bool QVBatchParser::TakeSeparatorAtEnd(const NimbWString& separator) {
    // Tested after every character: a separator can only have been completed
    // by the last one, so looking at the end finds its first occurrence.
    if (separator.isEmpty() || !iPending.endsWith(separator)) return false;
    iPending.chop(separator.size());
    return true;
}

bool QVBatchParser::CheckRecordSeparator() {
    if (!TakeSeparatorAtEnd(iRecordSeparator)) return false;
    StoreField();
    return true;
}

bool QVBatchParser::CheckFieldSeparator() {
    if (!TakeSeparatorAtEnd(iFieldSeparator)) return false;
    StoreField();
    return true;
}

void QVBatchParser::StoreField() {
    // Inactive columns expect no value in the line.
    while (iColumn < iItems.size() && !iItems[iColumn].active) ++iColumn;
    if (iColumn < iItems.size()) iRecord[iColumn++] = iPending;
    iPending.clear();
}

bool QVBatchParser::ParseCharacter(QChar character, bool isLast, const RecordSink& sink) {
    iPending.append(character);
    const bool recordEnded = CheckRecordSeparator();
    if (!recordEnded) {
        (void)CheckFieldSeparator();
        if (!isLast) return true;
        // The end of the text ends the record as a record separator would.
        StoreField();
    }
    const bool goOn = sink(iRecord);
    ClearRecord();
    return goOn;
}

bool QVBatchParser::ParseText(const NimbWString& text, const RecordSink& sink) {
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i)
        if (!ParseCharacter(text.at(i), i == count - 1, sink)) return false;
    return true;
}

std::vector<QVBatchParser::Record> QVBatchParser::Parse(
    const NimbWString& text, const std::vector<QVPortlingStructure::Item>& items,
    const NimbWString& fieldSeparator, const NimbWString& recordSeparator) {
    std::vector<Record> records;
    QVBatchParser parser(items, fieldSeparator, recordSeparator);
    (void)parser.ParseText(text, [&records](const Record& record) {
        records.push_back(record);
        return true;
    });
    return records;
}
