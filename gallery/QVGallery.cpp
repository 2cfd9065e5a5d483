#include "gallery/QVGallery.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVFolderAssetHandler.h"
#include "editor/QVEditorMgr.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVShell.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbFinderView.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbStaticText.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVGallery, NimbModule)

namespace {

// The five file notifications every gallery follows.
constexpr uint32_t kListenedCodes[] = {
    QVGallery::kMsgFileChanged, QVBroadcastModifiedFiles::kMsgRenamed,
    QVBroadcastModifiedFiles::kMsgMoved, QVBroadcastModifiedFiles::kMsgDeleted,
    QVBroadcastModifiedFiles::kMsgCopied};

// The help line empties this many ticks after it was set, once the mouse moved.
constexpr uint32_t kHelpLineTicks = 40;
// A folder this close to the root is too big to scan with its subfolders.
constexpr int kMinRecursiveDepth = 4;
// Where a new window goes when it would cover another gallery window exactly.
constexpr int kPlaceStep = 20;
constexpr int kMaxPlaceCollisions = 100;
constexpr int kPlaceRestartEvery = 10;
// The status line and the scroll bar of the window, in pixels.
constexpr int kStatusHeight = 20;
constexpr int kSliderWidth = 16;

const char* const kSplitPercentKey = "Gallery_SplitViewPercent";
const char* const kFavoritesPercentKey = "Gallery_FavoriteSplitViewPercent";
const char* const kFavoritesVisibleKey = "Gallery_FavoriteSplitViewVisible";

std::vector<QVGallery*>& Galleries() {
    static std::vector<QVGallery*> galleries;
    return galleries;
}

QVGallery* gDragSource = nullptr;
QPoint gHelpMouse;

bool WithBrowser() {
    const QVAppServices* app = QVAppServices::Get();
    return app ? app->UseGalleryWithBrowser() : true;
}

void AddRecentFolder(const NimbFile& folder) {
    if (folder.GetName().isEmpty()) return;
    if (QVAppServices* app = QVAppServices::Get()) app->AddRecentItem(folder, -1);
}

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// The scroll bar widget inside the slider view: made on first use.
QScrollBar* ScrollBarOf(NimbControl* slider) {
    if (!slider) return nullptr;
    QWidget* host = slider->GetWidget();
    if (!host) return nullptr;
    if (auto* bar = host->findChild<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QScrollBar(Qt::Vertical, host);
    layout->addWidget(bar);
    return bar;
}

}  // namespace

QVGallery::QVGallery() = default;
QVGallery::~QVGallery() { FreeMembersOnce(); }

// --- static operations ----------------------------------------------------------

QVGallery* QVGallery::OpenGallery(QVAssetHandler* handler) {
    if (!handler) return nullptr;
    if (QVGallery* open = FindGalleryOfHandler(handler)) {
        open->UpdateHandler();
        open->Refresh(false);
        if (open->iWindow && NimbWindow::GetFrontWindow() != open->iWindow)
            open->iWindow->BringToFront();
        return open;
    }
    const char* name = WithBrowser() ? kModuleWithBrowserName : kModuleName;
    NimbPtr<NimbModule> module = NimbModule::Create(name, kModuleCode);
    auto* gallery = dynamic_cast<QVGallery*>(module.get());
    if (!gallery || !gallery->iWindow) {
        // A broken resource: nothing to show, and the caller keeps its handler.
        qWarning("QVGallery: the gallery window resource could not be built");
        return nullptr;
    }
    (void)module.release();  // the gallery lives until 'DDel' or CloseAllGalleries
    gallery->SetAssetHandler(handler);
    gallery->iWindow->ReadPrefs();
    gallery->PlaceWindow();
    gallery->FitWindow();
    gallery->iWindow->Show();
    gallery->Refresh(true);
    return gallery;
}

QVGallery* QVGallery::OpenFolder(NimbPtr<NimbFile> folder) {
    if (!folder) return nullptr;
    if (QVGallery* open = FindGalleryOfFolder(*folder)) {
        folder.reset();
        open->UpdateHandler();
        open->Refresh(false);
        if (open->iWindow) open->iWindow->BringToFront();
        return open;
    }
    const NimbPtr<NimbFile> shown = folder->Clone();
    auto handler = MakeNimb<QVFolderAssetHandler>();
    (void)handler->Init();
    handler->InitWithFolder(std::move(folder));
    handler->Update();
    QVFolderAssetHandler* raw = handler.release();  // lives by its user count from here
    QVGallery* gallery = OpenGallery(raw);
    if (!gallery) {
        (void)raw->DeleteIfUnused();
        return nullptr;
    }
    AddRecentFolder(*shown);
    return gallery;
}

QVGallery* QVGallery::OpenFolderCopy(const NimbFile& folder) { return OpenFolder(folder.Clone()); }

void QVGallery::ChooseFolder() {
    NimbPtr<NimbFile> chosen = NimbFileDialog::ChooseFolder({});
    if (!chosen) return;
    (void)OpenFolder(chosen->Clone());
}

QVGallery* QVGallery::FindGalleryOfFolder(const NimbFile& folder) {
    for (QVGallery* gallery : Galleries()) {
        if (!gallery->IsFolderHandler()) continue;
        const NimbFile* shown = gallery->GetShownFolder();
        if (shown && shown->IsSameFile(folder)) return gallery;
    }
    return nullptr;
}

QVGallery* QVGallery::FindGalleryOfHandler(const QVAssetHandler* handler) {
    for (QVGallery* gallery : Galleries())
        if (gallery->iHandler == handler) return gallery;
    return nullptr;
}

const std::vector<QVGallery*>& QVGallery::GetGalleries() { return Galleries(); }
int32_t QVGallery::CountGalleries() { return int32_t(Galleries().size()); }

QVGallery* QVGallery::GetGalleryAt(int32_t index) {
    if (index < 0 || index >= CountGalleries()) return nullptr;
    return Galleries()[size_t(index)];
}

int32_t QVGallery::GetFrontDiaType() { return QVAssetGallery::GetFrontDiaType(); }

bool QVGallery::IsInFrontWindow() const {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    return front && iWindow == front;
}

void QVGallery::CloseAllGalleries() {
    // Deleting a gallery takes it off the list: work on a copy.
    const std::vector<QVGallery*> galleries = Galleries();
    for (QVGallery* gallery : galleries) gallery->Dispose();
}

void QVGallery::SetDragSource(QVGallery* gallery) { gDragSource = gallery; }
QVGallery* QVGallery::GetDragSource() { return gDragSource; }

bool QVGallery::IsPathInFolder(const NimbWString& folder, const NimbWString& path) {
    return IsPathInsideFolder(folder, path);
}

// --- life cycle ---------------------------------------------------------------------

NimbErr QVGallery::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<QVGalleryWin>("iWindow", iWindow);
    (void)stream.ReadReferenceAs<NimbControl>("iSlider", iSlider);
    (void)stream.ReadReferenceAs<NimbView>("iDiaSuperview", iDiaSuperview);
    (void)stream.ReadReferenceAs<NimbStaticText>("iDiaCountTextField", iDiaCountTextField);
    (void)stream.ReadReferenceAs<NimbStaticText>("iSelCountTextField", iSelCountTextField);
    (void)stream.ReadReferenceAs<NimbStaticText>("iCaptionTextField", iCaptionTextField);
    (void)stream.ReadReferenceAs<QVGalleryView>("iGalleryView", iGalleryView);
    (void)stream.ReadReferenceAs<NimbControl>("iRecursiveButton", iRecursiveButton);
    // The browser's references exist only in the resource with the browser.
    if (stream.NextMemberName() == "iBrowserSplitView") {
        (void)stream.ReadReferenceAs<NimbView>("iBrowserSplitView", iBrowserSplitView);
        (void)stream.ReadReferenceAs<NimbCheckBox>("iShowBrowserButton", iShowBrowserButton);
        (void)stream.ReadReferenceAs<QVFileBrowserViewHandler>("iFileBrowser", iFileBrowser);
        (void)stream.ReadReferenceAs<NimbView>("iFavoritesSplitView", iFavoritesSplitView);
    }
    iDiaType = std::clamp(QVGalleryPrefs::GetDiaType(), 0, 2);
    iFitting = true;
    iLoadThumbnailsForPrinting = true;
    iFirstIndex = 0;
    iCells.clear();
    iTitle.clear();
    return stream.GetError();
}

