#pragma once
// A stored description: per field an insert mode, a value kind, a text and an
// asset-information key, with the file that keeps it. Descriptions are
// shared: every user holds a reference (Retain) and gives it back (Release);
// the release that brings the count to 0 deletes the object. A description
// made on the stack or owned by a unique pointer is never counted.
//
// Fields are named by field id towards the entries and stored by the key
// (IPTC record, dataset) of that field.

#include <optional>
#include <vector>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbObject.h"

class QVClipboard : public NimbObject {
    NIMB_DECLARE_CLASS(QVClipboard)
public:
    static constexpr int32_t kKindAbsent = -1;
    static constexpr int32_t kModeReplace = 0;
    static constexpr int32_t kModeIfEmpty = 1;
    static constexpr int32_t kModeAdd = 3;

    struct Entry {
        int32_t record = -1;
        int32_t dataset = -1;
        int32_t insertMode = kModeIfEmpty;
        int32_t kind = kKindAbsent;
        NimbWString text;     // empty: none
        NimbString infoName;  // empty: none
        bool operator==(const Entry&) const = default;
    };

    // Everything the file holds. The temporary flag is not among it: only the
    // manager decides, for descriptions it made in this run.
    struct Contents {
        NimbWString description;
        bool standard = false;
        bool copyReset = false;
        bool multiEdit = false;
        bool last = false;
        std::vector<Entry> entries;
    };

    QVClipboard();
    ~QVClipboard() override;

    NimbErr Init() override;
    void FreeMembers() override;

    // ---- shared ownership ----
    void Retain() { ++iRefCount; }
    // Deletes the description when this was the last reference.
    void Release();
    int32_t GetRefCount() const { return iRefCount; }

    // ---- the file ----
    // Sets the path without reading it; the version held stays (a rename
    // moves the file, not its content).
    void SetFilePath(const NimbWString& path) { iPath = path; }
    const NimbWString& GetFilePath() const { return iPath; }
    NimbWString GetFileName() const;
    // Reads the file once (again when forced). kNoErr without a path or when
    // already loaded; a file that cannot be read or breaks the format leaves
    // the description as it was and answers the reason (kErrCorrupt ...). An
    // empty file is what an interrupted first save of an older version left:
    // it counts as missing (kErrFileNotFound).
    [[nodiscard]] NimbErr Load(bool force = false);
    // Writes the whole file (QVSafeRewrite::ReplaceWhole: a new file appears
    // whole or not at all); nothing without a path. A failure keeps the
    // unsaved mark. kErrFileBusy, with nothing written, when the file is no
    // longer the version this description holds (see below).
    [[nodiscard]] NimbErr Save();
    // The version of its file the description holds: what Load read or Save
    // wrote. A description made for a file that does not exist yet says so
    // (SetNewFile): its save then never replaces a file another writer made
    // meanwhile. Without either there is nothing to compare, and a save
    // replaces whatever is there.
    void SetNewFile() { iVersion = QVFileIdentity(); }
    // Whether the file under the path is still the version held.
    bool IsFileAsRead() const;
    // Takes the file under the path now as the version held (none there: a
    // new file), after a rename of the file or when the user chose to
    // replace another writer's version.
    void TakeFileAsRead();
    bool IsLoaded() const { return iLoaded; }
    // Changed since it was read or written last.
    bool IsDirty() const { return iDirty; }
    void SetDirty(bool dirty) { iDirty = dirty; }

    Contents GetContents() const;
    void SetContents(const Contents& contents);

    // ---- flags and text ----
    NimbWString GetDescription() const { return iDescription; }
    void SetDescription(const NimbWString& text);
    bool IsStandard() const { return iStandard; }
    void SetStandard(bool on) { SetFlag(iStandard, on); }
    bool GetCopyResetFlag() const { return iCopyReset; }
    void SetCopyResetFlag(bool on) { SetFlag(iCopyReset, on); }
    bool IsMultiEdit() const { return iMultiEdit; }
    void SetMultiEdit(bool on) { SetFlag(iMultiEdit, on); }
    bool IsLast() const { return iLast; }
    void SetLast(bool on) { SetFlag(iLast, on); }
    // The file is deleted when the description is freed (it is the
    // program's own, never the user's: not a case for the trash).
    bool IsTemporary() const { return iTemporary; }
    void SetTemporary(bool on) { iTemporary = on; }
    // Every field is replaced whatever its insert mode (the last description).
    bool IsReplaceAll() const { return iLast; }
    void SetReplaceAll(bool replace) { SetLast(replace); }

    // ---- entries ----
    const std::vector<Entry>& GetEntries() const { return iEntries; }
    void ClearEntries();
    // The entry with that key; false (out keeps its other fields) when none.
    bool FindEntry(int32_t record, int32_t dataset, Entry& inOut) const;
    // Replaces the entry with that key or appends it; -1 and no change when
    // a half of the key is -1.
    int32_t PutEntry(const Entry& entry);

    int32_t GetValueKind(int32_t fieldId) const;
    void SetValueKind(int32_t fieldId, int32_t kind);
    NimbWString GetText(int32_t fieldId) const;
    void SetText(int32_t fieldId, const NimbWString& text);
    NimbString GetInfoName(int32_t fieldId) const;
    void SetInfoName(int32_t fieldId, const NimbString& name);
    // 0 (replace) for the last description; 1 for a field without entry.
    int32_t GetInsertMode(int32_t fieldId) const;
    void SetInsertMode(int32_t fieldId, int32_t mode);
    void RemoveField(int32_t fieldId);

private:
    void SetFlag(bool& flag, bool on);
    void ResetToNew();
    Entry EntryFor(int32_t fieldId) const;

    NimbWString iPath;
    std::optional<QVFileIdentity> iVersion;  // an invalid identity: a new file
    NimbWString iDescription;
    std::vector<Entry> iEntries;
    bool iStandard = false;
    bool iCopyReset = false;
    bool iMultiEdit = false;
    bool iLast = false;
    bool iTemporary = false;
    bool iLoaded = false;
    bool iDirty = false;
    int32_t iRefCount = 0;
};
