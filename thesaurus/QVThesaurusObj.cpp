/*
 * Holds the thesaurus as a tree whose entries own their children and point back to their parent.
 * The modified flag and the observer concern the whole tree, so they are kept on the root and
 * found by climbing the parents. The observer is told before entries leave the tree, while their
 * pointers still work, and after a sort. The methods that put several texts together follow the
 * one joining rule in Join.
 */
#include "thesaurus/QVThesaurusObj.h"

#include <algorithm>

QVThesaurusObj::QVThesaurusObj(const QString& title) : iTitle(title) {}

// Only a root reports itself here. A child still has its parent set while it is destroyed and
// stays silent, as the notice for the entry above it covers the whole subtree.
QVThesaurusObj::~QVThesaurusObj() {
    if (!iParent && iObserver) iObserver->EntryRemoving(*this);
}

QVThesaurusObj* QVThesaurusObj::GetRoot() {
    QVThesaurusObj* entry = this;
    while (entry->iParent) entry = entry->iParent;
    return entry;
}

int QVThesaurusObj::GetDepth() const {
    int depth = 0;
    for (const QVThesaurusObj* entry = iParent; entry; entry = entry->iParent) ++depth;
    return depth;
}

// Together with GetDepth this gives the level a subtree would reach: one of height 2 appended
// below an entry at depth 5 goes down to 5 + 1 + 2 = 8.
int QVThesaurusObj::GetSubtreeHeight() const {
    // Walked without recursion: a tree built in memory is not bound by the
    // readers' limit.
    int height = 0;
    std::vector<std::pair<const QVThesaurusObj*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        const auto [entry, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (const auto& child : entry->iChildren) pending.emplace_back(child.get(), level + 1);
    }
    return height;
}

bool QVThesaurusObj::IsModified() const {
    const QVThesaurusObj* entry = this;
    while (entry->iParent) entry = entry->iParent;
    return entry->iModified;
}

void QVThesaurusObj::SetModified() { GetRoot()->iModified = true; }

void QVThesaurusObj::ClearModified() { GetRoot()->iModified = false; }

QVThesaurusObj* QVThesaurusObj::GetChild(int index) const {
    if (index < 0 || index >= CountChildren()) return nullptr;
    return iChildren[size_t(index)].get();
}

int QVThesaurusObj::IndexOfChild(const QVThesaurusObj* child) const {
    for (size_t i = 0; i < iChildren.size(); ++i)
        if (iChildren[i].get() == child) return int(i);
    return -1;
}

// Negative counts become 0; cast to size_t, -1 would ask for an enormous vector.
void QVThesaurusObj::Reserve(int children, int synonyms) {
    iChildren.reserve(size_t(std::max(children, 0)));
    iSynonyms.reserve(std::max(synonyms, 0));
}

QVThesaurusObj* QVThesaurusObj::AddNewChild(const QString& title) {
    return AddChild(std::make_unique<QVThesaurusObj>(title));
}

// The child's own flag is cleared because from now on the root's counts. The returned pointer
// stays valid when more children are added: the vector moves the owning pointers, not the entries.
QVThesaurusObj* QVThesaurusObj::AddChild(std::unique_ptr<QVThesaurusObj> child) {
    if (!child) return nullptr;
    child->iParent = this;
    child->iModified = false;
    iChildren.push_back(std::move(child));
    SetModified();
    return iChildren.back().get();
}

void QVThesaurusObj::RemoveChild(QVThesaurusObj* child) {
    const int index = IndexOfChild(child);
    if (index < 0) return;
    if (Observer* observer = GetObserver()) observer->EntryRemoving(*child);
    iChildren.erase(iChildren.begin() + index);
    SetModified();
}

void QVThesaurusObj::MoveChildrenTo(QVThesaurusObj& target) {
    if (iChildren.empty()) return;
    // The removals are told in a pass of their own, so the observer sees the tree whole for each
    // of them. The moves below leave null pointers in iChildren, which clear drops.
    if (Observer* observer = GetObserver())
        for (auto& child : iChildren) observer->EntryRemoving(*child);
    for (auto& child : iChildren) target.AddChild(std::move(child));
    iChildren.clear();
    SetModified();
}

QString QVThesaurusObj::GetSynonym(int index) const {
    if (index < 0 || index >= iSynonyms.size()) return {};
    return iSynonyms[index];
}

void QVThesaurusObj::AddSynonym(const QString& synonym) {
    iSynonyms.append(synonym);
    SetModified();
}

void QVThesaurusObj::RemoveSynonymAt(int index) {
    if (index < 0 || index >= iSynonyms.size()) return;
    iSynonyms.removeAt(index);
    SetModified();
}

void QVThesaurusObj::ClearSynonyms() { iSynonyms.clear(); }

QString QVThesaurusObj::GetSynonymsText(const QString& separator) const {
    QString text;
    for (const QString& synonym : iSynonyms) Join(text, synonym, separator);
    return text;
}

