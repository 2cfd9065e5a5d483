#include "assets/QVContainerExifCaption.h"

#include <sys/stat.h>

#include <cerrno>

#include "formats/QVContainerExif.h"
#include "formats/QVExifInfo.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

NimbErr PutIntoOpenCopy(int fd, const QVAnpaInfo& record, const QVExifCaption::Fields& shown,
                        QVSavePlan::ExifCaption rule) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QVErrFromErrno(errno);
    QVContainerExif::Place place;
    if (const NimbErr err = QVContainerExif::Find(fd, uint64_t(st.st_size), place); err != kNoErr)
        return err;
    if (!place.Found()) return kNoErr;
    auto exif = MakeNimb<QVExifInfo>();
    (void)exif->Init();
    exif->ReadFromExifBlock(place.tiff);
    // A record that reads as no TIFF structure has no IFD0: nothing goes in.
    if (!QVExifCaption::PutChanged(record, shown, rule, *exif)) return kNoErr;
    std::vector<uint8_t> tiff = place.tiff;
    if (const NimbErr err = QVExifInfo::ApplyExifModelToBlock(tiff, *exif); err != kNoErr)
        return err;
    if (tiff == place.tiff) return kNoErr;
    return QVContainerExif::Replace(fd, uint64_t(st.st_size), place, tiff);
}

}  // namespace

NimbErr QVContainerExifCaption::PutChangedIntoCopy(const QByteArray& nativePath,
                                                   const QVAnpaInfo& record,
                                                   const QVExifCaption::Fields& shown,
                                                   QVSavePlan::ExifCaption rule) {
    if (rule == QVSavePlan::ExifCaption::kNone || QVExifCaption::FieldsOf(record) == shown)
        return kNoErr;
    int fd = -1;
    if (const NimbErr err = QVSafeOpen::ForUpdate(nativePath, fd); err != kNoErr) return err;
    const NimbErr err = PutIntoOpenCopy(fd, record, shown, rule);
    (void)QVFileLayer::Get().Close(fd);
    return err;
}
