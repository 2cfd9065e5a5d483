#pragma once
// What an editor holds of the picture it shows: the asset (retained, its
// file opened and so locked while shown), and the list of pictures it steps
// through (retained; as the list's viewer, the editor also counts as one of
// the list's users, which lets it browse). The editor's operations decide
// when a picture or list changes; this class keeps the holds balanced.
// Owned by its editor.

#include "nimb/NimbTypes.h"

class QVAsset;
class QVAssetHandler;

class QVEditedPicture {
public:
    QVEditedPicture() = default;
    QVEditedPicture(const QVEditedPicture&) = delete;
    QVEditedPicture& operator=(const QVEditedPicture&) = delete;

    QVAsset* GetAsset() const { return iAsset; }
    QVAssetHandler* GetHandler() const { return iHandler; }
    bool IsFileLocked() const { return iFileLocked; }

    // Holds `asset` (may be null) in place of the current one, which is
    // released with its file and preview; its captions are read afresh.
    void TakeAsset(QVAsset* asset);
    void ReleaseAsset();
    // Opens or closes the asset's file; false when it could not be opened
    // (GetOpenError says why).
    bool SetFileLocked(bool lock);
    NimbErr GetOpenError() const { return iOpenError; }

    void SetViewer(bool viewer) { iViewer = viewer; }
    // The new list is held before the old one goes, so that handing the
    // same list over never frees it in between.
    void SetHandler(QVAssetHandler* handler);
    void ReleaseHandler();

private:
    QVAsset* iAsset = nullptr;           // retained
    QVAssetHandler* iHandler = nullptr;  // retained; a user of it when iViewer
    bool iFileLocked = false;
    bool iViewer = false;
    NimbErr iOpenError = kNoErr;
};
