#include "assets/QVAnpaStreamReader.h"

#include "assets/QVMetaStreams.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbLocalizer.h"

namespace {

void ReadUrl(QVAnpaInfo& record, const QVMetaStreams& streams) {
    const QVMetaStreams::Bytes* url = streams.GetStream(kMetaStreamUrl);
    if (!url) url = streams.GetStream(kMetaStreamSecondUrl);
    if (url) record.ReadCopyrightUrl(*url);
}

}  // namespace

QVAnpaStreamReader::Notice QVAnpaStreamReader::ReadFromMetaStreams(int32_t kind, QVAnpaInfo* record,
                                                                   QVMetaStreams* streams,
                                                                   int32_t firstMerge,
                                                                   int32_t secondMerge) {
    if (!record || !streams) return Notice::kNone;
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    const QVMetaStreams::Bytes* xmp = streams->GetStream(kMetaStreamXmp);

    if (kind == kMetaStreamXmp) {
        if (module && xmp) (void)module->ReadAnpaFromXmpStream(*record, *xmp);
        return Notice::kNone;
    }
    if (kind != -1) {
        if (const QVMetaStreams::Bytes* iim = streams->GetStream(kind)) (void)record->ReadIIM(*iim);
        ReadUrl(*record, *streams);
        return Notice::kNone;
    }

    const QVMetaStreams::Bytes* iim = streams->GetStream(kMetaStreamIptc);
    if (!iim) iim = streams->GetStream(kMetaStreamTiffIptc);
    if (!iim) iim = streams->GetStream(kMetaStreamAppleResource);

    if (module && xmp) {
        if (!iim) {
            // The module's answer decides; without a complete record only the URL follows.
            if (module->ReadAnpaFromXmpStream(*record, *xmp)) return Notice::kNone;
            ReadUrl(*record, *streams);
            return Notice::kNone;
        }
        // When the merge answers false, control falls to the plain IIM reading below, which may
        // still come back to the XMP for a cleared caption.
        if (module->MergeXmpStreamIntoAnpa(*record, *xmp, firstMerge, secondMerge))
            return Notice::kNone;
    }
    Notice notice = Notice::kNone;
    if (iim) {
        (void)record->ReadIIM(*iim);
        // The edit status is asked after ReadIIM, which fills the record. A module that reads the
        // XMP ends the work without the URL; one that fails leaves no notice, and the URL is still
        // read.
        if (record->GetEditStatus() == QLatin1String("clear") && xmp) {
            if (module) {
                if (module->ReadAnpaFromXmpStream(*record, *xmp)) return Notice::kNone;
            } else {
                notice = Notice::kClearedIptcNeedsXmpModule;
            }
        }
    }
    ReadUrl(*record, *streams);
    return notice;
}

NimbWString QVAnpaStreamReader::NoticeText(Notice notice) {
    if (notice != Notice::kClearedIptcNeedsXmpModule) return {};
    return NimbLocalizer::Localize(
        "$$$/QVHFSSupplierIPTCWasClearedxmpModuleRequired=IPTC information was cleared. The xmp "
        "Module is required to read out the xmp data instead.");
}
