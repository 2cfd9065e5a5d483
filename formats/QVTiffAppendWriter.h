#pragma once
// Saves a classic TIFF structure (TIFF, CR2, NEF, DNG) without copying the file:
// the new directories and values are appended past its end and made live by
// one write of the header's first-directory offset. The writer works on ONE
// descriptor that the caller opened read-write and locked; the structure the
// edits apply to is parsed from that same descriptor, so nothing another
// program puts under the name in between is mixed in.
//   Begin        checks that the descriptor is a regular file, parses the
//                header through it and walks the layout. A BigTIFF, a file whose
//                strips, tiles or values run past its end, or one that 32-bit
//                offsets cannot reach is refused: the code, and GetProblem says why.
//   (edits)      the caller changes GetHeader() (IPTC 33723, XMP 700, resource
//                block 34377, the Exif model). Whatever that writes goes to
//                memory behind the file's end; the file is not touched.
//   ChooseRoute  which save fits: kAppend; kCopy for a file with more than one
//                name (the other names keep the old version); kCompact when
//                earlier saves of ours left more than max(1 MiB, 1 %) of dead
//                bytes; kRewrite for a plain TIFF whose whole rewrite the user
//                asked for. Dead bytes count as ours only behind the last pinned
//                byte and, in a plain TIFF (whose old places our saves zero),
//                behind the last unused byte that is not zero: what another
//                program left unused keeps its place with everything before it.
//                A file that may name bytes no walk here sees (the raw-camera
//                marker at byte 64, a LONG or IFD value of an unknown tag,
//                directory records laid over each other) is
//                never compacted or rewritten and its old places are never zeroed.
//   CommitAppend lays out every changed directory and its parents up to IFD0
//                into the places earlier saves of ours left unused where they
//                fit (a raw file keeps the slack at its end), else behind the end (each value and
//                record on an even offset; maker notes, DNG private data, image data, SubIFDs and
//                every value of an entry left alone keep their offsets), then:
//                  1 appends those bytes at the file's end as it is then,
//                    noting where they land (anywhere but at the old length
//                    the answer is kErrFileBusy; a file that takes no
//                    appending descriptor is written at the old length only
//                    while it still ends there), fills the places taken and
//                    flushes the file; in a batch, a full disk is met once
//                    more after QVSaveBatch::MakeRoom;
//                    checks that the descriptor's file is still the one
//                    begun on, holds its old header and exactly the old length
//                    plus ours, our bytes read back where they were laid out,
//                    every range the plan read holds what it held then (our
//                    patches left out; the same is checked before anything is
//                    written), and that the name (SetPath) still leads to
//                    it: else kErrFileBusy,
//                  2 writes bytes 4-7 of the header (one aligned write) and
//                    flushes again: from here on the file is the new version,
//                    unless the check of step 1, made again (the name too),
//                    finds another writer's change: then the answer is
//                    kErrFileBusy,
//                  3 zeroes the old places of replaced values that nothing uses
//                    any more (in a raw file only behind its last pinned byte,
//                    in a file with foreign data nowhere), and flushes; a
//                    file that then no longer holds our header and bytes
//                    under its name answers kErrFileBusy too (a writer in
//                    the microseconds before the zeros is not seen sooner).
//                A refused or failed save undoes only what it can prove its
//                own, each step on its own proof: the old pointer goes back
//                while the header is exactly our switched one and our bytes
//                still lie behind it (or the directory it names is gone, so
//                that it names another program's bytes); the places taken
//                get back what they held only while the file is the old
//                structure with exactly our bytes added; our tail is cut
//                back to where it landed, only where it ends the file from
//                there as written and nothing of ours points at it.
//                Anything else stays as it is: our unreferenced bytes are
//                dead bytes, another program's are never cut.
//                Until step 2 the file reads exactly as before over its old
//                length (the places taken were unused) and nothing in it
//                points past that length, so even a failed truncation leaves
//                the old version readable (the error of the save is reported).
//   CommitThroughCopy  writes the same result (or, compacting, the file up to
//                where our own leftovers begin and a fresh layout of what earlier
//                saves appended behind it; rewriting, a whole new structure) into a temporary file
//                beside the path and renames it over (QVSafeRewrite). The caller
//                compares the name's identity with the descriptor's before this.
// One writer serves one save. The descriptor stays the caller's.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "formats/QVTiffLayout.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbObject.h"

class QVTiffAppendStream;
class QVTiffHeader;
class QVTiffStream;

class QVTiffAppendWriter {
public:
    enum class Route { kAppend, kCopy, kCompact, kRewrite };

    QVTiffAppendWriter();
    ~QVTiffAppendWriter();
    QVTiffAppendWriter(const QVTiffAppendWriter&) = delete;
    QVTiffAppendWriter& operator=(const QVTiffAppendWriter&) = delete;

    // kErrParam for a descriptor that is not a regular file; kErrUnsupported,
    // kErrCorrupt or kErrTooLarge for a refused layout (see GetProblem); read errors.
    [[nodiscard]] NimbErr Begin(int fd);
    // The name the descriptor was opened by: the append checks again, before
    // and after its switch, that the name still leads to the file written.
    void SetPath(const NimbWString& path) { iPath = path; }
    QVTiffLayout::Problem GetProblem() const { return iProblem; }
    const char* GetProblemText() const { return QVTiffLayout::ProblemText(iProblem); }

    // The structure the edits go into (owned by the writer; valid after Begin).
    QVTiffHeader& GetHeader() const { return *iHeader; }
    // Raw camera files keep the places of replaced values as they were up to
    // their last pinned byte.
    void SetRawFile(bool raw);
    // Neither a raw camera file nor a DNG: old places are zeroed, a compacting
    // copy may move image data.
    bool IsPlainTiff() const;

