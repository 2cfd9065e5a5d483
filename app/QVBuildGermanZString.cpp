/*
 * Rewrites localisation tables as UTF-16 with a byte-order mark in front. Run picks one of three
 * operations; an operation has ChooseFiles ask for the paths, then Convert loads the inputs,
 * passes their bytes to a static conversion and saves what comes back. The conversions read one
 * stream line by line and write a second one, touching neither dialogs nor files, so they can be
 * called on their own. The object holds no state between these steps: paths and bytes travel as
 * arguments.
 */
#include "app/QVBuildGermanZString.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbStream.h"

NIMB_DEFINE_CLASS(QVBuildGermanZString, NimbMessageHandler)

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kSwappedMark = 0xFFFE;
constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

void WriteText(NimbStream& out, const NimbWString& text) {
    QVBuildGermanZString::StreamWriteUniChars(out, reinterpret_cast<const char16_t*>(text.utf16()),
                                              text.size());
}

void WriteUnit(NimbStream& out, char16_t unit) {
    QVBuildGermanZString::StreamWriteUniChars(out, &unit, 1);
}

// A table's units after its byte-order mark, in host order. A table written
// in the other byte order is swapped; a table without a mark loses its first
// unit all the same, as the tool always did.
NimbStream TableStream(const QByteArray& bytes) {
    // An odd last byte is dropped, so 7 bytes become 6 and the swap and the later reads meet whole
    // units only.
    QByteArray data = bytes.left(bytes.size() & ~qsizetype(1));
    if (data.size() >= 2) {
        char16_t first = 0;
        memcpy(&first, data.constData(), 2);
        // The two bytes are compared as a host unit: on a little-endian host the file bytes FE FF
        // load as 0xFFFE, which means every pair has to be swapped.
        if (first == kSwappedMark)
            for (qsizetype i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
        data.remove(0, 2);
    }
    return NimbStream(data);
}

// One body serves 8-bit and UTF-16 lines. An end-of-line unit swallows one more such unit directly
// after it, whichever of the two it is. So "a LF LF b" reads as "a", "b", while "a CR LF CR LF b"
// reads as "a", "", "b". A last line without an end is returned like the others.
template <class Unit, class String>
String ReadLine(NimbStream& stream, Unit cr, Unit lf) {
    String line;
    Unit unit{};
    int64_t units = 0;
    while (!stream.AtEnd()) {
        int64_t read = 0;
        if (stream.Read(&unit, sizeof unit, &read) != kNoErr || read != sizeof unit) break;
        if (unit == cr || unit == lf) {
            // The unit after the line end may already belong to the next line; going back to this
            // position keeps its first character from being lost.
            const int64_t mark = stream.GetPosition();
            Unit next{};
            if (stream.Read(&next, sizeof next, &read) != kNoErr || read != sizeof next ||
                (next != cr && next != lf))
                (void)stream.SetPosition(mark);
            return line;
        }
        // Units past the limit are still consumed, only not stored. Stopping here instead would
        // make the tail of an overlong line come back as a line of its own.
        if (++units <= QVBuildGermanZString::kMaxLineUnits) line.append(unit);
    }
    return line;
}

NimbWString EscapeQuotes(const NimbWString& text) {
    NimbWString escaped = text;
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return escaped;
}

}  // namespace

QVBuildGermanZString::QVBuildGermanZString() = default;
QVBuildGermanZString::~QVBuildGermanZString() = default;

NimbErr QVBuildGermanZString::Init() { return NimbMessageHandler::Init(); }
NimbErr QVBuildGermanZString::InitFromStream(NimbObjStream& stream) {
    return NimbMessageHandler::InitFromStream(stream);
}
void QVBuildGermanZString::FreeMembers() { NimbMessageHandler::FreeMembers(); }

bool QVBuildGermanZString::HandleMessage(NimbMessage& message) {
    // The placeholder command is answered false here and does not reach the base class.
    if (message.GetCode() == NimbMessageHandler::kCmdPlaceholder) return false;
    return NimbMessageHandler::HandleMessage(message);
}

NimbErr QVBuildGermanZString::Run(uint32_t command) {
    // The smart pointer frees the tool on each way out, a failed Init included.
    auto tool = MakeNimb<QVBuildGermanZString>();
    NimbErr err = tool->Init();
    if (err != kNoErr) return err;
    switch (command) {
        case kCmdConvert:
            return tool->ConvertOldTable();
        case kCmdMerge:
            return tool->MergeGerman();
        case kCmdByteOrder:
            return tool->ConvertByteOrder();
        default:
            return (NimbApplication::GetModifiers() & NimbApplication::kModShift)
                       ? tool->ConvertOldTable()
                       : tool->MergeGerman();
    }
}