NimbErr QVGallery::FinishCreate() {
    const NimbErr err = NimbModule::FinishCreate();
    if (err != kNoErr) return err;
    std::vector<QVGallery*>& galleries = Galleries();
    if (std::find(galleries.begin(), galleries.end(), this) == galleries.end())
        galleries.push_back(this);
    AddOpenGallery(this);
    if (NimbApplication* app = NimbApplication::GetApplication())
        if (!app->IsIdler(this)) app->AddIdler(this);
    for (uint32_t code : kListenedCodes) NimbBroadcaster::GetBroadcaster().AddListener(code, this);
    if (iWindow) {
        // Commands the window does not take come to its gallery.
        iWindow->SetNextHandler(this);
        if (!iWindow->GetGallery()) iWindow->SetGallery(this);
        iWindow->SetPopupHandler(this);
        static const NimbIcon* icon = [] {
            auto* loaded = new NimbIcon();  // kept for the program's life, as the window icon
            (void)loaded->Load("DocumentIconGallery");
            return loaded;
        }();
        if (QWidget* widget = iWindow->GetWidget()) widget->setWindowIcon(icon->GetIcon());
    }
    if (iGalleryView) iGalleryView->SetGallery(this);
    if (iFileBrowser) iFileBrowser->SetTarget(this);
    if (iSlider) {
        iSlider->SetCommandTarget(this);
        if (QScrollBar* bar = ScrollBarOf(iSlider)) {
            QObject::connect(bar, &QScrollBar::valueChanged, bar, [this, bar](int value) {
                if (bar->property("qvUpdating").toBool()) return;
                const int hidden = bar->maximum();
                SetSliderValue(hidden > 0 ? double(value) / hidden : 0.0);
                ScrollToSlider();
            });
        }
    }
    return kNoErr;
}

NimbErr QVGallery::Start() {
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    // Every view of the resource is complete now (controls hold their values).
    iGalleryPart = iDiaSuperview ? iDiaSuperview->GetSuperview() : nullptr;
    if (iGalleryPart == iWindow) iGalleryPart = nullptr;
    if (iDiaSuperview) iGridTop = iDiaSuperview->GetFrame().y();
    if (iBrowserSplitView) iBrowserPaneWidth = std::max(iBrowserSplitView->GetFrame().width(), 80);
    iBrowserShown = iShowBrowserButton && iShowBrowserButton->IsChecked();
    LayOutParts();
    return kNoErr;
}

void QVGallery::FreeMembers() {
    for (uint32_t code : kListenedCodes)
        NimbBroadcaster::GetBroadcaster().RemoveListener(code, this);
    QVAppServices* app = QVAppServices::Get();
    const bool noStreaming = app && app->IsSwitchOn("noThumbnailStreaming");
    if (!noStreaming && QVGalleryPrefs::GetSaveThumbnails() && iHandler) (void)SaveThumbnails();
    std::vector<QVGallery*>& galleries = Galleries();
    galleries.erase(std::remove(galleries.begin(), galleries.end(), this), galleries.end());
    RemoveOpenGallery(this);
    if (gDragSource == this) gDragSource = nullptr;
    if (iUpdatePosted || iDeletePosted || iFolderSwitchPosted)
        NimbMessageQueue::Get().RemovePostedMessages(this);
    iPendingFolder.reset();
    iRevealFile.reset();
    ClearFilesToSelect();
    if (iWindow) {
        iWindow->SetGallery(nullptr);
        iWindow->SetPopupHandler(nullptr);
        if (iWindow->GetNextHandler() == this) iWindow->SetNextHandler(nullptr);
    }
    if (iGalleryView) iGalleryView->SetGallery(nullptr);
    if (iFileBrowser) iFileBrowser->SetTarget(nullptr);
    if (iSlider) iSlider->SetCommandTarget(nullptr);
    // The cells point at this gallery; they go with the window.
    for (QVDiaView* cell : iCells) cell->SetGallery(nullptr);
    iCells.clear();
    if (QVAssetHandler* handler = iHandler) {
        iHandler = nullptr;
        if (handler->GetListener() == this) handler->SetListener(nullptr);
        (void)handler->RemoveUser();
    }
    iTitle.clear();
    if (NimbApplication* napp = NimbApplication::GetApplication()) napp->RemoveIdler(this);
    NimbModule::FreeMembers();
}

bool QVGallery::Idle() {
    const uint32_t now = NimbSystem::GetTicks();
    const uint32_t elapsed = now >= iHelpTick ? now - iHelpTick : iHelpTick - now;
    if (elapsed > kHelpLineTicks && QCursor::pos() != gHelpMouse) SetHelpText({});
    return true;
}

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
        case kMsgDelete:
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
        case kMsgFileChanged:
            if (query) return true;
            return HandleFileChanged(message);
        case kCmdOpenItems:
            if (query) return hasSelection;
            OpenSelectedItems();
            return true;
        case kCmdRevealItems:
            if (query) return hasSelection;
            RevealSelectedItems();
            return true;
        case kCmdRecreateThumbnails:
            if (query) return hasSelection;
            RecreateThumbnails();
            return true;
        case kCmdRotateLeft:
        case kCmdRotateRight:
            if (query) return hasSelection;
            RotateThumbnails(code == kCmdRotateRight ? 1 : 0);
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
        case kCmdSortCreated:
        case kCmdSortCaption:
        case kCmdSortModified:
        case kCmdSortName:
        case kCmdSortSize:
        case kCmdSortType:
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
        case kCmdContextMenu:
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
        case kMsgBrowserVisible:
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
        case kMsgBrowserSelection:
            if (query) return true;
            ShowBrowserSelection();
            return true;
        case QVGalleryWin::kCmdSelectAll:
            return MsgSelectAll(query);
        case QVGalleryWin::kCmdPrint:
            return MsgPrint(query);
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

