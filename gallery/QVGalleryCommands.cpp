#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVFolderAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrintMgr.h"

// --- commands ---------------------------------------------------------------------

bool QVGallery::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    const bool query = message.IsEnableQuery();
    const bool hasSelection = iHandler && iHandler->GetSelectedCount() > 0;
    switch (code) {
        case kCmdBackground:
            if (iGalleryView) {
                iGalleryView->SetBackgroundColor(QColor());
                iGalleryView->Refresh();
            }
            return false;
        case kCmdUpdateAll:
            if (query) return true;
            if (iHandler) {
                iHandler->Update();
                for (int32_t i = 0; i < iHandler->GetCount(); ++i)
                    if (QVAsset* asset = iHandler->GetItem(i)) asset->InvalidateInfo();
            }
            Redraw(false);
            return true;
        case kCmdCleanUp:
            if (query) return true;
            PurgeRemoved();
            return true;
        case QVAssetMgr::kMsgDeleteLater:
            iDeletePosted = false;
            Dispose();
            return true;
        case kMsgDelayedUpdate:
            return DoDelayedUpdate();
        case kMsgSwitchFolder:
            iFolderSwitchPosted = false;
            if (iPendingFolder) ShowFolder(std::move(iPendingFolder));
            return false;
        case kCmdFavorites:
            if (query) return true;
            ToggleFavorites();
            return true;
        case QVAsset::kMsgFileChanged:
            if (query) return true;
            return HandleFileChanged(message);
        case QVEditor::kMsgOpenFile:
            if (query) return hasSelection;
            OpenSelectedItems();
            return true;
        case QVEditor::kMsgRevealOriginal:
            if (query) return hasSelection;
            RevealSelectedItems();
            return true;
        case QVEditor::kCmdRecreateThumbnails:
            if (query) return hasSelection;
            RecreateThumbnails();
            return true;
        case QVEditor::kCmdRotateLeft:
        case QVEditor::kCmdRotateRight:
            if (query) return hasSelection;
            RotateThumbnails(code == QVEditor::kCmdRotateRight ? 1 : 0);
            return true;
        case kCmdInvertSelection:
            if (query) return true;
            ToggleSelectAll();
            return true;
        case kCmdToggleBrowser:
            if (!query && iShowBrowserButton) {
                iShowBrowserButton->SetChecked(!iShowBrowserButton->IsChecked());
                iShowBrowserButton->Refresh();
            }
            return HandleShowBrowser(query);
        case kCmdShowBrowser:
            return HandleShowBrowser(query);
        case QVAssetHandler::kCmdSortCreated:
        case QVAssetHandler::kCmdSortCaption:
        case QVAssetHandler::kCmdSortModified:
        case QVAssetHandler::kCmdSortName:
        case QVAssetHandler::kCmdSortSize:
        case QVAssetHandler::kCmdSortType:
            return iHandler && iHandler->HandleMessage(message);
        case kCmdRefresh:
            Refresh(false);
            return true;
        case QVPopupWindow::kMsgFillTargets:
            if (iWindow && GetShownFolder()) {
                if (!query) iWindow->SetTargetsFromFile(*GetShownFolder());
                return true;
            }
            return false;
        case QVEditorWin::kMsgContextMenu:
            if (query) return true;
            return FillContextMenu(message);
        case QVBroadcastModifiedFiles::kMsgCopied:
        case QVBroadcastModifiedFiles::kMsgDeleted:
        case QVBroadcastModifiedFiles::kMsgMoved:
        case QVBroadcastModifiedFiles::kMsgRenamed: {
            if (query) return true;
            const auto* notice = dynamic_cast<QVBroadcastModifiedFiles*>(message.GetSender());
            if (!notice) return false;
            if (code == QVBroadcastModifiedFiles::kMsgCopied) return HandleCopied(*notice);
            if (code == QVBroadcastModifiedFiles::kMsgDeleted) return HandleDeleted(*notice);
            if (code == QVBroadcastModifiedFiles::kMsgMoved) return HandleMoved(*notice);
            return HandleRenamed(*notice);
        }
        case kCmdScroll:
            if (query) return true;
            if (iSlider) SetSliderValue(iSlider->GetValue() / 1000.0);
            ScrollToSlider();
            return true;
        case QVFileBrowserViewHandler::kMsgIsVisible:
            if (iFileBrowser && iShowBrowserButton)
                iFileBrowser->SetVisible(iShowBrowserButton->IsChecked());
            return false;
        case kCmdToggleRecursive:
            if (!query && iRecursiveButton) {
                iRecursiveButton->SetValue(iRecursiveButton->GetValue() ? 0 : 1);
                iRecursiveButton->Refresh();
            }
            return HandleRecursive(query);
        case kCmdRecursive:
            return HandleRecursive(query);
        case QVFileBrowserViewHandler::kMsgSelectionChanged:
            if (query) return true;
            ShowBrowserSelection();
            return true;
        case QVGalleryWin::kCmdSelectAll:
            return MsgSelectAll(query);
        case QVPrintMgr::kCmdPrint:
            return MsgPrint(query);
        case QVPrintMgr::kMsgTitle:
        case QVPrintMgr::kMsgCount:
        case QVPrintMgr::kMsgRect:
            return HandlePrintRequest(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

bool QVGallery::HandleShowBrowser(bool query) {
    if (query) {
        // An enable query only answers: it never hides or shows anything.
        return IsFolderHandler();
    }
    if (!iBrowserSplitView) return false;
    const bool show = iShowBrowserButton && iShowBrowserButton->IsChecked() && IsFolderHandler();
    if (iFileBrowser && show && GetShownFolder())
        iFileBrowser->SetCurrentFolderFile(*GetShownFolder());
    SetBrowserShown(show);
    FitWindow();
    return false;
}

bool QVGallery::HandleRecursive(bool query) {
    auto* folderHandler = dynamic_cast<QVFolderAssetHandler*>(iHandler);
    if (!folderHandler) return false;
    if (query) return true;
    const bool on = iRecursiveButton && iRecursiveButton->GetValue() != 0;
    folderHandler->SetIncludeSubfolders(on);
    Refresh(false);
    return true;
}

bool QVGallery::MsgSelectAll(bool query) {
    if (query) return true;
    if (!iHandler) return false;
    iHandler->SelectAll(true);
    iHandler->MarkSelection();
    UpdateSelectionText();
    return true;
}

bool QVGallery::DoDelayedUpdate() {
    Refresh(true);
    if (iFilesToSelect && iHandler) {
        DeselectAll();
        std::unique_ptr<std::vector<NimbPtr<NimbFile>>> files = std::move(iFilesToSelect);
        for (NimbPtr<NimbFile>& file : *files) {
            QVAsset* asset = QVAsset::GetAssetForFile(std::move(file));
            if (!asset) continue;
            asset->AddUser();
            if (iHandler->Contains(asset)) iHandler->Select(asset, false, true);
            (void)asset->RemoveUser();
        }
        iHandler->MarkSelection();
        UpdateSelectionText();
    }
    if (iRevealFile && iHandler) {
        QVAsset* asset = QVAsset::GetAssetForFile(std::move(iRevealFile));
        if (asset) {
            asset->AddUser();
            ScrollToAsset(asset);
            (void)asset->RemoveUser();
        }
    }
    iUpdatePosted = false;
    return true;
}
