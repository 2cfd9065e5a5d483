#include "gallery/QVGallery.h"

#include "gallery/QVGalleryPrefs.h"
#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVGallery, NimbMessageHandler)

QVGallery::QVGallery() = default;
QVGallery::~QVGallery() = default;

int32_t QVGallery::CountGalleries() { return 0; }
QVGallery* QVGallery::GetGalleryAt(int32_t) { return nullptr; }
int32_t QVGallery::GetFrontDiaType() { return QVGalleryPrefs::GetDiaType(); }

QVAssetHandler* QVGallery::GetAssetHandler() const { return nullptr; }
int32_t QVGallery::GetDiaType() const { return QVGalleryPrefs::GetDiaType(); }
NimbObject* QVGallery::FindDiaView(const QVAsset*) const { return nullptr; }
bool QVGallery::HasDiaView(const NimbObject*) const { return false; }
void QVGallery::PostUpdate() {}
void QVGallery::RedrawAsset(QVAsset*) {}
void QVGallery::RedrawAssets(const NimbList&) {}
void QVGallery::Refresh(bool) {}
void QVGallery::UpdateLayout() {}
void QVGallery::UpdateSelectionText() {}
void QVGallery::FitWindow() {}
