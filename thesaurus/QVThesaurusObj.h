#pragma once
// One entry of the thesaurus: a title, ordered children, ordered synonyms, a
// disabled flag and the binary records of this entry the reader does not
// interpret (written back unchanged after the entry's own records).
//
// Ownership: an entry owns its children (and so its whole subtree); a child
// knows its parent without owning it. The modified flag lives on the root:
// every change anywhere below marks it there, and so does the observer.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// A binary record kept as read: its tag and its own copy of the payload.
struct QVThesaurusRecord {
    uint32_t tag = 0;
    QByteArray bytes;
    bool operator==(const QVThesaurusRecord&) const = default;
};

class QVThesaurusObj {
public:
    // The deepest level an entry may sit at (top-level entries are at level
    // 1). Every reader refuses data that would go deeper below its target,
    // and adding, pasting and importing refuse the same, so whatever the
    // program holds it writes in a form it reads back.
    static constexpr int kMaxDepth = 128;

    // Told of changes to the tree it watches (set on the root), whoever makes
    // them: whatever keeps entries of the tree drops them before they go, so
    // nothing is used after it was deleted or moved out.
    class Observer {
    public:
        // The entry with its subtree is about to be deleted or moved out of
        // the tree; it and the tree above it are still whole.
        virtual void EntryRemoving(QVThesaurusObj& entry) = 0;
        // The children of the entry (and, after a recursive sort, theirs)
        // have a new order.
        virtual void ChildrenReordered(QVThesaurusObj& entry) = 0;

    protected:
        ~Observer() = default;
    };

    explicit QVThesaurusObj(const QString& title = {});
    ~QVThesaurusObj();
    QVThesaurusObj(const QVThesaurusObj&) = delete;
    QVThesaurusObj& operator=(const QVThesaurusObj&) = delete;

    QVThesaurusObj* GetParent() const { return iParent; }
    QVThesaurusObj* GetRoot();
    bool IsRoot() const { return iParent == nullptr; }
    // Levels below the root: 0 for the root, 1 for a top-level entry.
    int GetDepth() const;
    // Levels of the subtree below this entry: 0 without children.
    int GetSubtreeHeight() const;

    // The root's flag (an entry without parent answers its own).
    bool IsModified() const;
    void SetModified();
    void ClearModified();

    int CountChildren() const { return int(iChildren.size()); }
    // Null outside 0..count-1.
    QVThesaurusObj* GetChild(int index) const;
    int IndexOfChild(const QVThesaurusObj* child) const;
    // Appends a new child with the title; answers it (owned by this entry).
    QVThesaurusObj* AddNewChild(const QString& title);
    // Appends an entry this one takes over; null is ignored. Answers it.
    QVThesaurusObj* AddChild(std::unique_ptr<QVThesaurusObj> child);
    // Deletes the child with its subtree; nothing when it is not a child.
    void RemoveChild(QVThesaurusObj* child);
    // Appends all children, in order, to `target` (a tree read aside goes in
    // whole once it is complete).
    void MoveChildrenTo(QVThesaurusObj& target);

    // Room for this many children and synonyms (a reader that knows them).
    void Reserve(int children, int synonyms);

    int CountSynonyms() const { return int(iSynonyms.size()); }
    // The empty text outside the range.
    QString GetSynonym(int index) const;
    const QStringList& GetSynonyms() const { return iSynonyms; }
    void AddSynonym(const QString& synonym);
    void RemoveSynonymAt(int index);
    void ClearSynonyms();
    QString GetSynonymsText(const QString& separator) const;
    // Replaces the synonyms by the pieces between separators: an empty piece
    // inside the text stays, a trailing one does not.
    void SetSynonymsText(const QString& text, const QString& separator);

    const QString& GetTitle() const { return iTitle; }
    void SetTitle(const QString& title);
    bool IsDisabled() const { return iDisabled; }
    void SetDisabled(bool disabled);

    // Records of the binary format inside this entry the reader kept.
    const std::vector<QVThesaurusRecord>& GetOtherRecords() const { return iOtherRecords; }
    void SetOtherRecords(std::vector<QVThesaurusRecord> records) {
        iOtherRecords = std::move(records);
    }

    // Apply texts. Pieces are joined by appending the separator whenever the
    // text so far is not empty, so an empty piece after text leaves a
    // trailing separator.
    // The titles from below the root down to this entry; with `all` false
    // disabled entries are left out (their enabled descendants still appear).
    QString GetPath(const QString& separator, bool all) const;
    QString GetParentPath(const QString& separator, bool all) const;
    // Own title, then the descendants depth first (those of a disabled entry
    // only when `all`).
    QString GetSubtreeText(const QString& separator, bool all) const;
    // Every descendant depth first, disabled ones included.
    QString GetChildrenText(const QString& separator) const;
    QString GetTitleAndSynonyms(const QString& separator) const;

    // The next entry depth first; null after the last one.
    QVThesaurusObj* GetNext();

    // Orders the children by title (case-insensitive first, then exact; equal
    // titles keep their order). Marks the tree modified: the order is what
    // gets written and applied.
    void SortChildren(bool ascending, bool recursive);
    int CompareTitle(const QVThesaurusObj& other) const;

    // A deep copy (title, flag, synonyms, records and subtree), unmodified.
    std::unique_ptr<QVThesaurusObj> Clone() const;

    // The observer of the tree (kept on the root; not owned); null when none.
    // The root itself going away is told as its removal.
    Observer* GetObserver() const;
    void SetObserver(Observer* observer) { GetRoot()->iObserver = observer; }

    // Appends `piece` to `text` by the joining rule above.
    static void Join(QString& text, const QString& piece, const QString& separator);

private:
    void SortChildrenQuietly(bool ascending, bool recursive);

    QVThesaurusObj* iParent = nullptr;
    std::vector<std::unique_ptr<QVThesaurusObj>> iChildren;
    QString iTitle;
    bool iDisabled = false;
    std::vector<QVThesaurusRecord> iOtherRecords;
    QStringList iSynonyms;
    bool iModified = false;         // meaningful on the root only
    Observer* iObserver = nullptr;  // meaningful on the root only
};
