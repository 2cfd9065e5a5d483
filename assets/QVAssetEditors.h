#pragma once
// What the asset manager asks of the editors: the commands about marked
// assets that editors carry out, and whether an editor shows an asset (its
// thumbnail and preview then stay in memory). The editor manager implements
// it and registers itself with QVAssetMgr::SetEditors while it is the one
// manager; the asset manager does not own it.

#include <vector>

class NimbMessage;
class QVAsset;
class QVAssetHandler;

class QVAssetEditors {
public:
    virtual ~QVAssetEditors();

    // Edit marked, print captions; answers as a message handler does.
    virtual bool HandleAssetCommand(NimbMessage& message) = 0;
    // An editor shows the asset.
    virtual bool IsAssetInEditor(const QVAsset* asset) const = 0;
    // An editor shows the asset's preview.
    virtual bool IsAssetPreviewedInEditor(const QVAsset* asset) const = 0;
    // The asset's thumbnail changed; an editor showing it draws it again.
    virtual void RefreshAssetPicture(QVAsset* asset) = 0;
    // The handler of the editor whose window or preview window is the front
    // window, with the asset it shows; null (and outAsset untouched) when
    // the front window is no editor's.
    virtual QVAssetHandler* GetFrontEditorHandler(QVAsset** outAsset) const = 0;
    // Appends the handlers of the open editors that are not in the list yet.
    virtual void CollectEditorHandlers(std::vector<QVAssetHandler*>& handlers) const = 0;
};
