#include "assets/QVToolkitCaptionSave.h"

#include <string>

#include "assets/QVContainerExifCaption.h"
#include "assets/QVFirstError.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVSavePlan.h"
#include "assets/QVSaveReason.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVExifInfo.h"
#include "formats/QVSaveRequest.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbFile.h"
#include "shell/QVSaveOptionsPrefs2.h"

namespace {

// The toolkit did not understand the file's structure (its own retry
// numbers included, when a retry did not help).
bool IsFormatError(NimbErr err) {
    return IsXmpFormatError(err) || err == ToNimbErr(QVHFSSupplier::kXmpErrRetryAfterIptc) ||
           err == ToNimbErr(QVHFSSupplier::kXmpErrRetryAfterExif);
}

}  // namespace

QVToolkitCaptionSave::QVToolkitCaptionSave(QVHFSSupplier& supplier, const QVSavePlan& plan)
    : iSupplier(supplier), iPlan(plan) {}

NimbErr QVToolkitCaptionSave::Run(bool& sidecarWritten) {
    const QVSaveRequest& request = iPlan.GetRequest();
    QVFirstError result;
    // No road removes the Exif record of these files: under the mode that
    // removes Exif the tags they have follow the caption, as a TIFF's do.
    iSupplier.iSaveExifCaption =
        request.exifAction == kSaveActionRemove ? iPlan.GetTiffCaption() : iPlan.GetExifCaption();
    if (request.xmpAction == kSaveActionWrite)
        result.Keep(SaveXmp(sidecarWritten));
    else if (request.iptcAction == kSaveActionWrite)
        // Without the XMP module IPTC is written on its own; the file's XMP
        // stays as it is.
        result.Keep(iSupplier.WriteIptc());
    // The generic file's Exif is the toolkit's to carry; a format supplier
    // writes its own (SaveExif).
    if (request.exifAction != kSaveActionKeep) result.Keep(iSupplier.SaveExif());
    return result.Get();
}

NimbErr QVToolkitCaptionSave::SaveXmp(bool& sidecarWritten) {
    QVHFSSupplier& s = iSupplier;
    const int32_t saveType = iPlan.GetSaveType();
    QVFirstError result;
    QVXmpForSave xmp;
    if (NimbErr err = s.BuildXmpForSave([&s](XmpLanguages&) { return s.ReadCurrentXmp(); }, xmp);
        err != kNoErr)
        return err;

    // A file that takes no native IPTC gets none (writing it would still
    // mark the record as this program's).
    if (saveType == QVSaveOptionsPrefs2::kSaveAlsoIptc &&
        iPlan.GetIptcSaveType() == QVSaveOptionsPrefs2::kSaveIptcAll && s.CanWriteIptc())
        result.Keep(s.WriteIptc());

    if (xmp.changed) {
        const bool ownSidecar = IsOwnSidecar(s.iFile);
        QVSidecarRestorePoint point;
        if (s.iSidecar.IsRead()) {
            NimbErr sidecar = s.CheckSidecarIdentity();
            if (sidecar == kNoErr) {
                const QByteArray text = SerializeXmp(s.iXmp.get());
                QVFileIdentity written;
                sidecar =
                    ownSidecar
                        ? s.NoteSidecarWritten(WriteSidecarXmp(s.iXmp.get(), s.iFile, &written),
                                               written)
                        : s.CommitSidecarFirst({reinterpret_cast<const uint8_t*>(text.constData()),
                                                size_t(text.size())},
                                               point);
            }
            result.Keep(sidecar);
            // An XMP file written as its own sidecar is the file written, at
            // the version the sidecar's note took.
            if (ownSidecar && sidecar == kNoErr)
                (void)s.NoteWritten(kNoErr, s.GetSidecarIdentity());
            sidecarWritten = !ownSidecar && point.IsSidecarWritten();
        }
        // The picture is written only once its sidecar holds the packet; a
        // file that cannot hold one (a sound beside its sidecar) is not.
        if (NimbWString kind; !ownSidecar && result.Get() == kNoErr)
            result.Keep(
                s.AfterPictureCommit(s.HoldsNoCaption(kind) ? kNoErr : WriteWithRetries(), point));
    }
    // IPTC goes only once the caption is safe in XMP; else the file would
    // keep no caption at all.
    if (saveType == QVSaveOptionsPrefs2::kSaveDeleteIptc && result.Get() == kNoErr)
        result.Keep(s.DeleteIptc());
    return result.Get();
}

