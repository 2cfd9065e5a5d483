#pragma once
// The tab-indented text form of the thesaurus: one line per entry, depth
// first, as many TABs as the entry's depth, the title, then (when there are
// synonyms) the synonym separator and the synonyms joined with it, CR LF.
// The disabled flag and kept records are not part of this form.
//
// The bytes are in the encoding the user names, the same one both ways.

#include <QByteArray>
#include <QString>

#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusLimits.h"

class QIODevice;

class QVThesaurusObj;

class QVThesaurusText {
public:
    enum class Encoding { kMacRoman, kWindows1252, kUtf8 };

    // The text of `entry` with its subtree; for a root only its children
    // (at depth 0). Codes: kNoErr; kErrParam when a title or synonym cannot
    // be written so that it reads back the same (it holds a TAB, a line end
    // or the separator, or a character the encoding lacks), or an entry has
    // an empty title (its line would read back as a blank line, or as a title
    // split at a comma), or its last synonym is empty (gone on reading);
    // outBadText then names the text (empty for a missing title or synonym),
    // outBadParentPath the titles above the entry joined with
    // kPathSeparator, and nothing is written.
    [[nodiscard]] static NimbErr Write(const QVThesaurusObj& entry, Encoding encoding,
                                       const QString& separator, QByteArray& out,
                                       QString& outBadText, QString& outBadParentPath);
    static constexpr const char* kPathSeparator = " > ";
    // Appends the lines' entries to `target`, read from the device a block
    // at a time. A separator at the very start of a line splits at the first
    // comma instead. Codes: kNoErr; kErrTooLarge when a line would sit deeper
    // than QVThesaurusObj::kMaxDepth below the root once appended to the
    // target, or passes a cap of QVThesaurusLimits (`outBreach` names the
    // cap and the line); kErrIO when the device fails. Nothing is appended
    // on error.
    [[nodiscard]] static NimbErr Read(QIODevice& device, QVThesaurusObj& target, Encoding encoding,
                                      const QString& separator,
                                      QVThesaurusLimits::Breach* outBreach = nullptr);
    [[nodiscard]] static NimbErr Read(const QByteArray& data, QVThesaurusObj& target,
                                      Encoding encoding, const QString& separator,
                                      QVThesaurusLimits::Breach* outBreach = nullptr);

    static QByteArray Encode(const QString& text, Encoding encoding, bool* outLost = nullptr);
    static QString Decode(const QByteArray& bytes, Encoding encoding);
};
