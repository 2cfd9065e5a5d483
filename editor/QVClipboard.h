#pragma once
// A stored description: per field an insert mode, a value kind, a text and an
// asset-information key, with the file that keeps it. Descriptions are
// shared: every user holds a reference (Retain) and gives it back (Release);
// the release that brings the count to 0 deletes the object. A description
// made on the stack or owned by a unique pointer is never counted.
//
// Fields are named by field id towards the entries and stored by the key
// (IPTC record, dataset) of that field.

#include <vector>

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
    // Sets the path without reading it.
    void SetFilePath(const NimbWString& path) { iPath = path; }
    const NimbWString& GetFilePath() const { return iPath; }
    NimbWString GetFileName() const;
    // Reads the file once (again when forced). kNoErr without a path or when
    // already loaded; a file that cannot be read or breaks the format leaves
    // the description as it was and answers the reason (kErrCorrupt ...).
    [[nodiscard]] NimbErr Load(bool force = false);
    // Writes the file through a temporary file and a rename; nothing without
    // a path. A failure keeps the unsaved mark.
    [[nodiscard]] NimbErr Save();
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
    // The file goes to the trash when the description is freed.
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
