/*
 * Keeps one unowned pointer to the installed services and gives the optional calls do-nothing
 * defaults, so an implementer overrides just what it supports.
 */
#include "shell/QVAppServices.h"

namespace {
QVAppServices* gServices = nullptr;
}  // namespace

QVAppServices::~QVAppServices() {
    // Destroying an object that is not installed leaves the current one in place.
    if (gServices == this) gServices = nullptr;
}

QVAppServices* QVAppServices::Get() { return gServices; }

void QVAppServices::Install(QVAppServices* services) { gServices = services; }

void QVAppServices::OpenFavorite(int32_t) {}

NimbPtr<NimbFile> QVAppServices::GetFeatureFolder(const NimbWString&, bool) { return nullptr; }

NimbMenu* QVAppServices::GetPortlingMenu() { return nullptr; }

void QVAppServices::SetPortlingModule(NimbModule*) {}
void QVAppServices::SetVigiloModule(NimbModule*) {}
NimbModule* QVAppServices::GetVigiloModule() const { return nullptr; }
