/*
 * Holds the caps in force and measures entry trees against them. One function adds up the bytes of
 * a single entry, and both the running tally and the check after a whole read build their totals
 * on it. The tally starts from what the target's tree already holds and is then told of entries
 * one by one, while the other check walks a tree to which the new children are already attached.
 * Both report a cap as a value, which can then be put into words together with its current number.
 */
#include "thesaurus/QVThesaurusLimits.h"

#include <QLocale>
#include <QStringList>
#include <vector>

#include "thesaurus/QVThesaurusObj.h"

namespace {

QVThesaurusLimits::Caps& Current() {
    // Scope overwrites this object without a lock, so caps may be swapped only while no other
    // thread is reading them.
    static QVThesaurusLimits::Caps caps;
    return caps;
}

// Record head (tag and length), entry version, the title record with its
// count, the disabled-flag record and the end marker.
constexpr uint64_t kEntryBytes = 8 + 4 + (8 + 4) + (8 + 1) + 4;
// Record head and count of a synonym.
constexpr uint64_t kSynonymBytes = 8 + 4;

// The bytes of the entry's own records, without its children's.
uint64_t OwnBytes(const QVThesaurusObj& entry) {
    // Titles count two bytes per UTF-16 unit. The fixed part is 37 bytes, so the title "Cats" with
    // the one synonym "Felines" gives 37 + 8 + 12 + 14 = 71.
    uint64_t bytes = kEntryBytes + 2 * uint64_t(entry.GetTitle().size());
    for (const QString& synonym : entry.GetSynonyms())
        bytes += kSynonymBytes + 2 * uint64_t(synonym.size());
    for (const QVThesaurusRecord& record : entry.GetOtherRecords())
        bytes += 8 + uint64_t(record.bytes.size());
    return bytes;
}

}  // namespace

const QVThesaurusLimits::Caps& QVThesaurusLimits::Get() { return Current(); }

// The old caps are copied before the new ones go in, so nested scopes must end in reverse order to
// restore correctly.
QVThesaurusLimits::Scope::Scope(const Caps& caps) : iPrevious(Current()) { Current() = caps; }
QVThesaurusLimits::Scope::~Scope() { Current() = iPrevious; }

// The number comes from the caps in force at the call, so a breach met under a Scope must be
// described before that Scope ends.
QString QVThesaurusLimits::Describe(Limit limit) {
    const Caps& caps = Get();
    const QLocale locale(QLocale::English);
    switch (limit) {
        case Limit::kEntries:
            return locale.toString(caps.entries) + QStringLiteral(" entries in the thesaurus");
        case Limit::kChildren:
            return locale.toString(caps.children) + QStringLiteral(" entries under one entry");
        case Limit::kSynonyms:
            return locale.toString(caps.synonyms) + QStringLiteral(" synonyms of one entry");
        case Limit::kTitle:
            return locale.toString(caps.titleChars) +
                   QStringLiteral(" characters in a title or synonym");
        case Limit::kFileBytes:
            return locale.toString(qlonglong(caps.fileBytes)) +
                   QStringLiteral(" bytes of thesaurus file");
        case Limit::kNone:
            break;
    }
    return {};
}

// With the default caps, 60,000 children and 40,000 synonyms each pass alone, but with the title
// and flag records they make 100,002 and fail the shared cap. The larger group is blamed, and a
// tie goes to the children.
QVThesaurusLimits::Limit QVThesaurusLimits::CheckEntry(const QVThesaurusObj& entry) {
    const Caps& caps = Get();
    if (uint32_t(entry.CountChildren()) > caps.children) return Limit::kChildren;
    if (uint32_t(entry.GetSynonyms().size()) > caps.synonyms) return Limit::kSynonyms;
    // The binary form keeps them all as records of the one entry.
    if (uint64_t(entry.CountChildren()) + uint64_t(entry.GetSynonyms().size()) +
            entry.GetOtherRecords().size() + 2 >
        caps.recordsPerEntry)
        return entry.CountChildren() >= entry.GetSynonyms().size() ? Limit::kChildren
                                                                   : Limit::kSynonyms;
    if (uint32_t(entry.GetTitle().size()) > caps.titleChars) return Limit::kTitle;
    for (const QString& synonym : entry.GetSynonyms())
        if (uint32_t(synonym.size()) > caps.titleChars) return Limit::kTitle;
    return Limit::kNone;
}

uint64_t QVThesaurusLimits::WrittenBytes(const QVThesaurusObj& entry) {
    uint64_t bytes = 0;
    std::vector<const QVThesaurusObj*> pending{&entry};
    // An explicit stack replaces recursion, so nesting depth costs no call stack; visiting order
    // does not affect a sum.
    while (!pending.empty()) {
        const QVThesaurusObj* one = pending.back();
        pending.pop_back();
        bytes += OwnBytes(*one);
        for (int i = 0; i < one->CountChildren(); ++i) pending.push_back(one->GetChild(i));
    }
    return bytes;
}

