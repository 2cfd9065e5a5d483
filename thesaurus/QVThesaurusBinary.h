#pragma once
// The thesaurus's own binary format (the local file, binary exports and the
// clipboard): records of a big-endian 32-bit tag and length with their
// payload, an end marker (the tag alone) closing the file and every entry.
//
// The reader checks every length against the bytes that remain, caps the
// nesting depth, the number of entries and the records of one entry, and
// reads into a scratch tree: a bad file fails as a whole and leaves the
// target as it was.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusLimits.h"
#include "thesaurus/QVThesaurusObj.h"

class QVByteReader;

class QVThesaurusBinary {
public:
    static constexpr uint32_t kTagEnd = 10;
    static constexpr uint32_t kTagHeader8 = 15;   // file level: the older header
    static constexpr uint32_t kTagDisabled = 15;  // inside an entry
    static constexpr uint32_t kTagHeader = 16;
    static constexpr uint32_t kTagFormatVersion = 20;  // file level
    static constexpr uint32_t kTagTitle8 = 20;         // inside an entry
    static constexpr uint32_t kTagTitle = 21;
    static constexpr uint32_t kTagChild = 25;
    static constexpr uint32_t kTagSynonym8 = 30;
    static constexpr uint32_t kTagSynonym = 31;
    static constexpr uint32_t kTagEntry = 40;

    // The reader refuses as damaged rather than reads a file over the caps
    // of QVThesaurusLimits (entries, records, children and synonyms of one
    // entry, title length); nesting is bound by QVThesaurusObj::kMaxDepth
    // below the target.

    static constexpr const char* kProgramName = "Quorvel";
    static constexpr const char* kKindName = "Thesaurus";

    // The whole file for `entry`: for a root its children, else the entry
    // itself as one top-level entry; then the kept file-level records.
    static QByteArray Write(const QVThesaurusObj& entry,
                            const std::vector<QVThesaurusRecord>& fileRecords);
    // One entry payload (without the record around it).
    static QByteArray WriteEntryPayload(const QVThesaurusObj& entry);

    // Appends the file's top-level entries to `target` and answers the
    // file-level records it kept. Codes: kNoErr; kErrNotSupported when the
    // data is not a thesaurus of this program (header missing or naming
    // another program: another reader may try it); kErrCorrupt when it is
    // one but damaged, truncated or beyond the caps; kErrTooLarge when its
    // entries would sit deeper than QVThesaurusObj::kMaxDepth below the root
    // once appended to the target. On any error the target and
    // outFileRecords are left unchanged.
    [[nodiscard]] static NimbErr Read(std::span<const uint8_t> data, QVThesaurusObj& target,
                                      std::vector<QVThesaurusRecord>& outFileRecords);
    static NimbErr Read(const QByteArray& data, QVThesaurusObj& target,
                        std::vector<QVThesaurusRecord>& outFileRecords);
    // The same for a whole file, open for reading, of `size` bytes: its
    // records are read a few at a time (a large file by a few threads), so
    // the file is never held whole. Read errors count as damage (kErrCorrupt).
    // `outBreach` (when given) names the cap of QVThesaurusLimits a refused
    // file passed, and the entry that passed it.
    [[nodiscard]] static NimbErr ReadFile(int fd, uint64_t size, QVThesaurusObj& target,
                                          std::vector<QVThesaurusRecord>& outFileRecords,
                                          QVThesaurusLimits::Breach* outBreach = nullptr);
    // Whether the data starts with this program's thesaurus header.
    static bool HasHeader(std::span<const uint8_t> data);

private:
    struct ReadState {
        std::atomic<uint32_t> entries{0};  // shared by the threads reading one file
        // The first cap of QVThesaurusLimits an entry passed.
        std::mutex lock;
        QVThesaurusLimits::Breach breach;
        void Note(QVThesaurusLimits::Limit limit, const QString& where);
    };
    template <class Source>
    [[nodiscard]] static NimbErr ReadRecords(Source& source, QVThesaurusObj& target,
                                             std::vector<QVThesaurusRecord>& outFileRecords);
    [[nodiscard]] static NimbErr ReadHeader(QVByteReader& reader, uint32_t tag);
    // Reads the first record; whether it is this program's thesaurus header.
    static bool ReadLeadingHeader(QVByteReader& reader);
    [[nodiscard]] static NimbErr ReadEntry(std::span<const uint8_t> payload, QVThesaurusObj& entry,
                                           int depth, ReadState& state);
};
