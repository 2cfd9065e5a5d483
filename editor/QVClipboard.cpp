/*
 * Keeps one description in memory and ties it to the file it came from. Load parses the file
 * through QVClipboardFile into a Contents value and hands that to SetContents; Save goes the other
 * way and replaces the file as a whole. The field setters share one pattern: EntryFor gives a
 * copy, the setter changes it, and PutEntry stores it back and decides whether iDirty is set.
 * iVersion records which state of the file the memory stands for, and saving and the deletion of a
 * temporary file both depend on it. A path must be set first, since Load and Save do nothing
 * without one.
 */
#include "editor/QVClipboard.h"

#include <sys/stat.h>

#include <QFile>

#include "editor/QVClipboardFile.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEntryControl.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "shell/QVRecycleBin.h"

NIMB_DEFINE_CLASS(QVClipboard, NimbObject)

namespace {

constexpr const char* kTempBaseName = "QVTempDesc";
constexpr int32_t kCaptionField = 1;
constexpr int32_t kSupplementalCategoriesField = 17;
constexpr int32_t kKeywordsField = 19;

NimbErr WriteWhole(const NimbWString& path, const QByteArray& bytes, const QVFileIdentity* base,
                   QVFileIdentity& outWritten) {
    const NimbErr err = QVSafeRewrite::ReplaceWhole(
        path, {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
        kTempBaseName, "", base, &outWritten);
    // The file was replaced; only the folder's flush is unconfirmed.
    return err == kErrSavedNotConfirmed ? kNoErr : err;
}

}  // namespace

QVClipboard::QVClipboard() = default;
QVClipboard::~QVClipboard() = default;

NimbErr QVClipboard::Init() {
    const NimbErr err = NimbObject::Init();
    ResetToNew();
    return err;
}

// The path, iVersion and iLoaded stay as they are. iDirty ends up true, because PutEntry appends
// to a list that was just emptied.
void QVClipboard::ResetToNew() {
    iDescription.clear();
    iStandard = iCopyReset = iMultiEdit = iLast = iTemporary = false;
    iEntries.clear();
    // A new description adds to the fields most captions share.
    for (const int32_t field : {kCaptionField, kKeywordsField, kSupplementalCategoriesField}) {
        Entry entry = EntryFor(field);
        entry.insertMode = kModeAdd;
        (void)PutEntry(entry);
    }
}

void QVClipboard::FreeMembers() {
    if (QVClipboardMgr* manager = QVClipboardMgr::GetInstance()) manager->RemoveLoaded(this);
    // Only the version this description wrote: a file another writer put
    // under the name since is not ours to delete.
    if (iTemporary && !iPath.isEmpty() && IsFileAsRead())
        (void)QVFileLayer::Get().Unlink(NimbFileName::Encode(iPath).constData());
    iEntries.clear();
    iDescription.clear();
    NimbObject::FreeMembers();
}

void QVClipboard::Release() {
    // With two references the count goes to 1 and the object stays; the next call reaches 0 and
    // disposes of it. A count already at 0 is not lowered but still leads to Dispose, so an object
    // that was never retained must not be released.
    if (iRefCount > 0) --iRefCount;
    if (iRefCount == 0) Dispose();
}

// ---- the file -------------------------------------------------------------------------------

NimbWString QVClipboard::GetFileName() const {
    return iPath.isEmpty() ? NimbWString() : GetNameFromPath(iPath);
}

NimbErr QVClipboard::Load(bool force) {
    if (iPath.isEmpty() || (iLoaded && !force)) return kNoErr;
    // Only a regular file is opened: a pipe or device named like a
    // description would block the program or wake the device.
    int fd = -1;
    struct stat st {};
    NimbErr err = QVSafeOpen::ForReading(NimbFileName::Encode(iPath), fd, st);
    if (err != kNoErr) return err;
    // From here to Close, failures are kept in err instead of returned, so that the descriptor is
    // closed on every path.
    QByteArray bytes;
    if (st.st_size == 0) {
        err = kErrFileNotFound;
    } else if (st.st_size > QVClipboardFile::kMaxFileBytes) {
        // Judged before the buffer is sized, so an oversized file costs no memory.
        err = kErrTooLarge;
    } else {
        bytes.resize(qsizetype(st.st_size));
        err = ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0);
    }
    (void)QVFileLayer::Get().Close(fd);
    if (err != kNoErr) return err;
    // Parsed into a local value: a file that breaks off halfway leaves the members untouched.
    Contents contents;
    err = QVClipboardFile::Read(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 size_t(bytes.size())),
        contents);
    if (err != kNoErr) return err;
    SetContents(contents);
    // The identity comes from the stat taken at opening, not from a new look at the path, so a
    // file put there during the read counts as changed.
    iVersion = QVFileIdentity(st);
    iLoaded = true;
    // Must follow SetContents, which sets the dirty mark itself.
    iDirty = false;
    return kNoErr;
}

NimbErr QVClipboard::Save() {
    if (iPath.isEmpty()) return kNoErr;
    QVFileIdentity written;
    const NimbErr err = WriteWhole(iPath, QVClipboardFile::Write(GetContents()),
                                   iVersion ? &*iVersion : nullptr, written);
    if (err == kNoErr) {
        // Without the new identity, the next Save would compare with the replaced file and take
        // our own write for another writer's.
        iVersion = written;
        iDirty = false;
        iLoaded = true;
    }
    return err;
}