bool QVGallery::MsgPrint(bool query) {
    // Printing galleries comes with the print layout; nothing to print yet.
    (void)query;
    return false;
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

// --- handler, window, title ----------------------------------------------------------

QVAssetHandler* QVGallery::GetAssetHandler() const { return iHandler; }

void QVGallery::SetAssetHandler(QVAssetHandler* handler) {
    if (handler == iHandler) return;
    QVAssetHandler* old = iHandler;
    iHandler = handler;
    if (handler) handler->AddUser();
    if (old) {
        if (old->GetListener() == this) old->SetListener(nullptr);
        (void)old->RemoveUser();
    }
    if (!handler) return;
    if (NimbFile* folder = GetShownFolder()) {
        if (iFileBrowser) iFileBrowser->SetCurrentFolderFile(*folder);
        if (iWindow) iWindow->UpdateTargets(0);
    }
    if (iRecursiveButton) {
        auto* folderHandler = dynamic_cast<QVFolderAssetHandler*>(handler);
        iRecursiveButton->SetValue(folderHandler && folderHandler->IncludesSubfolders() ? 1 : 0);
    }
    SetTitle(handler->GetName());
    handler->SetListener(this);
    iFirstIndex = 0;
    // A list without a folder (a search's) has nothing to browse.
    if (!IsFolderHandler() && iShowBrowserButton && iShowBrowserButton->IsChecked()) {
        iShowBrowserButton->SetChecked(false);
        SetBrowserShown(false);
    }
}

int32_t QVGallery::GetDiaType() const { return iDiaType; }

void QVGallery::SetDiaType(int32_t type) {
    type = std::clamp(type, 0, 2);
    if (type == iDiaType) return;
    iDiaType = type;
    ApplyLayoutChange(true);
}

void QVGallery::UpdateLayout() { ApplyLayoutChange(false); }

void QVGallery::ApplyLayoutChange(bool typeChanged) {
    iForceRedraw = true;
    if (iWindow && iWindow->GetFitToGrid() && !iWindow->IsZoomed()) {
        FitWindow();
        Refresh(typeChanged);
    } else {
        Refresh(typeChanged);
    }
}

void QVGallery::SetTitle(const NimbWString& title) {
    iTitle = title;
    if (iWindow) iWindow->SetTitle(title);
}

// --- folders ---------------------------------------------------------------------------

NimbFile* QVGallery::GetShownFolder() const { return iHandler ? iHandler->GetFolder() : nullptr; }

bool QVGallery::IsFolderHandler() const {
    return iHandler && iHandler->GetTypeCode() == QVAssetHandler::kTypeFolder;
}

void QVGallery::ShowFolder(NimbPtr<NimbFile> folder) {
    if (!folder || !iHandler) return;
    const NimbWString name = folder->GetName();
    iFirstIndex = 0;
    iHandler->SetFolder(std::move(folder));
    SetTitle(name.isEmpty() ? iHandler->GetName() : name);
    if (iFileBrowser && GetShownFolder()) iFileBrowser->SetCurrentFolderFile(*GetShownFolder());
    PostDelayedUpdate();
}

void QVGallery::ShowFolderLater(NimbPtr<NimbFile> folder) {
    iPendingFolder = std::move(folder);
    if (iFolderSwitchPosted) return;
    iFolderSwitchPosted = true;
    NimbMessage::Post(this, this, kMsgSwitchFolder);
}

void QVGallery::SetRevealFile(NimbPtr<NimbFile> file) { iRevealFile = std::move(file); }

void QVGallery::AddFileToSelect(NimbPtr<NimbFile> file) {
    if (!file) return;
    if (!iFilesToSelect) iFilesToSelect = std::make_unique<std::vector<NimbPtr<NimbFile>>>();
    iFilesToSelect->push_back(std::move(file));
}

void QVGallery::ClearFilesToSelect() { iFilesToSelect.reset(); }

void QVGallery::ChangeFolder(const NimbFile& folder) {
    auto* folderHandler = dynamic_cast<QVFolderAssetHandler*>(iHandler);
    if (!folderHandler || !folder.IsFolder()) return;
    if (const NimbFile* shown = GetShownFolder(); shown && shown->IsSameFile(folder)) return;
    if (iRecursiveButton && iRecursiveButton->GetValue() &&
        GetFolderDepth(&folder) < kMinRecursiveDepth) {
        iRecursiveButton->SetValue(0);
        iRecursiveButton->Refresh();
    }
    iFirstIndex = 0;
    const bool recursive = iRecursiveButton && iRecursiveButton->GetValue() != 0;
    folderHandler->SetFolderAndIncludeSubfolders(folder.Clone(), recursive);
    SetTitle(folder.GetName().isEmpty() ? folder.GetPath() : folder.GetName());
    if (iWindow) iWindow->UpdateTargets(0);
    AddRecentFolder(folder);
}

void QVGallery::ChangeFolderAndReveal(const NimbFile& folder) {
    ChangeFolder(folder);
    if (iFileBrowser && GetShownFolder()) iFileBrowser->SetCurrentFolderFile(*GetShownFolder());
}

void QVGallery::OpenParentFolder(bool inPlace) {
    const NimbFile* folder = GetShownFolder();
    if (!folder) return;
    NimbPtr<NimbFile> parent = folder->GetParent();
    if (!parent) return;
    if (inPlace && !FindGalleryOfFolder(*parent)) {
        ShowFolder(std::move(parent));
        return;
    }
    (void)OpenFolder(std::move(parent));
}

void QVGallery::ShowBrowserSelection() {
    if (!iFileBrowser || !IsFolderHandler()) return;
    if (iFileBrowser->GetSelectedCount() != 1) return;
    const NimbWString path = iFileBrowser->GetSelectedPath();
    if (path.isEmpty()) return;
    const NimbFile folder(path);
    ChangeFolder(folder);
}

void QVGallery::ToggleFavorites() {
    iFavoritesShown = !iFavoritesShown;
    LayOutParts();
}

void QVGallery::ReadSplitState() {
    if (!iBrowserSplitView) return;
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    if (!store) return;
    if (store->HasKey(kSplitPercentKey) && iWindow) {
        const float percent = std::clamp(store->GetFloat(kSplitPercentKey), 0.05f, 0.6f);
        iBrowserPaneWidth = std::max(80, int(std::lround(iWindow->GetSize().width() * percent)));
    }
    if (store->HasKey(kFavoritesPercentKey))
        iFavoritesPercent = std::clamp(store->GetFloat(kFavoritesPercentKey), 0.05f, 0.95f);
    if (store->HasKey(kFavoritesVisibleKey))
        iFavoritesShown = store->GetBool(kFavoritesVisibleKey, iFavoritesShown);
    LayOutParts();
}

void QVGallery::WriteSplitState() {
    if (!iBrowserSplitView) return;
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    if (!store) return;
    const int width = iWindow ? std::max(iWindow->GetSize().width(), 1) : 1;
    store->SetFloat(kSplitPercentKey, std::clamp(float(iBrowserPaneWidth) / width, 0.05f, 0.6f));
    store->SetFloat(kFavoritesPercentKey, iFavoritesPercent);
    store->SetBool(kFavoritesVisibleKey, iFavoritesShown);
}

void QVGallery::FocusGalleryView() {
    if (!iGalleryView) return;
    iGalleryView->Focus();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->SetTarget(iGalleryView);
}

void QVGallery::DeleteLater() {
    if (iDeletePosted) return;
    iDeletePosted = true;
    NimbMessage::Post(this, this, kMsgDelete);
}

void QVGallery::UpdateHandler() {
    if (iHandler) iHandler->Update();
}

void QVGallery::PostHandlerUpdate() {
    if (iHandler) iHandler->PostUpdate();
}

// --- layout of the window's parts -----------------------------------------------------

bool QVGallery::IsBrowserShown() const { return iBrowserShown && iBrowserSplitView; }

void QVGallery::SetBrowserShown(bool shown) {
    const bool was = IsBrowserShown();
    iBrowserShown = shown;
    if (!iBrowserSplitView || !iWindow || was == IsBrowserShown()) {
        LayOutParts();
        return;
    }
    // The gallery part keeps its size: the window grows or shrinks by the pane.
    const QSize size = iWindow->GetSize();
    const int delta = shown ? iBrowserPaneWidth : -iBrowserPaneWidth;
    const bool fit = iWindow->GetFitToGrid();
    iWindow->SetFitToGrid(false);
    iWindow->SetSize(std::max(size.width() + delta, 100), size.height());
    iWindow->SetFitToGrid(fit);
    LayOutParts();
}

void QVGallery::LayOutParts() {
    if (!iWindow || iLayingOut) return;
    iLayingOut = true;
    // The views lie below the window's menu bar.
    const QSize size = iWindow->GetSize() - QSize(0, MenuBarHeight());
    const int paneWidth =
        IsBrowserShown() ? std::max(std::min(iBrowserPaneWidth, size.width() - 100), 0) : 0;
    if (iBrowserSplitView) {
        iBrowserSplitView->SetVisible(paneWidth > 0);
        if (paneWidth > 0) {
            iBrowserSplitView->SetFrame(QRect(0, 0, paneWidth, size.height()));
            if (iFavoritesSplitView) {
                const int favHeight =
                    iFavoritesShown ? int(std::lround(size.height() * iFavoritesPercent)) : 0;
                iFavoritesSplitView->SetVisible(iFavoritesShown);
                if (NimbView* tree = iFileBrowser ? iFileBrowser->GetFinderView() : nullptr)
                    tree->SetFrame(QRect(0, 0, paneWidth, size.height() - favHeight));
                if (iFavoritesShown)
                    iFavoritesSplitView->SetFrame(
                        QRect(0, size.height() - favHeight, paneWidth, favHeight));
            }
        }
    }
    {
        if (iGalleryPart)
            iGalleryPart->SetFrame(QRect(paneWidth, 0, size.width() - paneWidth, size.height()));
        const int width = size.width() - paneWidth;
        const int gridTop = iGridTop;
        const int gridHeight = std::max(size.height() - gridTop - kStatusHeight, 1);
        if (iDiaSuperview)
            iDiaSuperview->SetFrame(
                QRect(0, gridTop, std::max(width - kSliderWidth, 1), gridHeight));
        if (iSlider)
            iSlider->SetFrame(
                QRect(std::max(width - kSliderWidth, 0), gridTop, kSliderWidth, gridHeight));
        const int statusTop = size.height() - kStatusHeight;
        const int third = std::max(width / 4, 60);
        if (iDiaCountTextField)
            iDiaCountTextField->SetFrame(QRect(4, statusTop, third - 4, kStatusHeight));
        if (iSelCountTextField)
            iSelCountTextField->SetFrame(QRect(third, statusTop, third, kStatusHeight));
        if (iCaptionTextField)
            iCaptionTextField->SetFrame(
                QRect(2 * third, statusTop, std::max(width - 2 * third - 4, 1), kStatusHeight));
    }
    // The path button of the window stays at its top right corner.
    if (NimbButton* path = iWindow->GetPathButton())
        path->MoveTo(std::max(size.width() - QVPopupWindow::kPathButtonWidth - 2, 0), 2);
    iLayingOut = false;
}

QSize QVGallery::GetChromeSize() const {
    // What the window holds besides the cell area: the browser pane, the
    // scroll bar, the toolbar rows above the grid and the status line.
    if (!iWindow) return QSize(0, 0);
    const int pane = IsBrowserShown() ? iBrowserPaneWidth : 0;
    return QSize(pane + (iSlider ? kSliderWidth : 0), MenuBarHeight() + iGridTop + kStatusHeight);
}

int32_t QVGallery::MenuBarHeight() const {
    QWidget* widget = iWindow ? iWindow->GetWidget() : nullptr;
    const QMenuBar* bar =
        widget ? widget->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || bar->isHidden()) return 0;
    const int forWidth = bar->heightForWidth(widget->width());
    return forWidth > 0 ? forWidth : bar->sizeHint().height();
}

