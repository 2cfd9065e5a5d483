#include "gallery/QVGallery.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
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
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGalleryContactSheets.h"
#include "gallery/QVGalleryContextMenu.h"
#include "gallery/QVGalleryFileNotices.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryLayout.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryStatusLine.h"
#include "gallery/QVGalleryThumbnailKeeper.h"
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
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbStaticText.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVGallery, NimbModule)

namespace {

// A folder this close to the root is too big to scan with its subfolders.
constexpr int kMinRecursiveDepth = 4;
// Where a new window goes when it would cover another gallery window exactly.
constexpr int kPlaceStep = 20;
constexpr int kMaxPlaceCollisions = 100;
constexpr int kPlaceRestartEvery = 10;

std::vector<QVGallery*>& Galleries() {
    static std::vector<QVGallery*> galleries;
    return galleries;
}

QVGallery* gDragSource = nullptr;

bool WithBrowser() {
    const QVAppServices* app = QVAppServices::Get();
    return app ? app->UseGalleryWithBrowser() : true;
}

void AddRecentFolder(const NimbFile& folder) {
    if (folder.GetName().isEmpty()) return;
    if (QVAppServices* app = QVAppServices::Get()) app->AddRecentItem(folder, -1);
}

}  // namespace

QVGallery::QVGallery()
    : iStatusLine(std::make_unique<QVGalleryStatusLine>(iHandler)),
      iGrid(std::make_unique<QVGalleryGrid>(QVGalleryGrid::Needs{
          this, iWindow, iHandler, iDiaType, [this] { return iLayout->GetChromeSize(); },
          [this] { Refresh(false); }, [this] { iThumbnails->TrimThumbnails(); }})),
      iLayout(std::make_unique<QVGalleryLayout>(
          QVGalleryLayout::Needs{iWindow, iShowBrowserButton, iFileBrowser, iHandler, *iGrid,
                                 *iStatusLine, [this] { FitWindow(); }, [this] { Redraw(true); }})),
      iSelection(std::make_unique<QVGallerySelectionModel>(iHandler, *iGrid, *iStatusLine)),
      iThumbnails(
          std::make_unique<QVGalleryThumbnailKeeper>(iHandler, iDiaType, *iGrid, *iSelection)),
      iContactSheets(std::make_unique<QVGalleryContactSheets>(QVGalleryContactSheets::Needs{
          *this, iTitle, iHandler, *iGrid, *iThumbnails, [this] { Redraw(true); }})) {}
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
    // A window whose size and place were kept comes back as it was left;
    // a new one is snapped to whole cells.
    NimbPrefSpace* prefs = NimbApplication::GetApplication()
                               ? NimbApplication::GetApplication()->GetPrefSpace()
                               : nullptr;
    const bool kept = prefs && !gallery->iWindow->GetPrefKey().empty() &&
                      prefs->HasKey(gallery->iWindow->GetPrefKey() + "_W");
    gallery->iWindow->ReadPrefs();
    gallery->PlaceWindow();
    if (!kept) gallery->FitWindow();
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

bool QVGallery::IsInFrontWindow() const {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    return front && iWindow == front;
}

void QVGallery::CloseAllGalleries() {
    // Deleting a gallery takes it off the list: work on a copy.
    const std::vector<QVGallery*> galleries = Galleries();
    for (QVGallery* gallery : galleries) {
        // The program ends with the window open: the next start shows it where it was.
        if (gallery->iWindow && gallery->iWindow->IsVisible()) gallery->iWindow->WritePrefs();
        gallery->Dispose();
    }
}

void QVGallery::SetDragSource(QVGallery* gallery) { gDragSource = gallery; }
QVGallery* QVGallery::GetDragSource() { return gDragSource; }

// --- life cycle ---------------------------------------------------------------------

NimbErr QVGallery::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<QVGalleryWin>("iWindow", iWindow);
    NimbControl* slider = nullptr;
    NimbView* cellSuperview = nullptr;
    (void)stream.ReadReferenceAs<NimbControl>("iSlider", slider);
    (void)stream.ReadReferenceAs<NimbView>("iDiaSuperview", cellSuperview);
    iGrid->SetViews(cellSuperview, slider);
    NimbStaticText* countField = nullptr;
    NimbStaticText* selectionField = nullptr;
    NimbStaticText* captionField = nullptr;
    (void)stream.ReadReferenceAs<NimbStaticText>("iDiaCountTextField", countField);
    (void)stream.ReadReferenceAs<NimbStaticText>("iSelCountTextField", selectionField);
    (void)stream.ReadReferenceAs<NimbStaticText>("iCaptionTextField", captionField);
    iStatusLine->SetFields(countField, selectionField, captionField);
    (void)stream.ReadReferenceAs<QVGalleryView>("iGalleryView", iGalleryView);
    (void)stream.ReadReferenceAs<NimbControl>("iRecursiveButton", iRecursiveButton);
    // The browser's references exist only in the resource with the browser.
    if (stream.NextMemberName() == "iBrowserSplitView") {
        NimbView* browserSplitView = nullptr;
        NimbView* favoritesSplitView = nullptr;
        (void)stream.ReadReferenceAs<NimbView>("iBrowserSplitView", browserSplitView);
        (void)stream.ReadReferenceAs<NimbCheckBox>("iShowBrowserButton", iShowBrowserButton);
        (void)stream.ReadReferenceAs<QVFileBrowserViewHandler>("iFileBrowser", iFileBrowser);
        (void)stream.ReadReferenceAs<NimbView>("iFavoritesSplitView", favoritesSplitView);
        iLayout->SetPaneViews(browserSplitView, favoritesSplitView);
    }
    iDiaType = std::clamp(QVGalleryPrefs::GetDiaType(), 0, 2);
    iGrid->SetFitting(true);
    iGrid->SetFirstIndex(0);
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
    QVGalleryFileNotices::Listen(*this);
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
    iGrid->ConnectScrollBar(this);
    return kNoErr;
}

