#include "thesaurus/QVThesaurusText.h"

#include <QTextCodec>
#include <vector>

#include "thesaurus/QVThesaurusObj.h"

namespace {

QTextCodec* CodecFor(QVThesaurusText::Encoding encoding) {
    switch (encoding) {
        case QVThesaurusText::Encoding::kMacRoman:
            return QTextCodec::codecForName("Apple Roman");
        case QVThesaurusText::Encoding::kWindows1252:
            return QTextCodec::codecForName("windows-1252");
        case QVThesaurusText::Encoding::kUtf8:
            break;
    }
    return QTextCodec::codecForName("UTF-8");
}

// Whether a text comes back the same from a line of this form.
bool Writable(const QString& text, const QString& separator, QVThesaurusText::Encoding encoding) {
    if (text.contains(u'\t') || text.contains(u'\r') || text.contains(u'\n')) return false;
    if (!separator.isEmpty() && text.contains(separator)) return false;
    bool lost = false;
    (void)QVThesaurusText::Encode(text, encoding, &lost);
    return !lost;
}

NimbErr WriteEntry(const QVThesaurusObj& entry, int depth, QVThesaurusText::Encoding encoding,
                   const QString& separator, QByteArray& out, QString& outBad,
                   QString& outBadParentPath) {
    if (depth >= 0) {
        const auto refuse = [&](const QString& text) {
            outBad = text;
            outBadParentPath =
                entry.GetParentPath(QString::fromLatin1(QVThesaurusText::kPathSeparator), true);
            return kErrParam;
        };
        // An empty title has no line of its own: without synonyms the line is
        // blank and skipped on reading, with them it starts with the separator.
        if (entry.GetTitle().isEmpty()) return refuse({});
        if (!Writable(entry.GetTitle(), separator, encoding)) return refuse(entry.GetTitle());
        for (const QString& synonym : entry.GetSynonyms())
            if (!Writable(synonym, separator, encoding)) return refuse(synonym);
        // Synonyms are read up to each separator and the rest only when it is
        // not empty: an empty last synonym would be gone on reading.
        if (!entry.GetSynonyms().isEmpty() && entry.GetSynonyms().last().isEmpty())
            return refuse({});
        out.append(QByteArray(depth, '\t'));
        out.append(QVThesaurusText::Encode(entry.GetTitle(), encoding));
        const QString synonyms = entry.GetSynonymsText(separator);
        if (!synonyms.isEmpty())
            out.append(QVThesaurusText::Encode(separator + synonyms, encoding));
        out.append("\r\n");
    }
    for (int i = 0; i < entry.CountChildren(); ++i)
        if (const NimbErr err = WriteEntry(*entry.GetChild(i), depth + 1, encoding, separator, out,
                                           outBad, outBadParentPath);
            err != kNoErr)
            return err;
    return kNoErr;
}

// The next line without its end; a CR or LF right after the line end goes
// with it, so CR LF, LF CR, CR CR and LF LF each end one line.
QByteArray NextLine(const QByteArray& data, qsizetype& position) {
    const qsizetype start = position;
    while (position < data.size() && data[position] != '\r' && data[position] != '\n') ++position;
    const QByteArray line = data.mid(start, position - start);
    if (position < data.size()) {
        ++position;
        if (position < data.size() && (data[position] == '\r' || data[position] == '\n'))
            ++position;
    }
    return line;
}

}  // namespace

QByteArray QVThesaurusText::Encode(const QString& text, Encoding encoding, bool* outLost) {
    QTextCodec* codec = CodecFor(encoding);
    QTextCodec::ConverterState state;
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    if (outLost) *outLost = state.invalidChars > 0;
    return bytes;
}

QString QVThesaurusText::Decode(const QByteArray& bytes, Encoding encoding) {
    return CodecFor(encoding)->toUnicode(bytes);
}

NimbErr QVThesaurusText::Write(const QVThesaurusObj& entry, Encoding encoding,
                               const QString& separator, QByteArray& out, QString& outBadText,
                               QString& outBadParentPath) {
    QByteArray text;
    outBadText.clear();
    outBadParentPath.clear();
    const NimbErr err = WriteEntry(entry, entry.IsRoot() ? -1 : 0, encoding, separator, text,
                                   outBadText, outBadParentPath);
    if (err == kNoErr) out = text;
    return err;
}

NimbErr QVThesaurusText::Read(const QByteArray& data, QVThesaurusObj& target, Encoding encoding,
                              const QString& separator) {
    const QByteArray separatorBytes = Encode(separator, encoding);
    // Read aside, so a refused file leaves the target as it was.
    QVThesaurusObj scratch;
    const int topDepth = target.GetDepth() + 1;
    // levels[d] is the entry whose children lines with d TABs become.
    std::vector<QVThesaurusObj*> levels{&scratch};
    qsizetype position = 0;
    while (position < data.size()) {
        const QByteArray line = NextLine(data, position);
        // A line's depth cannot be more than one below the last entry: extra
        // TABs stay at the start of its title.
        qsizetype depth = 0;
        while (depth < line.size() && depth < qsizetype(levels.size()) - 1 && line[depth] == '\t')
            ++depth;
        QByteArray rest = line.mid(depth);
        // A blank line (also one shorter than its level) is skipped, so the
        // structure around it stays.
        if (rest.isEmpty()) continue;
        if (topDepth + depth > QVThesaurusObj::kMaxDepth) return kErrTooLarge;
        while (rest.endsWith('\t')) rest.chop(1);
        QByteArray splitAt = separatorBytes;
        qsizetype at = splitAt.isEmpty() ? 0 : rest.indexOf(splitAt);
        if (at == 0) {
            splitAt = ",";
            at = rest.indexOf(splitAt);
        }
        QByteArray title = rest;
        QByteArray synonyms;
        if (at >= 0) {
            title = rest.left(at);
            synonyms = rest.mid(at + splitAt.size());
        }
        QVThesaurusObj* parent = levels[size_t(depth)];
        QVThesaurusObj* child = parent->AddNewChild(Decode(title, encoding));
        if (!synonyms.isEmpty())
            child->SetSynonymsText(Decode(synonyms, encoding), Decode(splitAt, encoding));
        levels.resize(size_t(depth) + 1);
        levels.push_back(child);
    }
    scratch.MoveChildrenTo(target);
    return kNoErr;
}