// ---------------------------------------------------------------- streams

void QVBuildGermanZString::StreamWriteUniChars(NimbStream& stream, const char16_t* chars,
                                               int64_t count) {
    if (count <= 0) return;
    (void)stream.Write(chars, count * int64_t(sizeof(char16_t)));
}

int64_t QVBuildGermanZString::StreamReadUniChars(NimbStream& stream, char16_t* buffer,
                                                 int64_t count) {
    if (count <= 0) return 0;
    const int64_t left = stream.GetLength() - stream.GetPosition();
    // The request is clamped to what the stream has left. With count 4 and 5 bytes left, 5 bytes
    // are copied and the answer is 2: the odd byte lands in the buffer but is not counted.
    const int64_t bytes = std::min(count * int64_t(sizeof(char16_t)), left);
    int64_t read = 0;
    (void)stream.Read(buffer, bytes, &read);
    return read / int64_t(sizeof(char16_t));
}

NimbWString QVBuildGermanZString::ReadWideLine(NimbStream& stream) {
    return ReadLine<char16_t, NimbWString>(stream, kCR, kLF);
}

QByteArray QVBuildGermanZString::ReadLine8(NimbStream& stream) {
    return ReadLine<char, QByteArray>(stream, '\r', '\n');
}

bool QVBuildGermanZString::IsEntry(const NimbWString& line) {
    const NimbWString trimmed = line.trimmed();
    // The opening quote, the three dollar signs and the slash take positions 0 to 4, so an equals
    // sign at 5 would mean an empty key; it must come later. The shortest entry that passes has a
    // key of one character and an empty text, 8 characters in all.
    return trimmed.size() >= 7 && trimmed.startsWith(QLatin1String("\"$$$/")) &&
           trimmed.endsWith(QLatin1Char('"')) && trimmed.indexOf(QLatin1Char('=')) > 5;
}

// ---------------------------------------------------------------- conversions

QByteArray QVBuildGermanZString::ConvertOldTableBytes(const QByteArray& oldTable) {
    // The old table is 8-bit text, so it does not go through TableStream. Splitting at tabs before
    // decoding is sound because a tab byte never occurs inside a multi-byte UTF-8 sequence.
    NimbStream in(oldTable);
    NimbStream out;
    WriteUnit(out, kByteOrderMark);
    while (!in.AtEnd()) {
        const QByteArray line = ReadLine8(in);
        // The key is the first column and the text the second; further columns are dropped. For
        // "OK", "Fine" and "note" the tabs sit at 2 and 7, so the text is 7 - 2 - 1 = 4 characters
        // long. A line without a tab serves as both key and text.
        const qsizetype tab = line.indexOf('\t');
        const QByteArray key = tab < 0 ? line : line.left(tab);
        QByteArray text = line;
        if (tab >= 0) {
            const qsizetype next = line.indexOf('\t', tab + 1);
            text = line.mid(tab + 1, next < 0 ? -1 : next - tab - 1);
        }
        WriteText(out, QStringLiteral("\"$$$/") + QString::fromUtf8(key) + u'=' +
                           EscapeQuotes(QString::fromUtf8(text)) + u'"');
        // The second LF leaves a blank line after each entry for a human reader; ReadWideLine
        // takes the pair as a single line end.
        WriteUnit(out, kLF);
        WriteUnit(out, kLF);
    }
    return out.GetData();
}

QByteArray QVBuildGermanZString::MergeGermanBytes(const QByteArray& current,
                                                  const QByteArray& oldGerman) {
    // The old table's entries, in file order: the first that fits wins.
    std::vector<NimbWString> oldLines;
    NimbStream old = TableStream(oldGerman);
    while (!old.AtEnd()) oldLines.push_back(ReadWideLine(old));

    // The current table sets the content and the order of the result. An old entry whose key is no
    // longer in it is left out.
    NimbStream in = TableStream(current);
    NimbStream out;
    WriteUnit(out, kByteOrderMark);
    while (!in.AtEnd()) {
        const NimbWString line = ReadWideLine(in);
        // Blank lines and comments would match any old line: only entries count.
        if (!IsEntry(line)) continue;
        const NimbWString entry = line.trimmed();
        // The prefix keeps the equals sign, so that the key Open cannot match an old entry for
        // OpenAs.
        const NimbWString prefix = entry.left(entry.indexOf(QLatin1Char('=')) + 1);
        NimbWString result;
        for (const NimbWString& candidate : oldLines) {
            if (candidate.startsWith(prefix)) {
                result = candidate;
                break;
            }
        }
        // Empty can only mean that nothing matched, since a match holds at least the prefix.
        // Dropping the closing quote first puts the mark inside the text: "$$$/Open=Open" becomes
        // "$$$/Open=OpenPleaseAddGerman".
        if (result.isEmpty()) result = entry.chopped(1) + QLatin1String(kUntranslatedMark) + u'"';
        WriteText(out, result);
        WriteUnit(out, kCR);
        WriteUnit(out, kLF);
    }
    return out.GetData();
}