QVThesaurusLimits::Tally::Tally(const QVThesaurusObj& target) {
    // The entry and byte caps bind the whole tree, so counting starts at its top; the target must
    // hang below a root for this climb to end.
    const QVThesaurusObj* root = &target;
    while (!root->IsRoot()) root = root->GetParent();
    std::vector<const QVThesaurusObj*> pending{root};
    while (!pending.empty()) {
        const QVThesaurusObj* one = pending.back();
        pending.pop_back();
        if (!one->IsRoot()) {
            ++iEntries;
            iBytes += OwnBytes(*one);
        }
        for (int i = 0; i < one->CountChildren(); ++i) pending.push_back(one->GetChild(i));
    }
    // These are fixed here, so the target must not change while entries are being tallied.
    iTargetIsRoot = target.IsRoot();
    iTargetChildren = uint64_t(target.CountChildren());
    iTargetSynonyms = uint64_t(target.GetSynonyms().size()) + target.GetOtherRecords().size();
}

// Call this once per entry, since every call adds to the totals. A refusal leaves them partly
// raised, so the tally is of no use after one.
QVThesaurusLimits::Limit QVThesaurusLimits::Tally::Added(const QVThesaurusObj& entry,
                                                         bool topLevel) {
    const Caps& caps = Get();
    if (++iEntries > caps.entries) return Limit::kEntries;
    if (const Limit limit = CheckEntry(entry); limit != Limit::kNone) return limit;
    // The parent's children, with what the target holds already for a
    // top-level entry (the root's own entries are file records, not bound by
    // the cap of one entry).
    const QVThesaurusObj* parent = entry.GetParent();
    // The parent's count already includes this entry. If a non-root target holds 99,990 children
    // and 5 synonyms, the third top-level entry reaches exactly 100,000 records and passes; the
    // fourth is refused.
    uint64_t children = parent ? uint64_t(parent->CountChildren()) : 0;
    uint64_t others = parent ? uint64_t(parent->GetSynonyms().size()) : 0;
    if (topLevel) {
        children += iTargetChildren;
        others = iTargetSynonyms;
    }
    if (!(topLevel && iTargetIsRoot) &&
        (children > caps.children || children + others + 2 > caps.recordsPerEntry))
        return Limit::kChildren;
    iBytes += OwnBytes(entry);
    // The file's header and end marker.
    constexpr uint64_t kFileFrame = 4096;
    if (iBytes + kFileFrame > uint64_t(caps.fileBytes)) return Limit::kFileBytes;
    return Limit::kNone;
}

// The root adds no title, so it yields an empty path itself. Each title is cut to 64 characters to
// keep messages short.
QString QVThesaurusLimits::PathOf(const QVThesaurusObj& entry) {
    QStringList titles;
    for (const QVThesaurusObj* at = &entry; at && !at->IsRoot(); at = at->GetParent())
        titles.prepend(at->GetTitle().left(64));
    return titles.join(QStringLiteral(" > "));
}

// Children before firstNew are not checked one by one, but they do count in the totals at the end.
QVThesaurusLimits::Breach QVThesaurusLimits::CheckAppended(const QVThesaurusObj& target,
                                                           int firstNew) {
    const Caps& caps = Get();
    const auto named = [](Limit limit, const QVThesaurusObj& entry) {
        return Breach{limit, QStringLiteral("entry \"%1\"").arg(PathOf(entry))};
    };
    if (!target.IsRoot())
        if (const Limit limit = CheckEntry(target); limit != Limit::kNone)
            return named(limit, target);
    std::vector<const QVThesaurusObj*> pending;
    for (int i = firstNew; i < target.CountChildren(); ++i) pending.push_back(target.GetChild(i));
    // The stack is taken from its end, so the last appended child is checked first, and with
    // several breaches that order decides which is named.
    while (!pending.empty()) {
        const QVThesaurusObj* one = pending.back();
        pending.pop_back();
        if (const Limit limit = CheckEntry(*one); limit != Limit::kNone) return named(limit, *one);
        for (int i = 0; i < one->CountChildren(); ++i) pending.push_back(one->GetChild(i));
    }
    const QVThesaurusObj* root = &target;
    while (!root->IsRoot()) root = root->GetParent();
    uint64_t entries = 0;
    uint64_t bytes = 0;
    pending.assign({root});
    while (!pending.empty()) {
        const QVThesaurusObj* one = pending.back();
        pending.pop_back();
        if (!one->IsRoot()) {
            ++entries;
            bytes += OwnBytes(*one);
        }
        for (int i = 0; i < one->CountChildren(); ++i) pending.push_back(one->GetChild(i));
    }
    // A total belongs to no single entry, so the breach names the whole tree instead of a path.
    const QString whole = QStringLiteral("the thesaurus with the file added");
    if (entries > caps.entries) return {Limit::kEntries, whole};
    // The file's header and end marker.
    constexpr uint64_t kFileFrame = 4096;
    // Keep this sum equal to the one in Tally::Added, or the two ways of reading would disagree on
    // the same file.
    if (bytes + kFileFrame > uint64_t(caps.fileBytes)) return {Limit::kFileBytes, whole};
    return {};
}