    uint64_t GetOriginalLength() const { return iLength; }
    nlink_t GetLinkCount() const { return iLinks; }
    // Bytes of the file as it was at Begin that the live structure no longer uses.
    uint64_t GetDeadBytes() const;
    // Those of them that a compacting copy drops (a raw file keeps its prefix).
    uint64_t GetDroppableDeadBytes() const;
    bool NeedsCompaction() const;
    static uint64_t CompactionThreshold(uint64_t length);
    // Raw readers read text values into fixed buffers (dcraw takes 512 bytes
    // of ImageDescription whatever its count) and give up on a file that ends
    // inside one: what a save appends to a file that is not plain TIFF ends
    // with this many zero bytes, so every new value has the file behind it.
    static constexpr size_t kRawReaderSlack = 512;
    Route ChooseRoute(bool wholeRewriteAsked) const;

    [[nodiscard]] NimbErr CommitAppend();
    // kCopy, kCompact or kRewrite (a kRewrite of a file that is not plain
    // TIFF compacts; a file with foreign data is only copied).
    [[nodiscard]] NimbErr CommitThroughCopy(const NimbWString& path, Route route);
    // The version CommitThroughCopy's rename left under the name, as its
    // rewrite took it from the written file; none before that rename.
    const std::optional<QVFileIdentity>& GetCopyVersion() const { return iCopyVersion; }
    // A failure after the switch of CommitAppend (zeroing old places): the
    // file is the new version, but old values may still be readable in it.
    NimbErr GetCleanupError() const { return iCleanupErr; }
    // kNoErr, or why undoing a failed or refused append failed as well.
    NimbErr GetRollbackError() const { return iRollbackErr; }

private:
    [[nodiscard]] NimbErr LayOut();
    // Undoes what it can prove ours (see CommitAppend); answers `cause`.
    [[nodiscard]] NimbErr Rollback(NimbErr cause);
    // Writes the tail behind the file's end; iTailWritten counts what went,
    // iTailAt notes where it landed.
    [[nodiscard]] NimbErr AppendTail();
    // Writes the tail from byte `from` on (what went before landed at
    // iTailAt); kErrFileBusy where it cannot follow that.
    [[nodiscard]] NimbErr AppendTailFrom(uint64_t from);
    // The old header with the new first-directory offset.
    std::array<uint8_t, 8> SwitchedHead() const;
    bool ReadHead(std::array<uint8_t, 8>& outHead) const;
    uint64_t CurrentSize() const;
    // The file holds `bytes` at `at`.
    bool ReadsBack(uint64_t at, std::span<const uint8_t> bytes) const;
    // No name set, or the name still leads to the file begun on.
    bool NameLeadsHere() const;
    // Before anything is written: the file begun on, its old length and
    // header, and every range the plan read as it was.
    bool ReadsUnchanged() const;
    // After a flush: the file begun on under its name, `expectedHead`,
    // exactly the old length plus our tail, the tail where it was laid out,
    // and every range the plan read as it was (our own bytes left out).
    bool StillOurs(const std::array<uint8_t, 8>& expectedHead) const;
    // After the zeros: the name, `switched` and our tail, nothing behind it.
    bool StillHolds(const std::array<uint8_t, 8>& switched) const;
    // The record of the new first directory reads back as laid out.
    bool FirstDirectoryStands() const;
    // `outWrote` tells whether any byte was zeroed.
    [[nodiscard]] NimbErr ZeroOldPlaces(bool& outWrote);
    // Where old places start to be zeroed (the file's length: nowhere).
    uint64_t ZeroedFrom() const;
    [[nodiscard]] NimbErr PlanFreePlaces();
    [[nodiscard]] NimbErr FindOwnDeadBytes();
    [[nodiscard]] NimbErr ScrubOwnStale();
    [[nodiscard]] NimbErr WriteCompacted(QVTiffStream& out, uint64_t& outKept);
    [[nodiscard]] NimbErr Relay(QVTiffAppendStream& target, uint64_t keep, uint32_t offset,
                                int depth, uint32_t& outOffset);
    [[nodiscard]] NimbErr CheckEntriesKept();

    int iFd = -1;
    NimbWString iPath;
    QVFileIdentity iBegun;
    std::array<uint8_t, 8> iHead{};
    uint64_t iLength = 0;
    nlink_t iLinks = 1;
    uint32_t iOldIfd0 = 0;
    std::unique_ptr<QVTiffAppendStream> iStream;
    NimbPtr<QVTiffHeader> iHeader;
    QVTiffLayout iLayout;     // the file as it was at Begin
    QVTiffLayout iNewLayout;  // the structure once laid out
    // The file may name bytes no walk here sees (the raw-camera marker,
    // unknown pointer tags): nothing of it moves or is zeroed.
    bool iForeign = false;
    // Where the bytes our own earlier saves left unused begin: everything
    // before stays byte for byte in a compacted copy.
    uint64_t iOwnStart = 0;
    uint64_t iOwnDead = 0;
    // Those bytes, which new values and records may take.
    std::vector<QVTiffLayout::Range> iOwnPlaces;
    // How much of the tail reached the file, and where its first byte landed
    // (the old length unless another program's shorter or longer file was
    // there first).
    uint64_t iTailWritten = 0;
    uint64_t iTailAt = 0;
    bool iLaidOut = false;
    bool iDone = false;
    QVTiffLayout::Problem iProblem = QVTiffLayout::Problem::kNone;
    NimbErr iCleanupErr = kNoErr;
    NimbErr iRollbackErr = kNoErr;
    std::optional<QVFileIdentity> iCopyVersion;
};
