#include "assets/QVCaptionSidecar.h"

#include "assets/QVSidecarRestorePoint.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "shell/QVAppGlobals.h"

namespace {

// The identity of what is under the path now; invalid when there is nothing.
QVFileIdentity IdentityOf(const NimbWString& path) {
    QVFileIdentity identity;
    if (path.isEmpty() || QVFileIdentity::FromPath(path, identity) != kNoErr) return {};
    return identity;
}

bool IsDone(NimbErr err) { return err == kNoErr || err == kErrSavedNotConfirmed; }

}  // namespace

const QVFileIdentity& QVCaptionSidecar::GetIdentity() const {
    static const QVFileIdentity kNone;
    return iIdentity ? *iIdentity : kNone;
}

void QVCaptionSidecar::SetIdentity(const QVFileIdentity& identity) {
    if (identity == QVFileIdentity())
        iIdentity.reset();
    else
        iIdentity = std::make_unique<QVFileIdentity>(identity);
}

void QVCaptionSidecar::NoteRead(const NimbFile* picture) {
    // Where the gallery's listing or the lookup just now found none, its
    // name is not asked again.
    bool found = false;
    const NimbWString path = GetSidecarPath(picture, found);
    SetIdentity(found ? IdentityOf(path) : QVFileIdentity());
}

NimbErr QVCaptionSidecar::CheckUnchanged(const NimbFile* picture) const {
    if (!GetIdentity().IsValid()) return kNoErr;
    return IdentityOf(GetSidecarPath(picture)).ChangedSince(GetIdentity()) ? kErrFileBusy : kNoErr;
}

void QVCaptionSidecar::NoteWritten(const NimbFile* picture) {
    SetIdentity(IdentityOf(GetSidecarPath(picture)));
}

QVXmpPtr QVCaptionSidecar::ReadForCaption(const NimbFile* picture,
                                          const std::function<bool(_Xmp*)>& splitFromPicture) {
    if (!QVAppGlobals::GetInstance()->GetReadXmpSidecar()) return nullptr;
    NoteRead(picture);
    // A sidecar the note found missing is not looked for twice more.
    iParseRefusal = 0;
    QVXmpPtr xmp;
    if (GetIdentity().IsValid()) {
        ForgetXmpParseRefusal();
        xmp = ReadSidecarXmp(picture);
        // The caption comes from the picture then, but no save may go on
        // while the sidecar beside it holds what could not be read.
        if (!xmp) iParseRefusal = LastXmpParseRefusal();
    }
    if (!xmp) return nullptr;
    iRead = true;
    // The pair stays a pair (the next save writes both), but its caption is
    // the picture's: the callers read the file's own packet next.
    iSplit = splitFromPicture(xmp.get());
    if (iSplit) iSplitXmp = std::move(xmp);
    return xmp;
}

void QVCaptionSidecar::NoteSplitValues(QVAnpaInfo* record) {
    QVXmpPtr sidecar = std::move(iSplitXmp);
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    if (!iSplit || !sidecar || !module || !record) return;
    // The pair is whole again after the next save.
    auto side = MakeNimb<QVAnpaInfo>();
    (void)side->Init();
    (void)module->ReadAnpaFromXmp(*side, sidecar.get());
    side->NoteValuesShown();
    record->TakeShownValues(*side);
}

NimbErr QVCaptionSidecar::CommitFirst(std::span<const uint8_t> packet, const NimbFile* picture,
                                      QVSidecarRestorePoint& point) {
    (void)point.Keep(picture);
    QVFileIdentity written;
    const NimbErr err = WriteXmpPacketFile(packet, picture, &written);
    if (!IsDone(err)) return err;
    // The version our rename left, not whatever the name shows by now.
    SetIdentity(written);
    point.MarkSidecarWritten();
    return err;
}

bool QVCaptionSidecar::AfterPicture(bool pictureDone, const NimbFile* picture,
                                    QVSidecarRestorePoint& point) {
    if (!point.IsSidecarWritten()) return true;
    if (pictureDone) {
        iSplit = false;
        return true;
    }
    if (point.Restore() != kNoErr) return false;
    // Our own rename: the sidecar is again the version the edits were read from.
    NoteWritten(picture);
    return true;
}
