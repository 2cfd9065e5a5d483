/*
 * Turns a 32-bit picture by a quarter, copying pixel by pixel into a new image.
 */
#include "assets/QVPictureRotation.h"

#include "nimb/NimbPixMap.h"

NimbPtr<NimbPixMap> RotatePicture90(const NimbPixMap* picture, bool clockwise) {
    if (!picture || picture->IsNull() || picture->GetDepth() != 32) return nullptr;
    const QImage& source = picture->GetImage();
    const int w = source.width();
    const int h = source.height();
    QImage turned(h, w, source.format());
    if (turned.isNull()) return nullptr;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // With w = 3 and h = 2, source pixel (0, 0) lands clockwise at (1, 0), the top right,
            // else at (0, 2), the bottom left.
            const int dx = clockwise ? h - 1 - y : y;
            const int dy = clockwise ? x : w - 1 - x;
            reinterpret_cast<QRgb*>(turned.scanLine(dy))[dx] = row[x];
        }
    }
    return MakeNimb<NimbPixMap>(std::move(turned));
}
