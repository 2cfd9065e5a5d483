#include "bench/BenchCaptionRoad.h"

#include <chrono>
#include <cstdio>

#include "assets/QVAsset.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVSaveBatch.h"
#include "nimb/NimbFile.h"

int BenchSaveCaptions(const QString& dir, const QStringList& names, const QString& text) {
    const auto start = std::chrono::steady_clock::now();
    QVSaveBatch batch;
    for (const QString& name : names) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(dir + '/' + name));
        if (!asset) return 1;
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        NimbErr err = kErrParam;
        if (record) {
            record->SetCaption(text);
            err = asset->SaveAnpaInfo();
        }
        (void)asset->Release();
        if (err != kNoErr) {
            std::fprintf(stderr, "%s: error %d\n", qPrintable(name), int(err));
            return 1;
        }
    }
    // The batch is done only once its folders are flushed.
    if (batch.Finish() != kNoErr) {
        std::fprintf(stderr, "a folder could not be flushed\n");
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("ms_per_file=%.2f\n", names.isEmpty() ? 0.0 : ms / double(names.size()));
    return 0;
}
