#include "thesaurus/QVThesaurusXml.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "thesaurus/QVThesaurusObj.h"

namespace {

const QString kRootElement = QStringLiteral("thesaurus");
const QString kEntryElement = QStringLiteral("entry");
const QString kSynonymSeparator = QStringLiteral(",");

NimbErr CheckSynonyms(const QVThesaurusObj& entry, QString& outBad) {
    for (const QString& synonym : entry.GetSynonyms()) {
        if (synonym.contains(kSynonymSeparator)) {
            outBad = synonym;
            return kErrParam;
        }
    }
    // The joined synonyms are split at each comma and the rest taken only
    // when it is not empty: an empty last synonym would be gone on reading.
    if (!entry.GetSynonyms().isEmpty() && entry.GetSynonyms().last().isEmpty()) {
        outBad.clear();
        return kErrParam;
    }
    for (int i = 0; i < entry.CountChildren(); ++i)
        if (const NimbErr err = CheckSynonyms(*entry.GetChild(i), outBad); err != kNoErr)
            return err;
    return kNoErr;
}

void WriteEntry(QXmlStreamWriter& writer, const QVThesaurusObj& entry) {
    writer.writeStartElement(kEntryElement);
    writer.writeAttribute(QStringLiteral("title"), entry.GetTitle());
    writer.writeAttribute(QStringLiteral("synonyms"), entry.GetSynonymsText(kSynonymSeparator));
    if (entry.IsDisabled()) writer.writeAttribute(QStringLiteral("use"), QStringLiteral("no"));
    for (int i = 0; i < entry.CountChildren(); ++i) WriteEntry(writer, *entry.GetChild(i));
    writer.writeEndElement();
}

// Reads the entry elements inside the current element into `parent`; they
// sit at `depth` below the root, `topLevel` when `parent` is the scratch root.
NimbErr ReadEntries(QXmlStreamReader& reader, QVThesaurusObj& parent, int depth, bool topLevel,
                    QVThesaurusLimits::Tally& tally, QVThesaurusLimits::Breach* outBreach) {
    while (reader.readNextStartElement()) {
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() != kEntryElement || !attributes.hasAttribute(QStringLiteral("title"))) {
            // Other elements and entries without a title go with their content.
            reader.skipCurrentElement();
            continue;
        }
        // Only an entry that is there counts against the limit (and bounds
        // the recursion).
        if (depth > QVThesaurusObj::kMaxDepth) return kErrTooLarge;
        QVThesaurusObj* entry =
            parent.AddNewChild(attributes.value(QStringLiteral("title")).toString());
        const QString synonyms = attributes.value(QStringLiteral("synonyms")).toString();
        if (!synonyms.isEmpty()) entry->SetSynonymsText(synonyms, kSynonymSeparator);
        if (attributes.value(QStringLiteral("use")) == QLatin1String("no"))
            entry->SetDisabled(true);
        if (const QVThesaurusLimits::Limit limit = tally.Added(*entry, topLevel);
            limit != QVThesaurusLimits::Limit::kNone) {
            if (outBreach)
                *outBreach = {
                    limit, QStringLiteral("the entry element at line %1").arg(reader.lineNumber())};
            return kErrTooLarge;
        }
        if (const NimbErr err = ReadEntries(reader, *entry, depth + 1, false, tally, outBreach);
            err != kNoErr)
            return err;
    }
    return reader.hasError() ? kErrCorrupt : kNoErr;
}

}  // namespace

NimbErr QVThesaurusXml::Write(const QVThesaurusObj& entry, QByteArray& out, QString& outBadText) {
    outBadText.clear();
    if (const NimbErr err = CheckSynonyms(entry, outBadText); err != kNoErr) return err;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Writing to a device makes the writer produce UTF-8 and declare it.
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(kRootElement);
    for (int i = 0; i < entry.CountChildren(); ++i) WriteEntry(writer, *entry.GetChild(i));
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) return kErrIO;
    out = bytes;
    return kNoErr;
}

NimbErr QVThesaurusXml::Read(const QByteArray& data, QVThesaurusObj& target,
                             QVThesaurusLimits::Breach* outBreach) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Read(buffer, target, outBreach);
}

NimbErr QVThesaurusXml::Read(QIODevice& device, QVThesaurusObj& target,
                             QVThesaurusLimits::Breach* outBreach) {
    QXmlStreamReader reader(&device);
    if (!reader.readNextStartElement() || reader.name() != kRootElement) return kErrNotSupported;
    QVThesaurusObj scratch;
    QVThesaurusLimits::Tally tally(target);
    if (const NimbErr err =
            ReadEntries(reader, scratch, target.GetDepth() + 1, true, tally, outBreach);
        err != kNoErr)
        return err;
    // Whatever follows the thesaurus element must still be well-formed.
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return kErrCorrupt;
    scratch.MoveChildrenTo(target);
    return kNoErr;
}
