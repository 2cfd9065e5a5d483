#pragma once
// One TIFF image file directory and, through `next`, the rest of its chain.
// The list owns its entries; the directory owns its next directory. The stream
// is not owned (the header owns it).

#include "formats/QVTiffEntry.h"
#include "formats/QVTiffScanBudget.h"
#include "nimb/NimbList.h"

class QVTiffStream;

class QVTiffDirectory : public NimbList {
    NIMB_DECLARE_CLASS(QVTiffDirectory)
public:
    QVTiffDirectory();
    ~QVTiffDirectory() override;

    void FreeMembers() override;

    // Most directories one chain may hold, and how deep directories pointing at
    // directories are followed: damaged files must not loop or recurse forever.
    static constexpr int kMaxChainLength = 256;
    static constexpr int kMaxSubDirectoryDepth = 8;

    // Resets the fields; with a stream, reads the chain at `offset`.
    void InitWithStream(QVTiffStream* stream, bool bigEndian, uint64_t offset = 0);
    // Reads the directory at `offset` and the chain behind it, as far as it
    // goes. The budget is shared by every chain of one walk, so that no
    // directory is read twice and none laid over another is read at all.
    // False (and the directory left empty) when the first record is not read.
    bool Read(QVTiffStream& stream, uint64_t offset, QVTiffScanBudget& budget);

    // What a walk of a chain meets, in file order (see Walk).
    class ChainVisitor {
    public:
        // A record the budget let through, at `position` with `count`
        // entries; answers the directory its entries are read for (their
        // byte order is that directory's).
        virtual QVTiffDirectory& OnRecord(uint64_t position, uint16_t count) = 0;
        // An entry Read keeps. The visitor may take it; one it leaves is read
        // over for the next record.
        virtual void OnEntry(NimbPtr<QVTiffEntry>& entry) = 0;

    protected:
        ~ChainVisitor() = default;
    };
    // The walk Read makes, under the same budget and caps, handing what it
    // meets to `visitor` instead of building directories: a walker that
    // needs only where things lie holds no entry of its own. False when the
    // first record is not read.
    static bool Walk(QVTiffStream& stream, uint64_t offset, bool bigEndian,
                     QVTiffScanBudget& budget, ChainVisitor& visitor);

    QVTiffStream* GetStream() const { return iStream; }
    // The stream of this directory and the rest of the chain.
    void SetStream(QVTiffStream* stream);
    uint32_t GetPosition() const { return iPosition; }
    // The next Flush places the record anew at the end of the stream (a
    // compacting copy lays out again what earlier saves appended).
    void ForgetPosition() {
        iPosition = 0;
        iReadCount = 0;
        iModified = true;
    }
    bool IsBigEndian() const { return iBigEndian; }
    void SetBigEndian(bool bigEndian) { iBigEndian = bigEndian; }
    uint32_t GetSize() const { return uint32_t(GetCount()) * 12 + 6; }
    int32_t GetReadCount() const { return iReadCount; }
    bool IsModified() const { return iModified; }
    void SetModified(bool modified) { iModified = modified; }
    // The flag on this directory, its entries and the rest of the chain.
    void SetModifiedAll(bool modified);
    uint32_t GetNextOffset() const { return iNextOffset; }
    void SetNextOffset(uint32_t offset);
    QVTiffDirectory* GetNext() const { return iNext; }
    // Takes ownership of `next` (deleting the previous next directory).
    void SetNext(QVTiffDirectory* next);
    // Gives up the next directory without deleting it.
    QVTiffDirectory* DetachNext();

