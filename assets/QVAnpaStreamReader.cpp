#include "assets/QVAnpaStreamReader.h"

#include "assets/QVMetaStreams.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"

namespace {

void ReadUrl(QVAnpaInfo& record, const QVMetaStreams& streams) {
    const QVMetaStreams::Bytes* url = streams.GetStream(kMetaStreamUrl);
    if (!url) url = streams.GetStream(kMetaStreamSecondUrl);
    if (url) record.ReadCopyrightUrl(*url);
}

}  // namespace

void QVAnpaStreamReader::ReadFromMetaStreams(int32_t kind, QVAnpaInfo* record,
                                             QVMetaStreams* streams, int32_t firstMerge,
                                             int32_t secondMerge) {
    if (!record || !streams) return;
    QVxmpWrapper* module = QVxmpWrapper::GetInstance();
    const QVMetaStreams::Bytes* xmp = streams->GetStream(kMetaStreamXmp);

    if (kind == kMetaStreamXmp) {
        if (module && xmp) (void)module->ReadAnpaFromXmpStream(*record, *xmp);
        return;
    }
    if (kind != -1) {
        if (const QVMetaStreams::Bytes* iim = streams->GetStream(kind)) (void)record->ReadIIM(*iim);
        ReadUrl(*record, *streams);
        return;
    }

    const QVMetaStreams::Bytes* iim = streams->GetStream(kMetaStreamIptc);
    if (!iim) iim = streams->GetStream(kMetaStreamTiffIptc);
    if (!iim) iim = streams->GetStream(kMetaStreamAppleResource);

    if (module && xmp) {
        if (!iim) {
            // The module's answer decides; without a complete record only the URL follows.
            if (module->ReadAnpaFromXmpStream(*record, *xmp)) return;
            ReadUrl(*record, *streams);
            return;
        }
        if (module->MergeXmpStreamIntoAnpa(*record, *xmp, firstMerge, secondMerge)) return;
    }
    if (iim) {
        (void)record->ReadIIM(*iim);
        if (record->GetEditStatus() == QLatin1String("clear") && xmp) {
            if (module) {
                if (module->ReadAnpaFromXmpStream(*record, *xmp)) return;
            } else {
                NimbAlert::Note(NimbLocalizer::Localize(
                    "$$$/QVHFSSupplierIPTCWasClearedxmpModuleRequired=IPTC information was "
                    "cleared. "
                    "The xmp Module is required to read out the xmp data instead."));
            }
        }
    }
    ReadUrl(*record, *streams);
}
