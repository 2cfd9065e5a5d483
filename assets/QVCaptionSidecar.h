#pragma once
// The XMP sidecar beside one picture, as the picture's supplier knows it:
// whether the caption was read from it, the version read (the base of the
// next save, as the file's own version is), a packet there that the toolkit
// could not parse, and whether it is split from the picture (its digest
// names another IIM than the picture holds: a save wrote only one of the
// pair, or the picture was changed since). A save of the pair commits the
// sidecar first (CommitFirst) and puts it back when the picture then fails
// (AfterPicture).
//
// Held by value in every supplier, which a gallery keeps for every picture:
// most pictures have no sidecar, so its version is held apart.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "assets/QVXmpBridge.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class NimbFile;
class QVAnpaInfo;
class QVSidecarRestorePoint;

class QVCaptionSidecar {
public:
    bool IsRead() const { return iRead; }
    // The toolkit's error number for a sidecar found beside the picture that
    // it could not parse, else 0.
    int32_t GetParseRefusal() const { return iParseRefusal; }

    // The version the caption was read from (invalid without one).
    const QVFileIdentity& GetIdentity() const;
    void SetIdentity(const QVFileIdentity& identity);
    void ForgetIdentity() { iIdentity.reset(); }
    // Notes the version under the sidecar's name now (none where the
    // gallery's listing rules a sidecar out).
    void NoteRead(const NimbFile* picture);
    // kErrFileBusy when the sidecar is no longer the version read; kNoErr
    // without a version.
    [[nodiscard]] NimbErr CheckUnchanged(const NimbFile* picture) const;
    // After our sidecar's restore point was put back: its version then is
    // the base again.
    void NoteWritten(const NimbFile* picture);

    // Where the settings read sidecars: notes the version and reads the
    // packet. Answers the packet the caption is read from (owned by the
    // caller); null without one, or when `splitFromPicture` finds it split
    // from the picture, whose own caption is then the one to show.
    QVXmpPtr ReadForCaption(const NimbFile* picture,
                            const std::function<bool(_Xmp*)>& splitFromPicture);
    // After a read of a split pair: the sidecar's values become the ones
    // `record` (may be null) compares with, so that every value the picture
    // gives otherwise is a change the next save writes into the sidecar.
    void NoteSplitValues(QVAnpaInfo* record);

    // The first commit of a pair: the sidecar takes the packet, its old
    // version kept in `point`. kNoErr or kErrSavedNotConfirmed once written
    // (the new version is then the base); else the write's error, the
    // sidecar as it was.
    [[nodiscard]] NimbErr CommitFirst(std::span<const uint8_t> packet, const NimbFile* picture,
                                      QVSidecarRestorePoint& point);
    // After the picture's commit (`pictureDone`): a failed one puts the old
    // sidecar back. False when even that failed, and the sidecar holds what
    // the picture lacks.
    bool AfterPicture(bool pictureDone, const NimbFile* picture, QVSidecarRestorePoint& point);

private:
    bool iRead = false;
    int32_t iParseRefusal = 0;
    // The sidecar read is out of step with the picture: the caption came from
    // the picture, and the next save writes both from it.
    bool iSplit = false;
    QVXmpPtr iSplitXmp;  // the split sidecar's packet, until the read is noted
    std::unique_ptr<QVFileIdentity> iIdentity;
};