    // Every item is an entry (the rest of the class takes them as such), so
    // no checked cast on a call made for every entry read.
    QVTiffEntry* GetEntry(int32_t index) const { return static_cast<QVTiffEntry*>(GetItem(index)); }
    QVTiffEntry* FindEntry(uint16_t tag) const;
    const std::vector<uint8_t>* GetEntryData(uint16_t tag) const;
    QVTiffEntry* FindExifPointer() const { return FindEntry(QVTiffTag::kExifIfd); }
    // The first value of the tag as a number; false when absent or not a number.
    bool GetEntryNumber(uint16_t tag, uint32_t& outValue, QVTiffEntry** outEntry = nullptr) const;
    // The entry, or a new LONG entry put in tag order (directory marked modified).
    QVTiffEntry* GetOrCreateEntry(uint16_t tag);
    // Stores a number (LONG when the entry is new); an equal value changes nothing.
    void SetEntryNumber(uint16_t tag, uint32_t value);
    QVTiffEntry* GetOrCreateExifPointer() { return GetOrCreateEntry(QVTiffTag::kExifIfd); }
    void SetExifPointer(uint32_t value) { SetEntryNumber(QVTiffTag::kExifIfd, value); }
    QVTiffEntry* GetOrCreateGpsPointer() { return GetOrCreateEntry(QVTiffTag::kGpsIfd); }
    void SetGpsPointer(uint32_t value) { SetEntryNumber(QVTiffTag::kGpsIfd, value); }
    QVTiffEntry* GetOrCreateInteropPointer() { return GetOrCreateEntry(QVTiffTag::kInteropIfd); }
    void SetInteropPointer(uint32_t value) { SetEntryNumber(QVTiffTag::kInteropIfd, value); }
    // Takes the entry out and deletes it; its old value is zeroed once the update
    // is live. True (whether or not the tag was there).
    bool RemoveEntry(uint16_t tag);
    // An existing entry of the tag takes the given entry's type and value; else a
    // clone joins the directory in tag order. The directory is marked modified.
    QVTiffEntry* AddOrReplaceEntry(const QVTiffEntry& entry);
    // Takes ownership of a new entry, put in tag order.
    void InsertEntry(QVTiffEntry* entry);
    // Removes 34665 from this directory and every later one of the chain.
    void RemoveExifPointers();

    // Full write of the chain at the end of `out` (see QVTiffHeader::Write):
    // records, out-of-line values, the directories that pointer tags name
    // (Exif, GPS, Interoperability, SubIFDs, read from this directory's stream)
    // and the image data (strips, tiles, a JPEG thumbnail). The budget has
    // entered the directories already read from the source (IFD0's chain), so a
    // pointer back into them is dropped rather than followed; kErrTooComplex
    // when what the pointers name passes its caps (nothing is written then).
    [[nodiscard]] NimbErr Write(QVTiffStream& out, QVTiffScanBudget& budget);
    // The directory written in place of the one 34665 names (not owned).
    void SetAttachedExifDirectory(QVTiffDirectory* exif) { iAttachedExif = exif; }
    // Writes count, records and next offset at `position`.
    [[nodiscard]] NimbErr WriteRecord(QVTiffStream& out);
    // In-place update: the rest of the chain first, then changed values, then
    // this record (moved to the end of the stream when it grew).
    [[nodiscard]] NimbErr Flush();

    // Sorts the entries by tag (every directory is written that way).
    void SortEntries();

    // Debugging.
    void Dump(NimbString& out) const;

private:
    [[nodiscard]] NimbErr WriteEntryData(QVTiffStream& out);
    [[nodiscard]] NimbErr WriteImageData(QVTiffStream& out);
    [[nodiscard]] NimbErr DoWriteImageData(QVTiffStream& out, QVTiffEntry& counts,
                                           QVTiffEntry& offsets);
    [[nodiscard]] NimbErr WriteSubDirectories(QVTiffStream& out);
    // Reads what the full write carries and checks it before anything is written.
    [[nodiscard]] NimbErr PrepareFullWrite(QVTiffScanBudget& budget, int depth);
    [[nodiscard]] NimbErr WriteChain(QVTiffStream& out);
    [[nodiscard]] NimbErr FlushOne();
    void FreeCarried();
    [[nodiscard]] NimbErr WriteValueAt(QVTiffStream& out, QVTiffEntry& entry);

    uint32_t iPosition = 0;
    uint32_t iNextOffset = 0;
    QVTiffDirectory* iNext = nullptr;
    QVTiffStream* iStream = nullptr;
    bool iBigEndian = false;
    bool iModified = false;
    int32_t iReadCount = 0;
    QVTiffDirectory* iAttachedExif = nullptr;
    // Directories the pointer entries name, read for a full write; by entry,
    // as a directory may hold a tag twice.
    std::vector<std::pair<QVTiffEntry*, std::vector<NimbPtr<QVTiffDirectory>>>> iCarried;
};