// --- redrawing and the grid ------------------------------------------------------------

int32_t QVGallery::VisibleLineCount() const {
    const QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    return mgr ? mgr->GetVisibleColumnCount() : 0;
}

QSize QVGallery::GetCellSize() const {
    return QVDiaView::GetCellSize(iDiaType, VisibleLineCount());
}

void QVGallery::Redraw(bool force) {
    NimbView* content = iWindow;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    LayOutParts();
    UpdateGrid();
    BuildCells();
    if (content) {
        (void)content->SetUpdatesEnabled(wasEnabled);
        content->Refresh();
    }
    AssignCells();
    UpdateSelectionText();
    UpdateCountText();
    UpdateSlider();
    if ((force || iForceRedraw) && content) content->Refresh();
    iForceRedraw = false;
}

void QVGallery::Refresh(bool force) { Redraw(force); }

void QVGallery::PostDelayedUpdate() {
    if (iUpdatePosted) return;
    iUpdatePosted = true;
    NimbMessage::Post(this, this, kMsgDelayedUpdate);
}

void QVGallery::PostUpdate() { PostDelayedUpdate(); }

bool QVGallery::UseNearestCells() const {
    return !iPrinting && iFitting && !(iWindow && iWindow->IsZoomed());
}

void QVGallery::ComputeGridForSize(const QSize& windowSize, bool nearest, int32_t* outColumns,
                                   int32_t* outRows, QSize* outSize) {
    const QSize chrome = GetChromeSize();
    const QSize cell = GetCellSize();
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int contentW = windowSize.width() - chrome.width();
    const int contentH = windowSize.height() - chrome.height();
    const int columns =
        std::max(1, (contentW - kCellGap + (nearest ? stepX / 2 : 0)) / std::max(stepX, 1));
    const int rows =
        std::max(1, (contentH - kCellGap + (nearest ? stepY / 2 : 0)) / std::max(stepY, 1));
    if (outColumns) *outColumns = columns;
    if (outRows) *outRows = rows;
    if (outSize)
        *outSize = QSize(stepX * columns + kCellGap + chrome.width(),
                         stepY * rows + kCellGap + chrome.height());
}

void QVGallery::ComputeGrid(QSize& size) {
    QSize fitted;
    ComputeGridForSize(size, UseNearestCells(), nullptr, nullptr, &fitted);
    size = fitted;
}

void QVGallery::UpdateGrid() {
    if (!iWindow) return;
    ComputeGridForSize(iWindow->GetSize(), UseNearestCells(), &iColumns, &iRows, nullptr);
}

void QVGallery::FitWindow() {
    if (!iWindow) return;
    QSize size = iWindow->GetSize();
    if (iWindow->GetFitToGrid() && !iWindow->IsZoomed()) ComputeGrid(size);
    LimitSizeToScreen(size);
    iWindow->SetSize(size.width(), size.height());
}

void QVGallery::LimitSizeToScreen(QSize& size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (area.width() <= 0 || area.height() <= 0) return;
    if (size.width() > area.width() || size.height() > area.height()) {
        // Shrink by whole cells so the window stays inside the screen.
        QSize limited(std::min(size.width(), area.width()), std::min(size.height(), area.height()));
        QSize fitted;
        ComputeGridForSize(limited, false, nullptr, nullptr, &fitted);
        size =
            QSize(std::min(fitted.width(), area.width()), std::min(fitted.height(), area.height()));
    }
}

