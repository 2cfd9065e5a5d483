#pragma once
// The asset of a picture's XMP sidecar, where one exists (a gallery that
// shows XMP files has one), for the length of a save of the picture: its file
// is closed, it reads its caption again afterwards when the save wrote the
// sidecar, and it is opened again when it was open.

class NimbFile;
class QVAsset;

class QVSidecarAssetGuard {
public:
    // `picture` null: the save keeps no sidecar in step; nothing is done.
    explicit QVSidecarAssetGuard(const NimbFile* picture);
    ~QVSidecarAssetGuard();
    QVSidecarAssetGuard(const QVSidecarAssetGuard&) = delete;
    QVSidecarAssetGuard& operator=(const QVSidecarAssetGuard&) = delete;

    // The save wrote the sidecar.
    bool written = false;

    // The existing asset of the sidecar of `picture` (none for an XMP file,
    // which is its own sidecar), retained once more for the caller when
    // `extraRetain` is set, with its file closed; answers whether its file
    // had been open.
    static bool CloseSidecarAsset(const NimbFile* picture, QVAsset*& outAsset, bool extraRetain);

private:
    QVAsset* iAsset = nullptr;
    bool iWasOpen = false;
};
