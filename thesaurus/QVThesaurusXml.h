#pragma once
// The XML form of the thesaurus, always UTF-8: a declaration, one element
// "thesaurus", inside it one element "entry" per entry nested like the tree,
// with the attributes title, synonyms (joined with "," and no blank) and, for
// a disabled entry only, use="no".

#include <QByteArray>
#include <QString>

#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusLimits.h"

class QIODevice;

class QVThesaurusObj;

class QVThesaurusXml {
public:
    // The document for `entry`'s children (the entry itself is not written).
    // Codes: kNoErr; kErrParam when a synonym holds a comma (it would come
    // back as two) or an entry's last synonym is empty (it would be gone);
    // outBadText names it (empty for the empty one) and nothing is written.
    [[nodiscard]] static NimbErr Write(const QVThesaurusObj& entry, QByteArray& out,
                                       QString& outBadText);
    // Appends the document's entries to `target`. Codes: kNoErr;
    // kErrNotSupported when the data is no XML with a thesaurus element;
    // kErrCorrupt for broken XML; kErrTooLarge when an entry would sit deeper
    // than QVThesaurusObj::kMaxDepth below the root once appended to the
    // target, or an entry passes a cap of QVThesaurusLimits (`outBreach`
    // names the cap and the element's line). On error the target is left
    // unchanged. The device is read as the parse goes, never whole.
    [[nodiscard]] static NimbErr Read(QIODevice& device, QVThesaurusObj& target,
                                      QVThesaurusLimits::Breach* outBreach = nullptr);
    [[nodiscard]] static NimbErr Read(const QByteArray& data, QVThesaurusObj& target,
                                      QVThesaurusLimits::Breach* outBreach = nullptr);
};