void QVThesaurusObj::SetSynonymsText(const QString& text, const QString& separator) {
    iSynonyms.clear();
    if (separator.isEmpty()) {
        // Nothing to split at: the whole text is one synonym.
        if (!text.isEmpty()) iSynonyms.append(text);
        SetModified();
        return;
    }
    // With ';' as separator, a;;b; gives a, an empty synonym and b: separators are found at 1, 2
    // and 4, and `from` ends at 5, the length, so nothing follows the last one.
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, from)) {
        iSynonyms.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    if (from < text.size()) iSynonyms.append(text.mid(from));
    SetModified();
}

void QVThesaurusObj::SetTitle(const QString& title) {
    iTitle = title;
    SetModified();
}

void QVThesaurusObj::SetDisabled(bool disabled) {
    iDisabled = disabled;
    SetModified();
}

// The separator depends on the text so far, not on the number of pieces, so empty pieces at the
// front leave no trace.
void QVThesaurusObj::Join(QString& text, const QString& piece, const QString& separator) {
    if (!text.isEmpty()) text += separator;
    text += piece;
}

// The root answers the empty text, so its title never appears. For Oak below Trees (disabled)
// below Plants and the separator '/', the path is Plants/Oak, or Plants/Trees/Oak with `all`.
QString QVThesaurusObj::GetPath(const QString& separator, bool all) const {
    if (!iParent) return {};
    QString text = iParent->GetPath(separator, all);
    if (all || !iDisabled) Join(text, iTitle, separator);
    return text;
}

QString QVThesaurusObj::GetParentPath(const QString& separator, bool all) const {
    return iParent ? iParent->GetPath(separator, all) : QString();
}

// A disabled entry still gives its own title when `all` is false; only what lies below it is left
// out.
QString QVThesaurusObj::GetSubtreeText(const QString& separator, bool all) const {
    QString text = iTitle;
    if (all || !iDisabled)
        for (const auto& child : iChildren)
            Join(text, child->GetSubtreeText(separator, all), separator);
    return text;
}

QString QVThesaurusObj::GetChildrenText(const QString& separator) const {
    QString text;
    for (const auto& child : iChildren)
        Join(text, child->GetSubtreeText(separator, true), separator);
    return text;
}

QString QVThesaurusObj::GetTitleAndSynonyms(const QString& separator) const {
    QString text = iTitle;
    for (const QString& synonym : iSynonyms) Join(text, synonym, separator);
    return text;
}

// Goes to the first child, else climbs until an entry has a following sibling. With A (child A1)
// and B below the root, the order is root, A, A1, B, then null. The walk does not stop at the end
// of the subtree it began in.
QVThesaurusObj* QVThesaurusObj::GetNext() {
    if (!iChildren.empty()) return iChildren.front().get();
    for (QVThesaurusObj* entry = this; entry->iParent; entry = entry->iParent) {
        const int index = entry->iParent->IndexOfChild(entry);
        if (QVThesaurusObj* next = entry->iParent->GetChild(index + 1)) return next;
    }
    return nullptr;
}

// For Apple and apple the first comparison gives 0; the second puts Apple first, as the code of A
// (65) is below that of a (97).
int QVThesaurusObj::CompareTitle(const QVThesaurusObj& other) const {
    const int folded = iTitle.compare(other.iTitle, Qt::CaseInsensitive);
    return folded != 0 ? folded : iTitle.compare(other.iTitle, Qt::CaseSensitive);
}

void QVThesaurusObj::SortChildren(bool ascending, bool recursive) {
    SortChildrenQuietly(ascending, recursive);
    SetModified();
    // Once for the whole sort, however deep it went.
    if (Observer* observer = GetObserver()) observer->ChildrenReordered(*this);
}

void QVThesaurusObj::SortChildrenQuietly(bool ascending, bool recursive) {
    // Both directions answer false for equal titles, as a strict order must, so the stable sort
    // keeps their order when descending too.
    std::stable_sort(iChildren.begin(), iChildren.end(), [ascending](const auto& a, const auto& b) {
        const int order = a->CompareTitle(*b);
        return ascending ? order < 0 : order > 0;
    });
    if (recursive)
        for (auto& child : iChildren) child->SortChildrenQuietly(ascending, true);
}

QVThesaurusObj::Observer* QVThesaurusObj::GetObserver() const {
    const QVThesaurusObj* entry = this;
    while (entry->iParent) entry = entry->iParent;
    return entry->iObserver;
}

// Adding children marks the copy modified, hence the clearing at the end. Parent and observer are
// not copied: the clone is the root of a tree of its own.
std::unique_ptr<QVThesaurusObj> QVThesaurusObj::Clone() const {
    auto copy = std::make_unique<QVThesaurusObj>(iTitle);
    copy->iDisabled = iDisabled;
    copy->iSynonyms = iSynonyms;
    copy->iOtherRecords = iOtherRecords;
    for (const auto& child : iChildren) copy->AddChild(child->Clone());
    copy->iModified = false;
    return copy;
}
