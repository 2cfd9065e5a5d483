#include "thesaurus/QVThesaurusText.h"

#include <QBuffer>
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

// The lines of a device, read a block at a time: a CR or LF right after a
// line end goes with it, so CR LF, LF CR, CR CR and LF LF each end one line.
class LineSource {
public:
    explicit LineSource(QIODevice& device) : iDevice(device) {}
    // The next line without its end; false at the end of the data.
    bool Next(QByteArray& line) {
        line.clear();
        for (;;) {
            if (iAt >= iBlock.size() && !Fill()) return !line.isEmpty();
            const char c = iBlock[iAt];
            if (iAfterEnd) {
                iAfterEnd = false;
                if (c == '\r' || c == '\n') {
                    ++iAt;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                ++iAt;
                iAfterEnd = true;
                return true;
            }
            // The rest of the line up to its end in this block at once.
            qsizetype end = iAt;
            while (end < iBlock.size() && iBlock[end] != '\r' && iBlock[end] != '\n') ++end;
            line.append(iBlock.constData() + iAt, end - iAt);
            iAt = end;
        }
    }
    bool Failed() const { return iFailed; }

private:
    bool Fill() {
        iBlock = iDevice.read(64 * 1024);
        iAt = 0;
        if (iBlock.isEmpty() && !iDevice.atEnd()) iFailed = true;
        return !iBlock.isEmpty();
    }

    QIODevice& iDevice;
    QByteArray iBlock;
    qsizetype iAt = 0;
    bool iAfterEnd = false;
    bool iFailed = false;
};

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
                              const QString& separator, QVThesaurusLimits::Breach* outBreach) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Read(buffer, target, encoding, separator, outBreach);
}

NimbErr QVThesaurusText::Read(QIODevice& device, QVThesaurusObj& target, Encoding encoding,
                              const QString& separator, QVThesaurusLimits::Breach* outBreach) {
    const QByteArray separatorBytes = Encode(separator, encoding);
    // Read aside, so a refused file leaves the target as it was.
    QVThesaurusObj scratch;
    QVThesaurusLimits::Tally tally(target);
    const int topDepth = target.GetDepth() + 1;
    // levels[d] is the entry whose children lines with d TABs become.
    std::vector<QVThesaurusObj*> levels{&scratch};
    LineSource lines(device);
    QByteArray line;
    for (qint64 number = 1; lines.Next(line); ++number) {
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
        if (const QVThesaurusLimits::Limit limit = tally.Added(*child, depth == 0);
            limit != QVThesaurusLimits::Limit::kNone) {
            if (outBreach) *outBreach = {limit, QStringLiteral("line %1").arg(number)};
            return kErrTooLarge;
        }
        levels.resize(size_t(depth) + 1);
        levels.push_back(child);
    }
    if (lines.Failed()) return kErrIO;
    scratch.MoveChildrenTo(target);
    return kNoErr;
}
