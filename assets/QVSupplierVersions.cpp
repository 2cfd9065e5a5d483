#include "assets/QVSupplierVersions.h"

#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVWriteAccess.h"
#include "nimb/NimbFile.h"

QVSupplierVersions::QVSupplierVersions() = default;
QVSupplierVersions::~QVSupplierVersions() = default;

QVSupplierVersions::SinceRead QVSupplierVersions::Compare(const NimbFile* file,
                                                          const QVFileIdentity* now) const {
    if (iBaseFrom == BaseFrom::kNothing) return SinceRead::kNothingRead;
    // A record read without a known version may hold anything: it is never
    // proof of what the file holds.
    if (!iBase.IsValid() || !file) return SinceRead::kChanged;
    QVFileIdentity lookedUp;
    if (!now) {
        if (QVFileIdentity::FromPath(file->GetPath(), lookedUp) != kNoErr)
            return SinceRead::kChanged;
        now = &lookedUp;
    }
    if (!now->IsValid()) return SinceRead::kChanged;
    if (!now->ChangedSince(iBase)) return SinceRead::kAsRead;
    return now->OnlyChangeTimeMovedSince(iBase) ? SinceRead::kChangeTimeOnly : SinceRead::kChanged;
}

void QVSupplierVersions::SetBase(const QVFileIdentity& identity) {
    iBase = identity;
    iBaseFrom = BaseFrom::kRead;
}

void QVSupplierVersions::TakeAgreed(const QVFileIdentity& agreed) {
    SetBase(agreed);
    iBaseFrom = BaseFrom::kAgreed;
}

bool QVSupplierVersions::NoteRead(const NimbFile* file) {
    if (!file) return false;
    const QVFileIdentity now = IdentityOf(file->GetPath());
    const bool moved = iBase.IsValid() && now.ChangedSince(iBase);
    SetBase(now);
    Hold(iAtRead, now);
    return moved;
}

void QVSupplierVersions::NoteOwnWrite(const QVFileIdentity& written) {
    SetBase(written);
    // Invalid: an older version of ours is no longer the last either.
    Hold(iLastSaved, written);
}

bool QVSupplierVersions::IsLastSavedByProgram(const NimbFile* file) const {
    // A note reserved before a run of saves holds no version until a save of ours.
    if (!file || !iLastSaved || !iLastSaved->IsValid()) return false;
    return !IdentityOf(file->GetPath()).ChangedSince(*iLastSaved);
}

NimbErr QVSupplierVersions::CheckBase(const NimbFile* file, const QVAnpaInfo* record) {
    if (!file) return kNoErr;
    // One look at the file answers every question below.
    QVFileIdentity now;
    const NimbErr lookup = QVFileIdentity::FromPath(file->GetPath(), now);
    const SinceRead since = Compare(file, &now);
    if (since == SinceRead::kNothingRead || since == SinceRead::kAsRead) return kNoErr;
    // A name that leads nowhere is told as what it is, not as a change.
    if (lookup == kErrFileNotFound) return kErrFileNotFound;
    // Making a file read-only changes the status time the identity compares:
    // the user is told what stops the save, not that another program wrote.
    const NimbErr access = QVWriteAccess::CheckReplace(file->GetPath());
    if (access == kErrFileLocked || access == kErrNotOwner) return access;
    // Nor is a file made writable again another program's edit: when only
    // the change time moved, the caption is read again, and a writer that
    // changed it in place and put the modification time back is still caught.
    if (since == SinceRead::kChangeTimeOnly && ReadsAsShown(file, record)) {
        SetBase(now);
        return kNoErr;
    }
    return kErrFileBusy;
}

bool QVSupplierVersions::IsFileAsRead(const NimbFile* file, const QVAnpaInfo* record) {
    if (!file) return true;
    const auto readsAsBefore = [file, record] { return ReadsAsShown(file, record); };
    const QVFileIdentity now = IdentityOf(file->GetPath());
    switch (Compare(file, &now)) {
        case SinceRead::kAsRead:
            // The version the user agreed to write over holds what it holds:
            // read afresh, it tells.
            return !IsBaseOnlyAgreed() || readsAsBefore();
        case SinceRead::kChanged:
            return false;
        case SinceRead::kNothingRead:
            return readsAsBefore();
        case SinceRead::kChangeTimeOnly:
            // A chmod or a new link moves the change time alone: the file
            // read afresh answers.
            break;
    }
    if (!readsAsBefore()) return false;
    SetBase(now);
    return true;
}

bool QVSupplierVersions::ReadsAsShown(const NimbFile* file, const QVAnpaInfo* record) {
    if (!file || !record || !record->GetShownValues()) return false;
    const NimbPtr<QVHFSSupplier> fresh = QVSupplierCreator::DefaultSupplierForFile(file);
    QVAnpaInfo* now = fresh ? fresh->GetAnpaInfo() : nullptr;
    if (!now) return false;
    // Compared as a save compares: against the values the record showed.
    now->TakeShownValues(*record);
    return !now->HasChangedValues();
}

QVFileIdentity QVSupplierVersions::IdentityOf(const NimbWString& path) {
    QVFileIdentity identity;
    if (path.isEmpty() || QVFileIdentity::FromPath(path, identity) != kNoErr) return {};
    return identity;
}

const QVFileIdentity& QVSupplierVersions::OrNone(const std::unique_ptr<QVFileIdentity>& held) {
    static const QVFileIdentity kNone;
    return held ? *held : kNone;
}

void QVSupplierVersions::Hold(std::unique_ptr<QVFileIdentity>& slot,
                              const QVFileIdentity& identity) {
    if (identity == QVFileIdentity())
        slot.reset();
    else if (slot)
        // Over the one held: a new one made while a run of saves frees
        // around it would hold that memory's pages after the run.
        *slot = identity;
    else
        slot = std::make_unique<QVFileIdentity>(identity);
}