NimbErr QVGallery::Start() {
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    // Every view of the resource is complete now (controls hold their values).
    QVGalleryContextMenu::Install(*this);
    iLayout->Start();
    return kNoErr;
}

void QVGallery::FreeMembers() {
    QVGalleryFileNotices::StopListening(*this);
    QVAppServices* app = QVAppServices::Get();
    const bool noStreaming = app && app->IsSwitchOn("noThumbnailStreaming");
    if (!noStreaming && QVGalleryPrefs::GetSaveThumbnails() && iHandler) (void)SaveThumbnails();
    std::vector<QVGallery*>& galleries = Galleries();
    galleries.erase(std::remove(galleries.begin(), galleries.end(), this), galleries.end());
    RemoveOpenGallery(this);
    iThumbnails->LetGo();
    if (gDragSource == this) gDragSource = nullptr;
    if (iUpdatePosted || iDeletePosted || iFolderSwitchPosted)
        NimbMessageQueue::Get().RemovePostedMessages(this);
    iPendingFolder.reset();
    iSelection->SetRevealFile(nullptr);
    iSelection->ClearFilesToSelect();
    if (iWindow) {
        iWindow->SetGallery(nullptr);
        iWindow->SetPopupHandler(nullptr);
        if (iWindow->GetNextHandler() == this) iWindow->SetNextHandler(nullptr);
    }
    if (iGalleryView) iGalleryView->SetGallery(nullptr);
    if (iFileBrowser) iFileBrowser->SetTarget(nullptr);
    iGrid->DetachCells();
    if (QVAssetHandler* handler = iHandler) {
        iHandler = nullptr;
        if (handler->GetListener() == this) handler->SetListener(nullptr);
        (void)handler->RemoveUser();
    }
    iTitle.clear();
    iStatusLine->DropHelpTimeout();
    NimbModule::FreeMembers();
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
    iGrid->SetFirstIndex(0);
    // A list without a folder (a search's) has nothing to browse.
    if (!IsFolderHandler() && iShowBrowserButton && iShowBrowserButton->IsChecked()) {
        iShowBrowserButton->SetChecked(false);
        iLayout->SetBrowserShown(false);
    }
}

int32_t QVGallery::GetDiaType() const { return iDiaType; }

void QVGallery::SetDiaType(int32_t type) {
    type = std::clamp(type, 0, 2);
    if (type == iDiaType) return;
    iDiaType = type;
    // Another cell size lays the cells out again inside the window as it
    // is: the window never moves or changes size under the user.
    iForceRedraw = true;
    Refresh(true);
}