bool QVClipboard::IsFileAsRead() const {
    if (!iVersion || iPath.isEmpty()) return false;
    QVFileIdentity now;
    const NimbErr err = QVFileIdentity::FromPath(iPath, now);
    // An invalid identity stands for a file not made yet, so it matches only while nothing is
    // under the path; other errors count as a mismatch.
    if (!iVersion->IsValid()) return err == kErrFileNotFound;
    return err == kNoErr && !now.ChangedSince(*iVersion);
}

void QVClipboard::TakeFileAsRead() {
    QVFileIdentity now;
    iVersion = QVFileIdentity::FromPath(iPath, now) == kNoErr ? now : QVFileIdentity();
}

QVClipboard::Contents QVClipboard::GetContents() const {
    // Filled by position: the order must follow the members of Contents, and two swapped flags
    // would still compile.
    return Contents{iDescription, iStandard, iCopyReset, iMultiEdit, iLast, iEntries};
}

void QVClipboard::SetContents(const Contents& contents) {
    iDescription = contents.description;
    iStandard = contents.standard;
    iCopyReset = contents.copyReset;
    iMultiEdit = contents.multiEdit;
    iLast = contents.last;
    iEntries.clear();
    // Going through PutEntry drops entries with half a key and merges duplicates: the later one
    // wins but keeps the earlier one's place.
    for (const Entry& entry : contents.entries) (void)PutEntry(entry);
    iDirty = true;
}

// ---- flags and text -------------------------------------------------------------------------

void QVClipboard::SetFlag(bool& flag, bool on) {
    if (flag == on) return;
    flag = on;
    iDirty = true;
}

void QVClipboard::SetDescription(const NimbWString& text) {
    if (iDescription == text) return;
    iDescription = text;
    iDirty = true;
}

// ---- entries --------------------------------------------------------------------------------

void QVClipboard::ClearEntries() {
    if (!iEntries.empty()) iDirty = true;
    iEntries.clear();
}

bool QVClipboard::FindEntry(int32_t record, int32_t dataset, Entry& inOut) const {
    // The key is filled in even when nothing matches, which lets EntryFor return a new entry ready
    // for PutEntry.
    inOut.record = record;
    inOut.dataset = dataset;
    for (const Entry& entry : iEntries)
        if (entry.record == record && entry.dataset == dataset) {
            inOut = entry;
            return true;
        }
    return false;
}

int32_t QVClipboard::PutEntry(const Entry& entry) {
    if (entry.record == -1 || entry.dataset == -1) return -1;
    for (size_t i = 0; i < iEntries.size(); ++i)
        if (iEntries[i].record == entry.record && iEntries[i].dataset == entry.dataset) {
            // Compared before the assignment, so storing an equal entry does not call for a save.
            if (!(iEntries[i] == entry)) iDirty = true;
            iEntries[i] = entry;
            return int32_t(i);
        }
    iEntries.push_back(entry);
    iDirty = true;
    return int32_t(iEntries.size() - 1);
}

QVClipboard::Entry QVClipboard::EntryFor(int32_t fieldId) const {
    Entry entry;
    (void)FindEntry(QVEntryControl::RecordOfField(fieldId), QVEntryControl::DatasetOfField(fieldId),
                    entry);
    return entry;
}

int32_t QVClipboard::GetValueKind(int32_t fieldId) const { return EntryFor(fieldId).kind; }

void QVClipboard::SetValueKind(int32_t fieldId, int32_t kind) {
    Entry entry = EntryFor(fieldId);
    entry.kind = kind;
    (void)PutEntry(entry);
}

NimbWString QVClipboard::GetText(int32_t fieldId) const { return EntryFor(fieldId).text; }

void QVClipboard::SetText(int32_t fieldId, const NimbWString& text) {
    Entry entry = EntryFor(fieldId);
    entry.text = text;
    (void)PutEntry(entry);
}

NimbString QVClipboard::GetInfoName(int32_t fieldId) const { return EntryFor(fieldId).infoName; }

void QVClipboard::SetInfoName(int32_t fieldId, const NimbString& name) {
    Entry entry = EntryFor(fieldId);
    entry.infoName = name;
    (void)PutEntry(entry);
}

int32_t QVClipboard::GetInsertMode(int32_t fieldId) const {
    // The stored mode is only hidden: a field set to kModeAdd answers 0 while iLast is on and 3
    // again once it is off.
    if (iLast) return kModeReplace;
    return EntryFor(fieldId).insertMode;
}

void QVClipboard::SetInsertMode(int32_t fieldId, int32_t mode) {
    Entry entry = EntryFor(fieldId);
    entry.insertMode = mode;
    (void)PutEntry(entry);
}

void QVClipboard::RemoveField(int32_t fieldId) {
    const int32_t record = QVEntryControl::RecordOfField(fieldId);
    const int32_t dataset = QVEntryControl::DatasetOfField(fieldId);
    const auto removed = std::erase_if(iEntries, [record, dataset](const Entry& entry) {
        return entry.record == record && entry.dataset == dataset;
    });
    if (removed) iDirty = true;
}
