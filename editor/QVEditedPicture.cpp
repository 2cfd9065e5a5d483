/*
 * Keeps the retain and release calls on an asset and its list balanced. The setters take their
 * hold on the new object before letting the old one go, and each member is cleared or replaced
 * before the old object is called, so code reached from those calls finds no stale pointer here.
 */
#include "editor/QVEditedPicture.h"

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"

void QVEditedPicture::TakeAsset(QVAsset* asset) {
    if (asset) {
        asset->Retain();
        asset->InvalidateInfo();
    }
    ReleaseAsset();
    iFileLocked = false;
    iAsset = asset;
    if (asset) asset->LoadMetaStreams();
}

void QVEditedPicture::ReleaseAsset() {
    QVAsset* asset = iAsset;
    if (!asset) return;
    iAsset = nullptr;
    (void)asset->CloseFile();
    iFileLocked = false;
    asset->ReleasePreview();
    (void)asset->Release();
}

bool QVEditedPicture::SetFileLocked(bool lock) {
    if (!iAsset || lock == iFileLocked) return true;
    if (!lock) {
        (void)iAsset->CloseFile();
        iFileLocked = false;
        return true;
    }
    iOpenError = iAsset->OpenFile();
    iFileLocked = iOpenError == kNoErr;
    return iFileLocked;
}

void QVEditedPicture::SetHandler(QVAssetHandler* handler) {
    if (handler == iHandler) return;
    if (handler) {
        handler->Retain();
        if (iViewer) handler->AddUser();
    }
    QVAssetHandler* old = iHandler;
    iHandler = handler;
    if (old) {
        // The extra hold keeps the list alive through RemoveUser; the two releases give back this
        // hold and the one taken when the list was set.
        old->Retain();
        if (iViewer) (void)old->RemoveUser();
        (void)old->Release();
        (void)old->Release();
    }
}

void QVEditedPicture::ReleaseHandler() {
    QVAssetHandler* handler = iHandler;
    if (!handler) return;
    iHandler = nullptr;
    handler->Retain();
    if (iViewer) (void)handler->RemoveUser();
    (void)handler->Release();
    (void)handler->Release();
}