void QVGallery::BuildCells() {
    const int32_t lines = VisibleLineCount();
    if (!iRebuildCells && iRows == iBuiltRows && iColumns == iBuiltColumns &&
        lines == iBuiltLineCount && !iCells.empty())
        return;
    iRebuildCells = false;
    iCells.clear();
    if (!iDiaSuperview) return;
    while (!iDiaSuperview->GetSubviews().empty())
        (void)iDiaSuperview->RemoveSubview(iDiaSuperview->GetSubviews().back());
    const QSize cell = GetCellSize();
    for (int32_t row = 0; row < iRows; ++row) {
        for (int32_t column = 0; column < iColumns; ++column) {
            NimbPtr<NimbView> container;
            QVDiaView* dia = QVDiaView::NewCell(container);
            if (!dia || !container) {
                qWarning("QVGallery: a gallery cell could not be built");
                row = iRows;
                break;
            }
            dia->SetGallery(this);
            dia->SetPicture(nullptr);
            container->MoveTo(kCellGap + column * (cell.width() + kCellGap),
                              kCellGap + row * (cell.height() + kCellGap));
            container->SetSize(cell.width(), cell.height());
            iDiaSuperview->AddSubview(std::move(container));
            dia->BuildTitles();
            iCells.push_back(dia);
        }
    }
    iDiaSuperview->Refresh();
    iBuiltRows = iRows;
    iBuiltColumns = iColumns;
    iBuiltLineCount = lines;
}

void QVGallery::RebuildCells() {
    iRebuildCells = true;
    BuildCells();
}

void QVGallery::ClearCells() {
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset()) cell->SetAsset(nullptr);
}

void QVGallery::AssignCells() {
    if (!iPrinting) SnapFirstIndex();
    const int32_t count = iHandler ? iHandler->GetCount() : 0;
    NimbView* content = iDiaSuperview;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    for (size_t i = 0; i < iCells.size(); ++i) {
        QVDiaView* cell = iCells[i];
        const int32_t index = iFirstIndex + int32_t(i);
        QVAsset* asset = index < count ? iHandler->GetItem(index) : nullptr;
        if (asset != cell->GetAsset()) cell->SetAsset(asset);
        cell->UpdateAppearance();
    }
    if (content) (void)content->SetUpdatesEnabled(wasEnabled);
}

QVDiaView* QVGallery::FindDiaView(const QVAsset* asset) const {
    if (!asset) return nullptr;
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset() == asset) return cell;
    return nullptr;
}

bool QVGallery::HasDiaView(const NimbObject* view, int32_t* outIndex) const {
    for (size_t i = 0; i < iCells.size(); ++i) {
        if (iCells[i] == view) {
            if (outIndex) *outIndex = int32_t(i);
            return true;
        }
    }
    return false;
}

int32_t QVGallery::GetCellIndex(const QVDiaView* cell) const {
    int32_t position = int32_t(iCells.size());
    (void)HasDiaView(cell, &position);
    return iFirstIndex + position;
}

void QVGallery::PrepareCellsForPrinting() {
    for (QVDiaView* cell : iCells) {
        cell->SetBackgroundColor(Qt::white);
        cell->Refresh();
    }
}

void QVGallery::ClearEmptyCells() {
    for (QVDiaView* cell : iCells)
        if (!cell->GetAsset()) cell->MoveOutOfSight();
}

QRect QVGallery::GetCellRect(int32_t index) const {
    const QSize cell = GetCellSize();
    const int32_t columns = std::max(iColumns, 1);
    const int stepX = cell.width() + kCellGap;
    const int stepY = cell.height() + kCellGap;
    const int x = stepX * (index % columns) + kCellGap;
    const int y = stepY * (index / columns) + kCellGap - stepY * (iFirstIndex / columns);
    return QRect(QPoint(x, y), cell);
}

// --- scrolling ---------------------------------------------------------------------------

int32_t QVGallery::HiddenRows() const {
    const int32_t count = iHandler ? iHandler->GetCount() : 0;
    const int32_t columns = std::max(iColumns, 1);
    return (count + columns - 1) / columns - iRows;
}

void QVGallery::SetSliderValue(double value) { iSliderValue = std::clamp(value, 0.0, 1.0); }

void QVGallery::UpdateSlider() {
    const int32_t hidden = HiddenRows();
    const int32_t count = iHandler ? iHandler->GetCount() : 0;
    const int32_t columns = std::max(iColumns, 1);
    if (hidden > 0) {
        SnapFirstIndex();
        iSliderLineStep = 1.0 / hidden;
        iSliderPageStep = double(iRows) / hidden;
        SetSliderValue(double(iFirstIndex / columns) / hidden);
    } else {
        iSliderLineStep = 0.0;
        iSliderPageStep = 0.0;
        SetSliderValue(0.0);
    }
    const bool enabled = iRows * columns < count;
    if (!iSlider) return;
    iSlider->SetValue(int32_t(std::lround(iSliderValue * 1000)));
    iSlider->SetEnabled(enabled);
    if (QScrollBar* bar = ScrollBarOf(iSlider)) {
        bar->setProperty("qvUpdating", true);
        bar->setRange(0, std::max(hidden, 0));
        bar->setPageStep(std::max(iRows, 1));
        bar->setSingleStep(1);
        bar->setValue(iFirstIndex / columns);
        bar->setEnabled(enabled);
        bar->setProperty("qvUpdating", false);
    }
    iSlider->Refresh();
}

void QVGallery::ScrollToSlider() {
    const int32_t columns = std::max(iColumns, 1);
    const int32_t first = int32_t(std::max(0, HiddenRows()) * iSliderValue * columns);
    if (first == iFirstIndex) return;
    iFirstIndex = first;
    NimbView* content = iDiaSuperview;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    ClearCells();
    AssignCells();
    if (content) {
        (void)content->SetUpdatesEnabled(wasEnabled);
        content->Refresh();
    }
    UpdateSlider();
}

void QVGallery::SnapFirstIndex() {
    const int32_t columns = std::max(iColumns, 1);
    iFirstIndex = columns * (iFirstIndex / columns);
    iFirstIndex = std::min(iFirstIndex, columns * std::max(0, HiddenRows()));
    iFirstIndex = std::max(iFirstIndex, 0);
}

void QVGallery::ScrollToAsset(QVAsset* asset) {
    if (!iHandler || !asset) return;
    const int32_t index = iHandler->IndexOf(asset);
    if (index < 0) return;
    const int32_t columns = std::max(iColumns, 1);
    const int32_t visible = columns * std::max(iRows, 1);
    const int32_t old = iFirstIndex;
    while (index >= iFirstIndex + visible) iFirstIndex += columns;
    while (index < iFirstIndex) iFirstIndex -= columns;
    if (index < iFirstIndex || index >= iFirstIndex + visible) iFirstIndex = index;
    if (iFirstIndex != old) Refresh(false);
}

void QVGallery::HandleScrollKey(int32_t key) {
    const int32_t columns = std::max(iColumns, 1);
    const int32_t old = iFirstIndex;
    switch (key) {
        case Qt::Key_PageUp:
            iFirstIndex -= iRows * columns;
            break;
        case Qt::Key_PageDown:
            iFirstIndex += iRows * columns;
            break;
        case Qt::Key_End:
            iFirstIndex = (iHandler ? iHandler->GetCount() : 0) - 1;
            break;
        case Qt::Key_Home:
            iFirstIndex = 0;
            break;
        case Qt::Key_Up:
            iFirstIndex -= columns;
            break;
        case Qt::Key_Down:
            iFirstIndex += columns;
            break;
        default:
            return;
    }
    SnapFirstIndex();
    if (iFirstIndex != old) Refresh(false);
}

bool QVGallery::CanScrollUp() const { return iSliderValue > 0.0; }
bool QVGallery::CanScrollDown() const { return iSliderValue < 1.0 && HiddenRows() > 0; }

int32_t QVGallery::ScrollRowDown() {
    const double before = iSliderValue;
    SetSliderValue(iSliderValue + iSliderLineStep);
    const bool whole = iSliderLineStep > 0 && iSliderValue - before >= iSliderLineStep - 1e-9;
    ScrollToSlider();
    return whole ? -(GetCellSize().height() + kCellGap) : 0;
}

