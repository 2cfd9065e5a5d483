#pragma once
// The entries of one editor mask without their window: finding an entry by
// field id, loading an image's records into all of them, the check before
// saving, writing them back, the modified state and the undo history of
// typing. Each undo state belongs to the entry that made it.

#include <QStringList>
#include <memory>
#include <vector>

#include "nimb/NimbTypes.h"

class QVAnpaInfo;
class QVEditorMgr;
class QVEntryModel;
class QVExifInfo;

class QVEntryMask {
public:
    struct UndoState {
        QVEntryModel* entry = nullptr;
        NimbWString newString;
        NimbWString oldString;
        qsizetype selStart = -1, selEnd = -1;
        qsizetype undoSelStart = -1, undoSelEnd = -1;
        // States of one group are undone and redone together; 0 is none.
        uint32_t group = 0;
    };

    // Everything recorded between these is one undo step (a description
    // inserted into many fields). Groups do not nest: an inner Begin joins
    // the open group.
    void BeginGroup();
    void EndGroup();

    QVEntryMask();
    ~QVEntryMask();
    QVEntryMask(const QVEntryMask&) = delete;
    QVEntryMask& operator=(const QVEntryMask&) = delete;

    // Takes the entry; binds it to the manager's definition of its field
    // when a manager is given.
    QVEntryModel* AddEntry(std::unique_ptr<QVEntryModel> entry, QVEditorMgr* manager = nullptr);
    // Creates and adds one entry per field id.
    void AddEntries(const std::vector<int32_t>& fieldIds, QVEditorMgr* manager);
    // The first entry of that field id; null when the mask has none.
    QVEntryModel* FindEntry(int32_t fieldId) const;
    int32_t GetEntryCount() const { return int32_t(iEntries.size()); }
    QVEntryModel* GetEntryAt(int32_t index) const;

    void LoadEntries(const QVAnpaInfo* iptc, const QVExifInfo* exif);
    // Every entry's check; the messages of those that fail.
    bool CheckEntries(QStringList& outMessages) const;
    // Writes every entry that can be written; answers false with messages
    // when one could not be.
    bool WriteEntries(QVAnpaInfo* iptc, QVExifInfo* exif, QStringList& outMessages,
                      bool onlyWhenEdited = true);

    bool IsModified() const { return iModified; }
    void SetModified(bool modified) { iModified = modified; }

    // Typing right behind the previous change of the same entry continues
    // the last state instead of adding one.
    void RecordUndo(const UndoState& state);
    bool CanUndo() const { return iUndoIndex > 0; }
    bool CanRedo() const { return iUndoIndex < iUndo.size(); }
    bool Undo();
    bool Redo();
    size_t GetUndoCount() const { return iUndo.size(); }
    // The entry is going away: its states go with it.
    void ForgetEntry(QVEntryModel* entry);
    // No history and nothing modified, as a new mask: the entries go on to
    // another picture.
    void Clear();

private:
    std::vector<std::unique_ptr<QVEntryModel>> iEntries;
    bool iModified = false;
    std::vector<UndoState> iUndo;
    size_t iUndoIndex = 0;
    // Whether the last state may still grow (no undo or redo since).
    bool iMergeOpen = false;
    // While groups are open, iLastGroup is the open one.
    uint32_t iGroupDepth = 0;
    uint32_t iLastGroup = 0;
};
