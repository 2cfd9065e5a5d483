#pragma once
// An off-screen picture: a QImage with the class library's object life cycle.

#include <QImage>

#include "nimb/NimbObject.h"

class NimbPixMap : public NimbObject {
    NIMB_DECLARE_CLASS(NimbPixMap)
public:
    // Larger pictures are refused (a 32-bit picture of this side is 1 GiB).
    static constexpr int32_t kMaxSide = 16384;

    NimbPixMap();
    explicit NimbPixMap(const QImage& image);
    ~NimbPixMap() override;

    // A new 32-bit picture, cleared to transparent; false when the size is
    // not positive, too large or the memory is missing.
    bool Create32(int32_t width, int32_t height);
    bool IsNull() const { return iImage.isNull(); }
    int32_t GetWidth() const { return iImage.width(); }
    int32_t GetHeight() const { return iImage.height(); }
    // Bits per pixel; 0 for a null picture.
    int32_t GetDepth() const { return iImage.isNull() ? 0 : iImage.depth(); }
    QImage& GetImage() { return iImage; }
    const QImage& GetImage() const { return iImage; }
    void SetImage(const QImage& image) { iImage = image; }
    NimbPtr<NimbPixMap> Clone() const;

    void FreeMembers() override;

private:
    QImage iImage;
};
