#include "assets/QVSidecarAssetGuard.h"

#include "assets/QVAsset.h"
#include "assets/QVXmpBridge.h"
#include "nimb/NimbFile.h"

QVSidecarAssetGuard::QVSidecarAssetGuard(const NimbFile* picture) {
    if (picture) iWasOpen = CloseSidecarAsset(picture, iAsset, true);
}

QVSidecarAssetGuard::~QVSidecarAssetGuard() {
    if (!iAsset) return;
    if (written) iAsset->ReloadAnpaInfo();
    if (iWasOpen) (void)iAsset->OpenFile();
    (void)iAsset->Release();
}

bool QVSidecarAssetGuard::CloseSidecarAsset(const NimbFile* picture, QVAsset*& outAsset,
                                            bool extraRetain) {
    outAsset = nullptr;
    // An XMP file is its own sidecar: its asset is the picture's own.
    if (!picture || IsOwnSidecar(picture)) return false;
    const NimbFile sidecar(GetSidecarPath(picture));
    QVAsset* asset = nullptr;
    // Only an asset that exists can hold the sidecar open or show its
    // caption; none is made just to be asked.
    if (!QVAsset::FindAsset(sidecar, &asset) || !asset) return false;
    asset->Retain();
    if (extraRetain) asset->Retain();
    bool wasOpen = false;
    if (asset->IsFileOpen()) {
        (void)asset->CloseFile();
        wasOpen = true;
    }
    if (!asset->Release()) outAsset = asset;
    return wasOpen;
}
