/*
 * Creates, shares and drops the held QImage as a whole.
 */
#include "nimb/NimbPixMap.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbPixMap, NimbObject)

NimbPixMap::NimbPixMap() = default;
NimbPixMap::NimbPixMap(const QImage& image) : iImage(image) {}
NimbPixMap::~NimbPixMap() = default;

bool NimbPixMap::Create32(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    // Built aside and moved in last, so a refused or failed call leaves the previous picture
    // untouched.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    image.fill(Qt::transparent);
    iImage = std::move(image);
    return true;
}

// Both share pixels until one is written to.
NimbPtr<NimbPixMap> NimbPixMap::Clone() const { return MakeNimb<NimbPixMap>(iImage); }

void NimbPixMap::FreeMembers() {
    iImage = QImage();
    NimbObject::FreeMembers();
}