NimbErr QVToolkitCaptionSave::WriteWithRetries() {
    QVHFSSupplier& s = iSupplier;
    const NimbErr err = TryWrites();
    if (err == kNoErr) return err;
    if (LastXmpError() != int32_t(err)) {
        // The writers below may have said why already (a damaged legacy chunk).
        if (s.iOutcome.reason.isEmpty())
            s.iOutcome.reason = QVSaveReason::OwnCheck(err, s.GetCachedXmpFileFormat(), s.iFile);
        return err;
    }
    // A number of the toolkit's own means nothing to the user: the save
    // answers with the program's code and says in words what went wrong.
    const bool format = IsFormatError(err);
    // A file that is no picture failed to take its packet: what it is says why.
    if (NimbWString kind; !IsXmpPictureFormat(s.GetCachedXmpFileFormat())) {
        bool noPicture = false;
        (void)s.HoldsNoCaption(kind, &noPicture);
        if (noPicture) {
            s.iOutcome.reason = QVSaveReason::KindHoldsNoCaption(kind);
            return kErrNotJPEG;
        }
    }
    s.iOutcome.reason =
        QVSaveReason::ToolkitNumber(int32_t(err), format, s.GetCachedXmpFileFormat(), s.iFile);
    return format ? kErrCorrupt : kErrXmpException;
}

NimbErr QVToolkitCaptionSave::TryWrites() {
    QVHFSSupplier& s = iSupplier;
    const int32_t saveType = iPlan.GetSaveType();
    const int32_t iptcSaveType = iPlan.GetIptcSaveType();
    // The file as the writes find it: one still so took none of them.
    QVFileIdentity before;
    if (!s.iFile || QVFileIdentity::FromPath(s.iFile->GetPath(), before) != kNoErr)
        before = QVFileIdentity();
    NimbErr err = s.PutXmpIntoFile(saveType, iptcSaveType);
    if (err == QVHFSSupplier::kXmpErrRetryAfterIptc) {
        const NimbErr iptc = s.WriteIptc();
        if (iptc != kNoErr) return iptc;
        err = s.PutXmpIntoFile(saveType, iptcSaveType);
    }
    if (err == QVHFSSupplier::kXmpErrRetryAfterExif && s.iExifInfo && s.iExifInfo->IsModified()) {
        const NimbErr exif = s.WriteExifInfo();
        if (exif != kNoErr) return exif;
        err = s.PutXmpIntoFile(saveType, iptcSaveType);
    }
    // Last try, only when the toolkit's handler did not understand the
    // file: update the packet in place by packet scanning, which is how the
    // XMP-only type opens the file. A failed write or a written copy that
    // did not check out is the save's answer; the original is untouched.
    if (err != kNoErr && !IsFormatError(err)) return err;
    if (err != kNoErr) err = s.PutXmpIntoFile(QVSaveOptionsPrefs2::kSaveXmpOnly, iptcSaveType);
    if (err != kNoErr) return err;
    // With a sidecar the caption is kept there even when the file takes no
    // XMP. Without one, a file no handler took for update (a raw of a kind
    // no writer knows) still holds its old packet: the save did not happen.
    if (!s.iSidecar.IsRead() && !s.XmpReachedFile(before)) return kErrUnsupported;
    return kNoErr;
}

NimbErr QVToolkitCaptionSave::PutIntoFile(QVHFSSupplier& s, int32_t saveType,
                                          int32_t iptcSaveType) {
    // The toolkit replaces the file by its name: the last check is here.
    if (NimbErr err = s.CheckBaseIdentity(); err != kNoErr) return err;
    QVXmpPtr photoshop;
    if (s.iFile && s.GetCachedXmpFileFormat() == FourCC("PSD "))
        photoshop = QVXmpForSave::WithPhotoshopRights(s.iXmp.get(), *s.iFile);
    // The toolkit leaves the Exif record of these files, and a PNG's legacy
    // profile chunks, as they were: the changed caption fields go into the
    // toolkit's copy before its commit.
    QVXmpCopyPatch exif;
    if (s.iAnpaInfo && s.iShownExifRecord)
        exif = [&s](const QByteArray& copy) {
            std::string damaged;
            const NimbErr err = QVContainerExifCaption::PutChangedIntoCopy(
                copy, *s.iAnpaInfo, s.ShownExifFields(), s.iSaveExifCaption,
                // the caption was not read from the chunk: what the user
                // left keeps the chunk's bytes
                [&s](std::span<const uint8_t> current) { return s.UnreadIimForSave(current); },
                &damaged);
            if (err != kNoErr && !damaged.empty())
                s.iOutcome.reason = QVSaveReason::LegacyChunkDamaged(s.iFile, damaged);
            return err;
        };
    std::optional<QVFileIdentity> written;
    const NimbErr err = WriteXmpToFile(photoshop ? photoshop.get() : s.iXmp.get(), s.iFile,
                                       saveType, iptcSaveType, exif, &written);
    return s.NoteWritten(err, written);
}
