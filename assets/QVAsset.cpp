#include "assets/QVAsset.h"

#include "app/QVAppGlobals.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbPrefSpace.h"

NIMB_DEFINE_CLASS(QVAsset, NimbMessageHandler)

QVAsset::QVAsset() = default;
QVAsset::~QVAsset() = default;

NimbErr QVAsset::Init() {
    if (NimbErr err = NimbMessageHandler::Init(); err != kNoErr) return err;
    iFile.reset();
    iPath.clear();
    ClearSaveKind();
    return kNoErr;
}

void QVAsset::FreeMembers() {
    iFile.reset();
    NimbMessageHandler::FreeMembers();
}

void QVAsset::SetFile(NimbPtr<NimbFile> file) {
    (void)Init();
    iFile = std::move(file);
    iPath = iFile ? iFile->GetPath() : NimbWString();
}

void QVAsset::SetFileCopy(const NimbFile& file) { SetFile(file.Clone()); }

void QVAsset::SetSavingIptc(bool savingIptc) {
    iSaveKindSet = true;
    iSavingIptc = savingIptc;
}

void QVAsset::ClearSaveKind() {
    iSaveKindSet = false;
    iSavingIptc = true;
}

int32_t QVAsset::GetTypeForSaving() {
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    return store ? store->GetInt(kKeyTypeForSaving, 0) : 0;
}

void QVAsset::GetSaveRequest(QVSaveRequest& request) const { FillSaveRequest(request, GetTypeForSaving()); }

void QVAsset::FillSaveRequest(QVSaveRequest& request, int32_t typeForSaving) const {
    request.SetAllActions(kSaveActionWrite);
    if (typeForSaving == 1) request.iptcAction = kSaveActionKeep;
    if (typeForSaving == 2) request.iptcAction = kSaveActionRemove;
    if (!HasSaveKind()) return;
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    if (IsSavingIptc()) {
        const uint32_t mode = globals->GetIptcSaveMode();
        if (mode == QVAppGlobals::kIptcSave01) request.exifAction = kSaveActionKeep;
        if (mode == QVAppGlobals::kIptcSave10) request.exifAction = kSaveActionRemove;
        return;
    }
    const uint32_t mode = globals->GetExifSaveMode();
    if (mode == QVAppGlobals::kExifSave15) {
        request.iptcAction = kSaveActionKeep;
        request.xmpAction = kSaveActionKeep;
    } else if (mode == QVAppGlobals::kExifSave20) {
        request.iptcAction = kSaveActionWrite;
        request.xmpAction = kSaveActionWrite;
    }
}