int32_t QVGallery::ScrollRowUp() {
    const double before = iSliderValue;
    SetSliderValue(iSliderValue - iSliderLineStep);
    const bool whole = iSliderLineStep > 0 && before - iSliderValue >= iSliderLineStep - 1e-9;
    ScrollToSlider();
    return whole ? GetCellSize().height() + kCellGap : 0;
}

void QVGallery::SetDropCopy() { iDropCopies = true; }
void QVGallery::SetDropMove() { iDropCopies = false; }

// --- status texts ------------------------------------------------------------------------

void QVGallery::SetStatusText(NimbStaticText* field, const NimbWString& text) {
    if (field && field->GetText() != text) field->SetText(text);
}

void QVGallery::UpdateCountText() {
    const int32_t n = iHandler ? iHandler->GetCount() - iHandler->CountRemovedItems() : 0;
    const NimbWString unit =
        (n > 1 || n < 0) ? Localized("$$$/objects=objects") : Localized("$$$/object=object");
    SetStatusText(iDiaCountTextField, QString::number(n) + QStringLiteral(" ") + unit);
}

void QVGallery::UpdateSelectionText() {
    const int32_t n = iHandler ? iHandler->GetSelectedCount() : 0;
    NimbWString text;
    if (n == 1)
        text = QStringLiteral("1 ") + Localized("$$$/selected object=selected object");
    else if (n > 1)
        text = QString::number(n) + QStringLiteral(" ") +
               Localized("$$$/selected objects=selected objects");
    SetStatusText(iSelCountTextField, text);
}

void QVGallery::SetHelpText(const NimbWString& text) {
    iHelpTick = NimbSystem::GetTicks();
    if (!text.isEmpty()) gHelpMouse = QCursor::pos();
    SetStatusText(iCaptionTextField, text);
}

void QVGallery::RedrawAsset(QVAsset* asset) {
    if (QVDiaView* cell = FindDiaView(asset)) cell->UpdateAppearance();
}

void QVGallery::RedrawAssets(const NimbList& assets) {
    for (int32_t i = 0; i < assets.GetCount(); ++i)
        RedrawAsset(dynamic_cast<QVAsset*>(assets.GetItem(i)));
}

void QVGallery::PlaceWindow() {
    if (!iWindow) return;
    const QPoint origin = iWindow->GetFrame().topLeft();
    QPoint position = origin;
    int collisions = 0;
    bool collided = true;
    while (collided && collisions < kMaxPlaceCollisions) {
        collided = false;
        for (QVGallery* other : Galleries()) {
            if (other == this || !other->iWindow) continue;
            if (other->iWindow->GetFrame().topLeft() != position) continue;
            ++collisions;
            collided = true;
            if (collisions % kPlaceRestartEvery == 0) position = origin + QPoint(2 * collisions, 0);
            position += QPoint(kPlaceStep, kPlaceStep);
            break;
        }
    }
    iWindow->MoveTo(position.x(), position.y());
}

// --- selection ----------------------------------------------------------------------------

std::vector<QVAsset*> QVGallery::CollectSelected() const {
    std::vector<QVAsset*> selected;
    if (!iHandler) return selected;
    for (int32_t i = 0; i < iHandler->GetSelectedCount(); ++i)
        if (QVAsset* asset = iHandler->GetSelected(i)) selected.push_back(asset);
    return selected;
}

void QVGallery::SelectionChanged() {
    if (iHandler) iHandler->MarkSelection();
    UpdateSelectionText();
}

void QVGallery::ClickSelect(QVAsset* asset, bool extend) {
    if (!asset || !iHandler) return;
    if (extend) {
        if (iHandler->IsSelected(asset))
            iHandler->Deselect(asset, true);
        else
            iHandler->Select(asset, false, true);
    } else {
        iHandler->Select(asset, true, true);
    }
    SelectionChanged();
}

void QVGallery::SetSelected(bool select, QVAsset* asset) {
    if (!asset || !iHandler) return;
    if (select)
        iHandler->Select(asset, false, true);
    else
        iHandler->Deselect(asset, false);
    SelectionChanged();
}

void QVGallery::SelectInRect(const QRect& band) {
    if (!iHandler) return;
    const QRect normal = band.normalized();
    for (int32_t i = 0; i < iHandler->GetCount(); ++i) {
        QVAsset* asset = iHandler->GetItem(i);
        if (!asset || asset->IsRemoved()) continue;
        const bool inside = GetCellRect(i).intersects(normal);
        if (inside == iHandler->IsSelected(asset)) continue;
        if (inside)
            iHandler->Select(asset, false, true);
        else
            iHandler->Deselect(asset, true);
    }
    SelectionChanged();
}

void QVGallery::DeselectAll() {
    if (!iHandler) return;
    iHandler->DeselectAll(true);
    SelectionChanged();
}

void QVGallery::ToggleSelectAll() {
    if (!iHandler) return;
    iHandler->ToggleSelectAll(true);
    SelectionChanged();
}

bool QVGallery::IsAssetSelected(const QVAsset* asset) const {
    return asset && iHandler && iHandler->IsSelected(asset);
}

void QVGallery::HandleArrowKey(int32_t key, bool shift, bool alt) {
    if (!iHandler) return;
    const int32_t selected = iHandler->GetSelectedCount();
    QVAsset* current = selected > 0 ? iHandler->GetSelected(selected - 1) : nullptr;
    if (!current && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        HandleScrollKey(key);
        return;
    }
    if (alt) return;
    const int32_t columns = std::max(iColumns, 1);
    QVAsset* target = nullptr;
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            target = (shift || key == Qt::Key_Backtab)
                         ? iHandler->PreviousAsset(current, true, true)
                         : iHandler->NextAsset(current, true, true);
            break;
        case Qt::Key_Left:
            target = iHandler->PreviousAsset(current, true, true);
            break;
        case Qt::Key_Right:
            target = iHandler->NextAsset(current, true, true);
            break;
        case Qt::Key_Up:
            target = iHandler->AssetBefore(current, columns, true, true);
            break;
        case Qt::Key_Down:
            target = iHandler->AssetAfter(current, columns, true, true);
            break;
        default:
            return;
    }
    if (target && target != current) {
        ClickSelect(target, false);
        ScrollToAsset(target);
    } else if (!current && !target) {
        if (QVAsset* first = iHandler->GetItem(0)) ClickSelect(first, false);
    }
}

// --- opening items ------------------------------------------------------------------------

void QVGallery::OpenEditorFor(QVAsset* asset) {
    if (!iHandler || !asset) return;
    // The marked images are what the editor steps through.
    iHandler->MakeCurrent();
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) {
        (void)editors->ShowEditorFor(iHandler, asset, true, false);
        return;
    }
    iHandler->BroadcastEdited();
}

void QVGallery::OpenSelection() {
    const std::vector<QVAsset*> selected = CollectSelected();
    QVAsset* first = nullptr;
    for (QVAsset* asset : selected)
        if (!asset->IsRemoved() && !asset->IsFolder()) {
            first = asset;
            break;
        }
    if (!first) return;
    // With several images the editor opens on the first and steps through
    // the others (the marked list).
    OpenEditorFor(first);
}