QByteArray QVBuildGermanZString::ConvertByteOrderBytes(const QByteArray& table) {
    // The units are in host order and the old mark is gone once TableStream returns, so only a new
    // mark and the line ends remain to be written.
    NimbStream in = TableStream(table);
    NimbStream out;
    WriteUnit(out, kByteOrderMark);
    while (!in.AtEnd()) {
        WriteText(out, ReadWideLine(in));
        WriteUnit(out, kCR);
        WriteUnit(out, kLF);
    }
    return out.GetData();
}

// ---------------------------------------------------------------- operations

bool QVBuildGermanZString::ChooseFiles(const std::vector<NimbWString>& prompts,
                                       const NimbWString& defaultName, bool defaultFromInput,
                                       std::vector<NimbWString>& outInputs,
                                       NimbWString& outOutput) {
    bool cancelled = false;
    outInputs.clear();
    for (const NimbWString& prompt : prompts) {
        NimbPtr<NimbFile> file = NimbFileDialog::ChooseOpenFile(NimbLocalizer::Localize(prompt));
        if (!file) cancelled = true;
        // A cancelled dialog still adds an empty path, which keeps each path at the index of its
        // prompt.
        outInputs.push_back(file ? file->GetPath() : NimbWString());
    }
    NimbWString proposed = NimbLocalizer::Localize(defaultName);
    // Only the last extension is replaced: "old.v2.txt" with the ending ".zstrings" proposes
    // "old.v2.zstrings".
    if (defaultFromInput && !outInputs.empty() && !outInputs.front().isEmpty())
        proposed = QFileInfo(outInputs.front()).completeBaseName() + proposed;
    // Every dialog shows, even after an earlier one was cancelled.
    NimbPtr<NimbFile> output =
        NimbFileDialog::ChooseSaveFile(NimbLocalizer::Localize("$$$/Save as:=Save as:"), proposed);
    if (!output) cancelled = true;
    outOutput = output ? output->GetPath() : NimbWString();
    return !cancelled;
}

namespace {

// All inputs are in memory before the output is touched, so a load that fails returns its error
// with nothing written.
NimbErr Convert(const std::vector<NimbWString>& inputs, const NimbWString& output,
                const std::function<QByteArray(const std::vector<QByteArray>&)>& convert) {
    std::vector<QByteArray> contents;
    for (const NimbWString& path : inputs) {
        NimbStream stream;
        const NimbErr err = stream.LoadFromFile(path);
        if (err != kNoErr) return err;
        contents.push_back(stream.GetData());
    }
    const NimbStream result(convert(contents));
    return result.SaveToFile(output, NimbStream::kDefaultType, NimbStream::kDefaultCreator);
}

}  // namespace

NimbErr QVBuildGermanZString::ConvertOldTable() {
    std::vector<NimbWString> inputs;
    NimbWString output;
    if (!ChooseFiles({"$$$/Choose Original String Table File=Choose Original String Table File"},
                     "$$$/.zstrings=.zstrings", true, inputs, output))
        return kErrUserCancelled;
    return Convert(inputs, output,
                   [](const std::vector<QByteArray>& in) { return ConvertOldTableBytes(in[0]); });
}

NimbErr QVBuildGermanZString::MergeGerman() {
    std::vector<NimbWString> inputs;
    NimbWString output;
    if (!ChooseFiles({"$$$/Choose Original ZStrings File=Choose Original ZStrings File",
                      "$$$/Choose Old German ZStrings File=Choose Old German ZStrings File"},
                     "$$$/GermanStrings.zstrings=GermanStrings.zstrings", false, inputs, output))
        return kErrUserCancelled;
    // The indexes follow the order of the prompts above: first the current table, then the old
    // German one. Reordering the prompts would swap their roles.
    return Convert(inputs, output, [](const std::vector<QByteArray>& in) {
        return MergeGermanBytes(in[0], in[1]);
    });
}

NimbErr QVBuildGermanZString::ConvertByteOrder() {
    std::vector<NimbWString> inputs;
    NimbWString output;
    if (!ChooseFiles({"$$$/Choose File to convert ByteOrder=Choose File to convert ByteOrder"},
                     "$$$/ ByteOrder.zstrings= ByteOrder.zstrings", true, inputs, output))
        return kErrUserCancelled;
    return Convert(inputs, output,
                   [](const std::vector<QByteArray>& in) { return ConvertByteOrderBytes(in[0]); });
}
