/*
 * Owns the entry models of one mask and runs loading, checking and writing over all of them. It
 * also keeps one undo history for the whole mask, to which the entries report through RecordUndo.
 * iUndoIndex splits that history: states below it are applied and can be undone, states from it on
 * can be redone. The history holds plain pointers to entries, so an entry has to be forgotten
 * before it goes away.
 */
#include "editor/QVEntryMask.h"

#include <algorithm>

#include "editor/QVEditorMgr.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"

QVEntryMask::QVEntryMask() = default;

QVEntryMask::~QVEntryMask() {
    // The entries' own clean-up calls back into ForgetEntry; no history is
    // worth keeping by then.
    iUndo.clear();
    iUndoIndex = 0;
    // With the link cut first, an entry's destructor finds no mask and does not call back while
    // the vector is being emptied.
    for (auto& entry : iEntries) entry->SetMask(nullptr);
    iEntries.clear();
}

QVEntryModel* QVEntryMask::AddEntry(std::unique_ptr<QVEntryModel> entry, QVEditorMgr* manager) {
    if (!entry) return nullptr;
    QVEntryModel* added = entry.get();
    // Mask and list come before the definition, because binding a definition may already look up a
    // neighbouring entry through the mask.
    added->SetMask(this);
    iEntries.push_back(std::move(entry));
    if (manager) added->SetDefinition(manager->GetOrCreateDefinition(added->GetFieldId()));
    return added;
}

void QVEntryMask::AddEntries(const std::vector<int32_t>& fieldIds, QVEditorMgr* manager) {
    for (int32_t id : fieldIds) (void)AddEntry(std::make_unique<QVEntryModel>(id), manager);
}

QVEntryModel* QVEntryMask::FindEntry(int32_t fieldId) const {
    for (const auto& entry : iEntries) {
        if (entry->GetFieldId() == fieldId) return entry.get();
    }
    return nullptr;
}

QVEntryModel* QVEntryMask::GetEntryAt(int32_t index) const {
    // The sign is tested before the cast, as a negative index would become a huge size_t.
    if (index < 0 || size_t(index) >= iEntries.size()) return nullptr;
    return iEntries[size_t(index)].get();
}

void QVEntryMask::LoadEntries(const QVAnpaInfo* iptc, const QVExifInfo* exif) {
    for (const auto& entry : iEntries) entry->LoadValue(iptc, exif);
    // The recorded states hold the former values, so the history ends with them and the mask
    // counts as unmodified.
    Clear();
}

bool QVEntryMask::CheckEntries(QStringList& outMessages) const {
    bool ok = true;
    for (const auto& entry : iEntries) {
        NimbWString message;
        // The loop goes on after a failure to collect the other messages; an entry that fails
        // without a message still makes the result false.
        if (entry->CheckValue(message)) continue;
        ok = false;
        if (!message.isEmpty()) outMessages.append(message);
    }
    return ok;
}

bool QVEntryMask::WriteEntries(QVAnpaInfo* iptc, QVExifInfo* exif, QStringList& outMessages,
                               bool onlyWhenEdited) {
    bool ok = true;
    for (const auto& entry : iEntries) {
        if (onlyWhenEdited && !entry->NeedsWrite(false)) continue;
        // The other half of an Exif date-time comes from its own entry when
        // the mask shows one, so neither half is invented.
        const int32_t pairedId = QVEntryValue::PairedExifField(entry->GetFieldId());
        const QVEntryModel* pairedEntry = pairedId ? FindEntry(pairedId) : nullptr;
        NimbWString pairedText;
        if (pairedEntry && !pairedEntry->IsHidden()) pairedText = pairedEntry->GetText();
        // A null pointer says the mask shows no other half; a pointer to an empty text says that
        // half is shown and empty.
        const NimbWString* paired = pairedEntry && !pairedEntry->IsHidden() ? &pairedText : nullptr;
        NimbWString message;
        if (entry->WriteIptcValue(iptc, exif, message, paired)) continue;
        ok = false;
        if (!message.isEmpty()) outMessages.append(message);
    }
    return ok;
}

void QVEntryMask::BeginGroup() {
    // Only the outermost Begin takes a new number. The first group gets 1, as 0 stands for no
    // group.
    if (iGroupDepth++ == 0) ++iLastGroup;
    // Typing before the group does not grow into it.
    iMergeOpen = false;
}

void QVEntryMask::EndGroup() {
    // The depth is unsigned, so an End without a Begin must stop here or the count would wrap
    // round.
    if (iGroupDepth == 0) return;
    if (--iGroupDepth == 0) iMergeOpen = false;
}

void QVEntryMask::RecordUndo(const UndoState& state) {
    if (!state.entry) return;
    iUndo.resize(iUndoIndex);  // a new change ends the redo branch
    if (iGroupDepth != 0) {
        iUndo.push_back(state);
        iUndo.back().group = iLastGroup;
        iUndoIndex = iUndo.size();
        return;
    }
    if (iMergeOpen && !iUndo.empty()) {
        UndoState& last = iUndo.back();
        // Typing "a", "b", "c" with the caret moving on by one each time leaves one state: its old
        // text and old selection are those before the "a", its new text the one after the "c".
        if (last.entry == state.entry && last.selEnd >= 0 && last.selEnd + 1 == state.selStart) {
            last.newString = state.newString;
            last.selStart = state.selStart;
            last.selEnd = state.selEnd;
            return;
        }
    }
    iUndo.push_back(state);
    iUndoIndex = iUndo.size();
    iMergeOpen = true;
}

bool QVEntryMask::Undo() {
    if (!CanUndo()) return false;
    iMergeOpen = false;
    const uint32_t group = iUndo[iUndoIndex - 1].group;
    // Last change first, so a field changed twice in a group ends as it began.
    do {
        // The index moves down first and then names the state to undo. ApplyUndoText records
        // nothing, so the reference stays valid and the redo states survive.
        const UndoState& state = iUndo[--iUndoIndex];
        state.entry->ApplyUndoText(state.oldString, state.undoSelStart, state.undoSelEnd);
    } while (group != 0 && iUndoIndex > 0 && iUndo[iUndoIndex - 1].group == group);
    iModified = true;
    return true;
}

bool QVEntryMask::Redo() {
    if (!CanRedo()) return false;
    iMergeOpen = false;
    const uint32_t group = iUndo[iUndoIndex].group;
    do {
        const UndoState& state = iUndo[iUndoIndex++];
        state.entry->ApplyUndoText(state.newString, state.selStart, state.selEnd);
    } while (group != 0 && iUndoIndex < iUndo.size() && iUndo[iUndoIndex].group == group);
    // Undo and redo both count as a modification, even when the text is back to what was loaded.
    iModified = true;
    return true;
}

void QVEntryMask::Clear() {
    iUndo.clear();
    iUndoIndex = 0;
    iMergeOpen = false;
    iModified = false;
}

void QVEntryMask::ForgetEntry(QVEntryModel* entry) {
    // Counted before the erase: with states A, B, A, B and an index of 3, forgetting A leaves B, B
    // and an index of 1, so the second B can still be redone.
    size_t before = 0;
    for (size_t i = 0; i < iUndoIndex && i < iUndo.size(); ++i) {
        if (iUndo[i].entry != entry) ++before;
    }
    iUndo.erase(std::remove_if(iUndo.begin(), iUndo.end(),
                               [entry](const UndoState& state) { return state.entry == entry; }),
                iUndo.end());
    iUndoIndex = before;
    iMergeOpen = false;
}