void QVGallery::OpenSelectedItems() {
    const std::vector<QVAsset*> selected = CollectSelected();
    QStringList refused;
    for (QVAsset* asset : selected) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        if (asset->IsFolder()) {
            (void)OpenFolderCopy(*file);
            continue;
        }
        // The shell refuses programs and desktop entries: opening a picture's
        // neighbour never runs code.
        if (OpenWithShell(file) != kNoErr) refused << file->GetName();
    }
    (void)ReportFailureList(Localized("$$$/QVGallery_CannotOpen=These items could not be opened:"),
                            refused);
}

void QVGallery::RevealSelectedItems() {
    for (QVAsset* asset : CollectSelected()) {
        NimbFile* file = asset->GetFile();
        if (!file || asset->IsRemoved()) continue;
        if (asset->IsFolder())
            (void)OpenWithShell(file);
        else
            (void)OpenContainingFolder(file);
    }
}

bool QVGallery::FillContextMenu(NimbMessage& message) {
    // The gallery's context menu comes with the print layout; the views offer none yet.
    (void)message;
    return false;
}

// --- thumbnails ------------------------------------------------------------------------------

namespace {

// A progress window for one batch; null when the resource is missing (the
// batch then runs without one and cannot be stopped).
NimbPtr<FQProgressMgr> BeginProgress(const char* title, const char* text) {
    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(3);
    if (progress) progress->Begin(Localized(title), Localized(text));
    return progress;
}

bool StepProgress(FQProgressMgr* progress, int32_t remaining, double fraction) {
    return !progress || progress->Update({}, remaining, fraction);
}

void EndProgress(NimbPtr<FQProgressMgr>& progress) {
    if (progress) progress->End();
    progress.reset();
}

}  // namespace

bool QVGallery::LoadThumbnails(bool createMissing) {
    int32_t n = 0;
    for (QVDiaView* cell : iCells)
        if (cell->GetAsset()) ++n;
    NimbPtr<FQProgressMgr> progress = FQProgressMgr::Create(3);
    if (progress) {
        progress->SetShowDelay(3);
        progress->Begin(Localized(createMissing ? "$$$/Creating Thumbnails=Creating Thumbnails"
                                                : "$$$/Loading Thumbnails=Loading Thumbnails"),
                        Localized("$$$/Remaining:=Remaining:"));
    }
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    bool stopped = false;
    int32_t done = 0;
    for (QVDiaView* cell : iCells) {
        QVAsset* asset = cell->GetAsset();
        if (!asset) {
            cell->MoveOutOfSight();
            continue;
        }
        if (!StepProgress(progress.get(), n - done, n > 0 ? double(done) / n : 1.0)) {
            stopped = true;
            break;
        }
        ++done;
        NimbPixMap* picture = asset->GetThumbnail();
        if (!picture) picture = asset->LoadThumbnail();
        if (createMissing && (!picture || (picture->GetWidth() < edge.width() &&
                                           picture->GetHeight() < edge.height()))) {
            QVSize size{float(edge.width()), float(edge.height())};
            if (NimbPixMap* made = asset->LoadThumbnailOfSize(size)) picture = made;
        }
        cell->SetPicture(picture);
    }
    EndProgress(progress);
    return !stopped;
}

void QVGallery::CreateThumbnailsAndPreviews() {
    if (!iHandler) return;
    NimbApplication* app = NimbApplication::GetApplication();
    if (app) app->RemoveIdler(this);
    const bool thumbnails = QVGalleryPrefs::GetSaveThumbnails();
    const bool previews = QVGalleryPrefs::GetSavePreviews();
    const char* title = thumbnails && previews
                            ? "$$$/Creating Previews && Thumbnails=Creating Previews && Thumbnails"
                        : thumbnails ? "$$$/Creating Thumbnails=Creating Thumbnails"
                                     : "$$$/Creating Previews=Creating Previews";
    NimbPtr<FQProgressMgr> progress = BeginProgress(title, "$$$/Remaining:=Remaining:");
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    const int32_t previewEdge = QVGalleryPrefs::GetPreviewSize();
    const int32_t count = iHandler->GetCount();
    QStringList failed;
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / std::max(count, 1))) break;
        QVAsset* asset = iHandler->GetItem(i);
        if (!asset || asset->IsRemoved() || asset->IsFolder()) continue;
        NimbErr err = kNoErr;
        if (thumbnails) {
            if (!asset->GetThumbnail()) {
                QVSize size{float(edge.width()), float(edge.height())};
                (void)asset->LoadThumbnailOfSize(size);
            }
            if (asset->IsThumbnailModified()) err = asset->SaveThumbnail();
        }
        if (previews) {
            if (!asset->GetPreview() && !asset->LoadPreview()) {
                QVSize size{float(previewEdge), float(previewEdge)};
                (void)asset->LoadPreviewOfSize(size);
            }
            if (asset->IsPreviewModified()) {
                const NimbErr previewErr = asset->SavePreview();
                if (err == kNoErr) err = previewErr;
            }
            asset->ReleasePreview();
        }
        if (err != kNoErr) failed << asset->GetName();
        QVDiaView* cell = FindDiaView(asset);
        if (!cell) {
            iFirstIndex = i;
            AssignCells();
            UpdateSlider();
            cell = FindDiaView(asset);
        }
        if (cell) cell->ShowThumbnail(true, true);
    }
    EndProgress(progress);
    UpdateSlider();
    if (app && !app->IsIdler(this)) app->AddIdler(this);
    if (!failed.isEmpty()) ReportSaveFailures(failed);
}

void QVGallery::RecreateThumbnails() {
    if (!iHandler) return;
    const std::vector<QVAsset*> selected = CollectSelected();
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Recreating thumbnails=Recreating thumbnails",
                      "$$$/Remaining thumbnails to be created=Remaining thumbnails to be created");
    const QSize edge = QVDiaView::GetThumbnailSize(iDiaType);
    const int32_t count = int32_t(selected.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / count)) break;
        QVAsset* asset = selected[size_t(i)];
        if (asset->IsRemoved()) continue;
        QVSize size{float(edge.width()), float(edge.height())};
        (void)asset->LoadThumbnailOfSize(size);
        QVDiaView* cell = FindDiaView(asset);
        if (!cell) {
            iFirstIndex = std::max(iHandler->IndexOf(asset), 0);
            AssignCells();
            UpdateSlider();
            cell = FindDiaView(asset);
        }
        if (cell) cell->ShowThumbnail(true, true);
    }
    EndProgress(progress);
}

void QVGallery::RotateThumbnails(int32_t direction) {
    const std::vector<QVAsset*> selected = CollectSelected();
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Recreating thumbnails=Recreating thumbnails",
                      "$$$/Remaining thumbnails to be created=Remaining thumbnails to be created");
    const int32_t count = int32_t(selected.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / count)) break;
        QVAsset* asset = selected[size_t(i)];
        if (asset->IsRemoved() || asset->IsFolder()) continue;
        NimbPixMap* rotated = asset->RotateThumbnail(direction == 1);
        if (QVDiaView* cell = FindDiaView(asset)) cell->SetThumbnailPicture(rotated, true);
    }
    EndProgress(progress);
}

