/*
 * Turns the delimiter and the list of macro files into the bytes of the settings file and back.
 * Build writes only values that the two IsStorable checks accept, and Parse sends what it reads
 * through the same checks, so both directions keep one set of rules. Parse tries the XML reader
 * first and falls back to a plain text search when that reader reports an error. No state is kept
 * between calls.
 */
#include "editor/QVMacroSettings.h"

#include <QXmlStreamReader>

#include "editor/QVMacroFile.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// An attribute value in double quotes. TAB, CR and LF go as references:
// written as they are, a reader would turn them into blanks.
QByteArray Escaped(const NimbWString& value) {
    // The source is walked once and the result built apart from it, so the ampersand of an
    // inserted reference is not escaped a second time.
    NimbWString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '&':
                escaped += QLatin1String("&amp;");
                break;
            case '<':
                escaped += QLatin1String("&lt;");
                break;
            case '>':
                escaped += QLatin1String("&gt;");
                break;
            case '"':
                escaped += QLatin1String("&quot;");
                break;
            case '\t':
                escaped += QLatin1String("&#9;");
                break;
            case '\n':
                escaped += QLatin1String("&#10;");
                break;
            case '\r':
                escaped += QLatin1String("&#13;");
                break;
            default:
                escaped += c;
                break;
        }
    }
    return escaped.toUtf8();
}

// The text between the first two double quotes at or after `from`; `outEnd`
// is the index after the second quote, -1 when there are not two.
QByteArray QuotedAfter(const QByteArray& bytes, qsizetype from, qsizetype& outEnd) {
    // Searching bytes is enough in UTF-8, where a quote's byte never occurs inside a longer
    // character. For a="xy" and from 0 the quotes are at 2 and 5, so the result is xy and outEnd
    // is 6.
    outEnd = -1;
    if (from < 0) return {};
    const qsizetype open = bytes.indexOf('"', from);
    const qsizetype close = open < 0 ? -1 : bytes.indexOf('"', open + 1);
    if (close < 0) return {};
    outEnd = close + 1;
    return bytes.mid(open + 1, close - open - 1);
}

// Only the first UTF-16 unit counts: "#!" gives #, while a character stored as a surrogate pair is
// refused because its first half is no delimiter.
void TakeDelimiter(const NimbWString& value, QVMacroSettings::Contents& out) {
    // An empty or unusable value keeps the default: with no delimiter at
    // all, nothing would ever expand.
    if (!value.isEmpty() && QVMacroSettings::IsStorableDelimiter(value.at(0)))
        out.delimiter = value.at(0);
}

void TakeFile(const NimbWString& path, QVMacroSettings::Contents& out) {
    if (QVMacroSettings::IsStorablePath(path) && out.files.size() < QVMacroSettings::kMaxFiles)
        out.files.push_back(path);
}

}  // namespace

// Stricter than the path check: the control category also covers U+007F to U+009F, and the
// noncharacters include U+FDD0 to U+FDEF.
bool QVMacroSettings::IsStorableDelimiter(QChar delimiter) {
    return delimiter.category() != QChar::Other_Control && !delimiter.isSurrogate() &&
           !delimiter.isNonCharacter();
}

bool QVMacroSettings::IsStorablePath(const NimbWString& path) {
    if (path.isEmpty()) return false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        // A whole pair is stepped over here, so a surrogate that reaches the test below is known
        // to be unpaired.
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // Neither U+FFFE, U+FFFF nor half a pair is a character of XML: the
        // reader refuses the whole file, and the paths with "&" beside them
        // come back escaped.
        if (c.isSurrogate() || c.unicode() >= 0xFFFE) return false;
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            continue;
        return false;
    }
    return true;
}

QByteArray QVMacroSettings::Build(const Contents& contents) {
    const QChar delimiter =
        IsStorableDelimiter(contents.delimiter) ? contents.delimiter : kDefaultDelimiter;
    QByteArray bytes;
    bytes += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    bytes += kLineEnd;
    bytes += "<macros>";
    bytes += kLineEnd;
    bytes += "\t<delimiter value=\"" + Escaped(NimbWString(delimiter)) + "\"/>";
    bytes += kLineEnd;
    bytes += "\t<files>";
    bytes += kLineEnd;
    size_t written = 0;
    for (const NimbWString& path : contents.files) {
        // The limit counts written entries, not list positions, so a refused path takes no place
        // from a later one.
        if (!IsStorablePath(path) || written == kMaxFiles) continue;
        bytes += "\t\t<file path=\"" + Escaped(path) + "\"/>";
        bytes += kLineEnd;
        ++written;
    }
    bytes += "\t</files>";
    bytes += kLineEnd;
    bytes += "</macros>";
    bytes += kLineEnd;
    return bytes;
}

QVMacroSettings::Contents QVMacroSettings::Parse(const QByteArray& bytes, bool* outSearched) {
    Contents contents;
    // A failed read may have filled part of contents already; that part is dropped and the search
    // starts again from the defaults.
    const bool xml = ParseXml(bytes, contents);
    if (outSearched) *outSearched = !xml;
    return xml ? contents : SearchText(bytes);
}

bool QVMacroSettings::ParseXml(const QByteArray& bytes, Contents& out) {
    QXmlStreamReader reader(bytes);
    // atEnd also turns true after an error, which ends the loop on malformed input. Elements count
    // at any depth, and a later usable delimiter replaces an earlier one.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.name() == QLatin1String("delimiter"))
            TakeDelimiter(reader.attributes().value(QLatin1String("value")).toString(), out);
        else if (reader.name() == QLatin1String("file"))
            TakeFile(reader.attributes().value(QLatin1String("path")).toString(), out);
    }
    return !reader.hasError();
}

QVMacroSettings::Contents QVMacroSettings::SearchText(const QByteArray& bytes) {
    Contents contents;
    qsizetype from = 0;
    const qsizetype delimiter = bytes.indexOf("<delimiter value");
    if (delimiter >= 0) {
        qsizetype end = -1;
        const QByteArray value = QuotedAfter(bytes, delimiter, end);
        // Without a closing quote there is no position to go on from, so the defaults are
        // returned.
        if (end < 0) return contents;
        TakeDelimiter(QVMacroFile::Decode(value).text, contents);
        from = end;
    }
    for (;;) {
        const qsizetype file = bytes.indexOf("<file path", from);
        if (file < 0) break;
        qsizetype end = -1;
        const QByteArray value = QuotedAfter(bytes, file, end);
        if (end < 0) break;
        TakeFile(QVMacroFile::Decode(value).text, contents);
        // Going on after the closing quote keeps text inside a path from being taken for another
        // entry.
        from = end;
    }
    return contents;
}
