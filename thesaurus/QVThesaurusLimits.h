#pragma once
// The one set of caps every form of the thesaurus is held to: the binary
// file the program saves and reads at start, and the text and XML files it
// imports. What a reader accepts, the binary writer writes within the caps,
// so a thesaurus that imports and saves is read back whole at the next start.
//
// The caps are a value, not constants spread over the readers: tests set
// smaller ones (Scope) to try the edge of each without building a gigabyte.

#include <QString>
#include <cstdint>

class QVThesaurusObj;

class QVThesaurusLimits {
public:
    enum class Limit {
        kNone,
        kEntries,    // entries in the whole thesaurus
        kChildren,   // children of one entry
        kSynonyms,   // synonyms of one entry
        kTitle,      // characters of one title or synonym
        kFileBytes,  // bytes of the saved binary file
    };

    // The largest thesaurus file read: ten times the biggest vocabularies in
    // use, and below what the entry cap could describe.
    static constexpr int64_t kDefaultFileBytes = 256 * 1024 * 1024;

    struct Caps {
        // More than the largest vocabularies in use, by ten.
        uint32_t entries = 1'000'000;
        // The binary file keeps one record per child and per synonym beside
        // an entry's title and flag, and a reader takes 100,000 records of one
        // entry: children and synonyms share what is left.
        uint32_t children = 99'998;
        uint32_t synonyms = 99'998;
        uint32_t recordsPerEntry = 100'000;
        // A title is a line of a list, not a document: sixteen times the
        // longest paragraph an entry field takes.
        uint32_t titleChars = 65'536;
        int64_t fileBytes = kDefaultFileBytes;
    };

    // The caps in force.
    static const Caps& Get();

    // Sets other caps while it lives (for tests).
    class Scope {
    public:
        explicit Scope(const Caps& caps);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Caps iPrevious;
    };

    // Where a read met a cap: which one, and the line ("line 12") or element
    // ("entry "Cats" in "Animals"") that passed it; kNone when none did.
    struct Breach {
        Limit limit = Limit::kNone;
        QString where;
        explicit operator bool() const { return limit != Limit::kNone; }
    };

    // What a reader adds below one target entry, counted as it goes so that
    // a file over a cap is refused at the line or element that passes it,
    // not after the whole was read. Made before the first entry is read:
    // it counts what the tree holds already.
    class Tally {
    public:
        explicit Tally(const QVThesaurusObj& target);
        // The entry was just added to the scratch tree with its title and
        // synonyms (a top-level entry of the scratch tree goes below the
        // target); the cap it passes, or kNone.
        Limit Added(const QVThesaurusObj& entry, bool topLevel);

    private:
        uint64_t iEntries = 0;
        uint64_t iBytes = 0;
        uint64_t iTargetChildren = 0;
        uint64_t iTargetSynonyms = 0;
        bool iTargetIsRoot = true;
    };

    // The cap of `limit` in words with its number ("100,000 children").
    static QString Describe(Limit limit);

    // Whether the tree fits every cap now that the children of `target` from
    // `firstNew` on were appended (a whole file read at once); the first
    // entry that does not is named. The bytes are those the binary writer
    // would write for the whole tree.
    static Breach CheckAppended(const QVThesaurusObj& target, int firstNew);
    // The checks of one entry as a reader meets it: its children, synonyms
    // and the lengths of its title and synonyms.
    static Limit CheckEntry(const QVThesaurusObj& entry);
    // The bytes the binary writer writes for the entry with its subtree.
    static uint64_t WrittenBytes(const QVThesaurusObj& entry);
    // The titles from the top down to `entry`, joined with " > ".
    static QString PathOf(const QVThesaurusObj& entry);
};