bool QVGallery::SaveThumbnails() {
    if (!iHandler) return true;
    const bool previews = QVGalleryPrefs::GetSavePreviews();
    std::vector<QVAsset*> modified;
    for (int32_t i = 0; i < iHandler->GetCount(); ++i) {
        QVAsset* asset = iHandler->GetItem(i);
        if (!asset || asset->IsRemoved() || asset->IsFolder()) continue;
        if (asset->IsThumbnailModified() || (previews && asset->IsPreviewModified()))
            modified.push_back(asset);
    }
    if (modified.empty()) return true;
    NimbPtr<FQProgressMgr> progress =
        BeginProgress("$$$/Saving Thumbnails=Saving Thumbnails", "$$$/Remaining:=Remaining:");
    QStringList failed;
    bool stopped = false;
    const int32_t count = int32_t(modified.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!StepProgress(progress.get(), count - i, double(i) / count)) {
            stopped = true;
            break;
        }
        QVAsset* asset = modified[size_t(i)];
        NimbErr err = kNoErr;
        if (asset->IsThumbnailModified()) err = asset->SaveThumbnail();
        if (previews && asset->IsPreviewModified()) {
            const NimbErr previewErr = asset->SavePreview();
            if (err == kNoErr) err = previewErr;
        }
        if (err != kNoErr) failed << FailedItemText(asset->GetName(), err);
    }
    EndProgress(progress);
    if (!failed.isEmpty()) ReportSaveFailures(failed);
    return !stopped;
}

void QVGallery::ReportSaveFailures(const QStringList& failed) {
    (void)ReportFailureList(
        Localized("$$$/QVGalleryErrorSavingThumbnails=An arror on saving thumbnails arised "
                  "(check if some files are locked):"),
        failed);
}

// --- trash ---------------------------------------------------------------------------------------

void QVGallery::TrashSelection(bool confirm) {
    if (!iHandler) return;
    const std::vector<QVAsset*> selected = CollectSelected();
    if (selected.empty()) return;
    const bool anyReal = std::any_of(selected.begin(), selected.end(),
                                     [](QVAsset* asset) { return !asset->IsRemoved(); });
    if (confirm && anyReal) {
        const NimbString text = NimbLocalizer::LocalizeCString(
            "$$$/Do you really want to trash the selected items ? (Command supresses the "
            "confirmation.)=Do you really want to trash the selected items ? (Command supresses "
            "the confirmation.)");
        const NimbString title = NimbLocalizer::LocalizeCString("$$$/Trash them=Trash them");
        if (NimbAlert::AskCString(text.c_str(), title.c_str(), NimbAlert::kButtonsYesNo,
                                  NimbAlert::kIconStop) != NimbAlert::kAnswerYes)
            return;
    }
    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    std::vector<QVAsset*> toRemove;
    QStringList failed;
    for (QVAsset* asset : selected) {
        // Held while the trash is asked: a file-change notice may drop the handler's hold.
        asset->AddUser();
        toRemove.push_back(asset);
        if (asset->IsRemoved()) continue;
        NimbFile* file = asset->GetFile();
        if (!file) continue;
        const NimbErr err = MoveToRecycleBin(file);
        if (err == kNoErr) {
            notice->AddPath(file->Clone().release());
        } else if (err != kErrUserCancelled) {
            failed << FailedItemText(file->GetName(), err);
            toRemove.pop_back();
            (void)asset->RemoveUser();
        } else {
            // Kept by the user's choice: nothing to report, nothing to remove.
            toRemove.pop_back();
            (void)asset->RemoveUser();
        }
    }
    // What went to the trash and the placeholders leave the list now; the
    // rescan that follows agrees with it.
    for (QVAsset* asset : toRemove) {
        (void)iHandler->RemoveAsset(asset);
        (void)asset->RemoveUser();
    }
    if (notice->GetPathList() && notice->GetPathList()->GetCount() > 0) {
        notice->SetSender(this);
        notice->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    }
    notice.reset();
    (void)ReportFailureList(
        Localized("$$$/QVGallery_TrashFailed=These items could not be moved to the trash:"),
        failed);
    UpdateSelectionText();
    PostHandlerUpdate();
    PostDelayedUpdate();
}

void QVGallery::PurgeRemoved() {
    if (iHandler) iHandler->PurgeRemoved();
    Redraw(false);
}

// --- notifications -------------------------------------------------------------------------------

bool QVGallery::HandleFileChanged(NimbMessage& message) {
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    if (!asset || !iHandler || !iHandler->Contains(asset)) return false;
    asset->AddUser();
    for (QVDiaView* cell : iCells) {
        if (cell->GetAsset() != asset) continue;
        cell->SetAsset(nullptr);
        cell->SetAsset(asset);
        cell->UpdateAppearance();
    }
    const bool handled = iHandler->HandleMessage(message);
    (void)asset->RemoveUser();
    return handled;
}

bool QVGallery::AnyPathInShownFolder(const NimbList* paths) const {
    const NimbFile* folder = GetShownFolder();
    if (!folder || !paths) return false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        if (file && IsPathInFolder(folder->GetPath(), file->GetPath())) return true;
    }
    return false;
}

bool QVGallery::HandleDeleted(const QVBroadcastModifiedFiles& notice) {
    if (notice.GetSender() == this || !notice.GetPathList() || !iHandler) return false;
    const NimbList* paths = notice.GetPathList();
    if (IsFolderHandler()) {
        if (AnyPathInShownFolder(paths)) UpdateHandler();
        return true;
    }
    bool removed = false;
    for (int32_t i = 0; i < paths->GetCount(); ++i) {
        const auto* file = dynamic_cast<const NimbFile*>(paths->GetItem(i));
        if (!file) continue;
        QVAsset* asset = nullptr;
        if (!QVAsset::FindAsset(*file, &asset) || !asset) continue;
        asset->AddUser();
        if (iHandler->Contains(asset)) removed = iHandler->RemoveAsset(asset) || removed;
        (void)asset->RemoveUser();
    }
    if (removed) UpdateHandler();
    return true;
}

bool QVGallery::DestinationConcernsShownFolder(const QVBroadcastModifiedFiles& notice) const {
    const auto* destination = dynamic_cast<const NimbFile*>(notice.GetObject());
    const NimbFile* folder = GetShownFolder();
    if (!destination || !folder) return false;
    if (destination->IsSameFile(*folder)) return true;
    const auto* folderHandler = dynamic_cast<const QVFolderAssetHandler*>(iHandler);
    return folderHandler && folderHandler->IncludesSubfolders() &&
           IsPathInFolder(folder->GetPath(), destination->GetPath());
}

bool QVGallery::HandleCopied(const QVBroadcastModifiedFiles& notice) {
    if (!iFileBrowser || !IsFolderHandler() || notice.GetSender() == this) return false;
    if (DestinationConcernsShownFolder(notice)) UpdateHandler();
    return true;
}

bool QVGallery::HandleMoved(const QVBroadcastModifiedFiles& notice) {
    if (!iFileBrowser || !IsFolderHandler()) return false;
    if (DestinationConcernsShownFolder(notice)) UpdateHandler();
    (void)HandleDeleted(notice);
    return true;
}

bool QVGallery::HandleRenamed(const QVBroadcastModifiedFiles& notice) {
    if (!iFileBrowser || !IsFolderHandler()) return false;
    const NimbFile* folder = GetShownFolder();
    if (!folder) return false;
    const NimbWString oldPath = notice.GetOldPath();
    const NimbWString shown = folder->GetPath();
    if (IsSamePath(oldPath, shown)) {
        auto renamed = MakeNimb<NimbFile>(notice.GetNewPath());
        const NimbWString name = renamed->GetName();
        iHandler->SetFolder(std::move(renamed));
        SetTitle(name);
        if (iWindow) iWindow->UpdateTargets(0);
        return true;
    }
    if (!IsPathInFolder(shown, oldPath)) return true;
    const auto* folderHandler = dynamic_cast<const QVFolderAssetHandler*>(iHandler);
    if (folderHandler && folderHandler->IncludesSubfolders()) {
        UpdateHandler();
    } else if (IsSamePath(GetParentPathW(oldPath), shown)) {
        UpdateHandler();
    }
    return true;
}
