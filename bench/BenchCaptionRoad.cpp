#include "bench/BenchCaptionRoad.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVSaveLater.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVSaveBatch.h"
#include "nimb/NimbFile.h"

int BenchSaveCaptions(const QString& dir, const QStringList& names, const QString& text) {
    const auto start = std::chrono::steady_clock::now();
    QVSaveBatch batch;
    // As the multi-file save does: a picture's commit may wait for its
    // group, and the picture is kept until its outcome came.
    std::vector<QVAsset*> told;
    int failed = 0;
    const auto letGo = [&told] {
        for (QVAsset* asset : told) (void)asset->Release();
        told.clear();
    };
    for (const QString& name : names) {
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(dir + '/' + name));
        if (!asset) return 1;
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        if (!record) {
            std::fprintf(stderr, "%s: no caption record\n", qPrintable(name));
            ++failed;
            told.push_back(asset);
            continue;
        }
        record->SetCaption(text);
        const auto tell = [&failed, &told, asset, name](const QVSaveOutcome& outcome) {
            told.push_back(asset);
            if (outcome.Saved()) return;
            std::fprintf(stderr, "%s: error %d\n", qPrintable(name), int(outcome.code));
            ++failed;
        };
        {
            const QVSaveBatch::GroupScope group(batch);
            const QVSaveOutcome outcome = asset->Save();
            if (outcome.Pending())
                outcome.later->Then(tell);
            else
                tell(outcome);
        }
        // Let go outside the saves' outcomes: a picture's end commits its save.
        letGo();
    }
    // The batch is done only once its folders are flushed.
    const NimbErr finished = batch.Finish();
    letGo();
    if (failed) return 1;
    if (finished != kNoErr) {
        std::fprintf(stderr, "a folder could not be flushed\n");
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("ms_per_file=%.2f\n", names.isEmpty() ? 0.0 : ms / double(names.size()));
    return 0;
}
