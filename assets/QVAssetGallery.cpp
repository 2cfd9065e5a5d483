/*
 * Keeps one shared list of bare gallery pointers and finds the front gallery's cell type through
 * it; the destructor does not unlist a gallery, so RemoveOpenGallery must run before it goes.
 */
#include "assets/QVAssetGallery.h"

#include <algorithm>

#include "assets/QVAssetSettings.h"

namespace {

std::vector<QVAssetGallery*>& OpenGalleries() {
    static std::vector<QVAssetGallery*> galleries;
    return galleries;
}

}  // namespace

QVAssetGallery::~QVAssetGallery() = default;

const std::vector<QVAssetGallery*>& QVAssetGallery::GetOpenGalleries() { return OpenGalleries(); }

void QVAssetGallery::AddOpenGallery(QVAssetGallery* gallery) {
    std::vector<QVAssetGallery*>& galleries = OpenGalleries();
    // A second add keeps the gallery's first place, so the order stays oldest first.
    if (std::find(galleries.begin(), galleries.end(), gallery) == galleries.end())
        galleries.push_back(gallery);
}

void QVAssetGallery::RemoveOpenGallery(QVAssetGallery* gallery) {
    std::vector<QVAssetGallery*>& galleries = OpenGalleries();
    galleries.erase(std::remove(galleries.begin(), galleries.end(), gallery), galleries.end());
}

int32_t QVAssetGallery::GetFrontDiaType() {
    for (const QVAssetGallery* gallery : OpenGalleries())
        if (gallery->IsInFrontWindow()) return gallery->GetDiaType();
    // Reached when no gallery is open or none is in front.
    return QVAssetSettings::Get().diaType;
}