void QVGallery::UpdateLayout() {
    // The same for another title layout (an editor that opens may bring one).
    iForceRedraw = true;
    Refresh(false);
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
    iGrid->SetFirstIndex(0);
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

void QVGallery::ChangeFolder(const NimbFile& folder) {
    auto* folderHandler = dynamic_cast<QVFolderAssetHandler*>(iHandler);
    if (!folderHandler || !folder.IsFolder()) return;
    if (const NimbFile* shown = GetShownFolder(); shown && shown->IsSameFile(folder)) return;
    if (iRecursiveButton && iRecursiveButton->GetValue() &&
        GetFolderDepth(&folder) < kMinRecursiveDepth) {
        iRecursiveButton->SetValue(0);
        iRecursiveButton->Refresh();
    }
    iGrid->SetFirstIndex(0);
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
    // Only a folder of its own is shown: a file row or a link changes nothing.
    const NimbFile folder(path);
    if (path.isEmpty() || !folder.IsFolder() || folder.IsSymLink()) return;
    ChangeFolder(folder);
}

bool QVGallery::IsBrowserShown() const { return iLayout->IsBrowserShown(); }
bool QVGallery::AreFavoritesShown() const { return iLayout->AreFavoritesShown(); }

void QVGallery::FocusGalleryView() {
    if (!iGalleryView) return;
    iGalleryView->Focus();
    if (NimbApplication* app = NimbApplication::GetApplication()) app->SetTarget(iGalleryView);
}

void QVGallery::DeleteLater() {
    if (iDeletePosted) return;
    iDeletePosted = true;
    NimbMessage::Post(this, this, QVAssetMgr::kMsgDeleteLater);
}

void QVGallery::UpdateHandler() {
    if (iHandler) iHandler->Update();
}

void QVGallery::PostHandlerUpdate() {
    if (iHandler) iHandler->PostUpdate();
}

// --- grid and scrolling -------------------------------------------------------------------

NimbView* QVGallery::GetDiaSuperview() const { return iGrid->GetCellSuperview(); }
NimbControl* QVGallery::GetSlider() const { return iGrid->GetSlider(); }
int32_t QVGallery::GetColumns() const { return iGrid->GetColumns(); }
int32_t QVGallery::GetRows() const { return iGrid->GetRows(); }
int32_t QVGallery::GetFirstIndex() const { return iGrid->GetFirstIndex(); }
const std::vector<QVDiaView*>& QVGallery::GetCells() const { return iGrid->GetCells(); }

void QVGallery::ComputeGrid(QSize& size) {
    QSize fitted;
    iGrid->ComputeGridForSize(size, iGrid->UseNearestCells(), nullptr, nullptr, &fitted);
    size = fitted;
}

QVDiaView* QVGallery::FindDiaView(const QVAsset* asset) const { return iGrid->FindDiaView(asset); }

bool QVGallery::HasDiaView(const NimbObject* view, int32_t* outIndex) const {
    return iGrid->HasDiaView(view, outIndex);
}

int32_t QVGallery::GetCellIndex(const QVDiaView* cell) const { return iGrid->GetCellIndex(cell); }
QRect QVGallery::GetCellRect(int32_t index) const { return iGrid->GetCellRect(index); }
int32_t QVGallery::ScrollRowDown() { return iGrid->ScrollRowDown(); }
int32_t QVGallery::ScrollRowUp() { return iGrid->ScrollRowUp(); }
void QVGallery::UpdateSlider() { iGrid->UpdateSlider(); }
void QVGallery::ScrollToAsset(QVAsset* asset) { iGrid->ScrollToAsset(asset); }
void QVGallery::HandleScrollKey(int32_t key) { iGrid->HandleScrollKey(key); }

// --- thumbnails ----------------------------------------------------------------------------

bool QVGallery::LoadThumbnails(bool createMissing) {
    return iThumbnails->LoadThumbnails(createMissing);
}

bool QVGallery::SaveThumbnails() { return iThumbnails->SaveThumbnails(); }
int32_t QVGallery::GetParkedThumbnailCount() const { return iThumbnails->GetParkedCount(); }

// --- trash and file notices ---------------------------------------------------------------

void QVGallery::TrashSelection(bool confirm) {
    QVGalleryFileNotices::TrashSelection(*this, confirm);
}

bool QVGallery::HandleFileChanged(NimbMessage& message) {
    return QVGalleryFileNotices::HandleFileChanged(*this, message);
}

void QVGallery::PurgeRemoved() {
    if (iHandler) iHandler->PurgeRemoved();
    Redraw(false);
}

// --- redrawing -----------------------------------------------------------------------------

void QVGallery::Redraw(bool force) {
    // The sheets being printed keep their grid; the screen's comes back after the job.
    if (IsPrinting()) return;
    NimbView* content = iWindow;
    const bool wasEnabled = content ? content->SetUpdatesEnabled(false) : true;
    iLayout->LayOutParts();
    iGrid->UpdateGrid();
    iGrid->BuildCells();
    if (content) {
        (void)content->SetUpdatesEnabled(wasEnabled);
        content->Refresh();
    }
    iGrid->AssignCells();
    iStatusLine->UpdateSelectionText();
    iStatusLine->UpdateCountText();
    iGrid->UpdateSlider();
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
        iGrid->ComputeGridForSize(limited, false, nullptr, nullptr, &fitted);
        size =
            QSize(std::min(fitted.width(), area.width()), std::min(fitted.height(), area.height()));
    }
}

// --- selection -----------------------------------------------------------------------------

void QVGallery::ClickSelect(QVAsset* asset, bool extend) { iSelection->ClickSelect(asset, extend); }
void QVGallery::SetSelected(bool select, QVAsset* asset) { iSelection->SetSelected(select, asset); }
void QVGallery::DeselectAll() { iSelection->DeselectAll(); }
void QVGallery::ToggleSelectAll() { iSelection->ToggleSelectAll(); }

bool QVGallery::IsAssetSelected(const QVAsset* asset) const {
    return iSelection->IsSelected(asset);
}

// --- status texts ------------------------------------------------------------------------

void QVGallery::UpdateSelectionText() { iStatusLine->UpdateSelectionText(); }
NimbStaticText* QVGallery::GetCountTextField() const { return iStatusLine->GetCountField(); }

NimbStaticText* QVGallery::GetSelectionTextField() const {
    return iStatusLine->GetSelectionField();
}

NimbStaticText* QVGallery::GetCaptionTextField() const { return iStatusLine->GetCaptionField(); }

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
