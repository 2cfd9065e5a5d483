/*
 * Keeps one process-wide pointer to a module object and supplies the do-nothing answers a subclass
 * overrides. Both initialisers run the base class first and then offer the object to the slot;
 * FreeMembers and the destructor take it out again. The remaining methods touch no shared state
 * and report failure, null or an empty result, which sends callers down their own path.
 */
#include "assets/QVxmpWrapper.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVxmpWrapper, NimbModule)

namespace {
QVxmpWrapper* gInstance = nullptr;
}

QVxmpWrapper::QVxmpWrapper() = default;

QVxmpWrapper::~QVxmpWrapper() {
    // An object deleted without FreeMembers must not stay reachable either.
    if (gInstance == this) gInstance = nullptr;
}

QVxmpWrapper* QVxmpWrapper::GetInstance() { return gInstance; }

void QVxmpWrapper::SetInstance(QVxmpWrapper* module) {
    // A later object never displaces the first, nor moves up when the first is freed: the slot
    // then stays null until another SetInstance call.
    if (!gInstance) gInstance = module;
}

NimbErr QVxmpWrapper::Init() {
    const NimbErr err = NimbModule::Init();
    SetInstance(this);
    return err;
}

NimbErr QVxmpWrapper::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbModule::InitFromStream(stream);
    SetInstance(this);
    return err;
}

void QVxmpWrapper::FreeMembers() {
    // The comparison matters with two objects: freeing the second must leave the first one
    // reachable.
    if (gInstance == this) gInstance = nullptr;
    NimbModule::FreeMembers();
}

bool QVxmpWrapper::ReservedQuery(int32_t, int32_t, int32_t) { return false; }
bool QVxmpWrapper::ReadAnpaFromXmp(QVAnpaInfo&, _Xmp*) { return false; }
bool QVxmpWrapper::ReadAnpaFromXmpStream(QVAnpaInfo&, std::span<const uint8_t>) { return false; }
void QVxmpWrapper::ReservedRead(int32_t, int32_t, int32_t, int32_t& outValue, int32_t) {
    // Set even here, so the caller never reads an indeterminate value; GetXmpOrientation instead
    // leaves its output alone and returns false.
    outValue = 0;
}
bool QVxmpWrapper::MergeXmpStreamIntoAnpa(QVAnpaInfo&, std::span<const uint8_t>, int32_t, int32_t) {
    return false;
}
QVxmpWrapper::PacketMerge QVxmpWrapper::MergeXmpPacketIntoAnpa(QVAnpaInfo&,
                                                               std::span<const uint8_t>, int32_t,
                                                               int32_t) {
    // The member defaults apply: merged false, hasProperties false, orientation 0.
    return {};
}
void QVxmpWrapper::WriteAnpaToXmp(_Xmp*, QVAnpaInfo&, QVExifInfo*, QVAsset*) {}
void QVxmpWrapper::WriteChangedAnpaToXmp(_Xmp*, QVAnpaInfo&) {}
QVxmpWrapper::PacketMerge QVxmpWrapper::MergeXmpIntoAnpa(QVAnpaInfo&, _Xmp*, int32_t, int32_t) {
    return {};
}
bool QVxmpWrapper::WritesOnlyDefaultLanguage() const { return false; }
QVXmpPtr QVxmpWrapper::NewXmpMeta() { return nullptr; }
std::unique_ptr<std::vector<uint8_t>> QVxmpWrapper::XmpToStream(_Xmp*) { return nullptr; }
bool QVxmpWrapper::GetXmpOrientation(_Xmp*, int32_t&) { return false; }
