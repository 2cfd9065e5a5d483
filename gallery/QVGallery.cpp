#include "gallery/QVGallery.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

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
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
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
#include "nimb/gui/QVSplitView50.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVGallery, NimbModule)

namespace {

// The five file notifications every gallery follows.
constexpr uint32_t kListenedCodes[] = {
    QVAsset::kMsgFileChanged, QVBroadcastModifiedFiles::kMsgRenamed,
    QVBroadcastModifiedFiles::kMsgMoved, QVBroadcastModifiedFiles::kMsgDeleted,
    QVBroadcastModifiedFiles::kMsgCopied};

// The help line empties once it has shown this long and the mouse moved.
constexpr int kHelpLineMilliseconds = 41 * 1000 / 60;
// A folder this close to the root is too big to scan with its subfolders.
constexpr int kMinRecursiveDepth = 4;
// Where a new window goes when it would cover another gallery window exactly.
constexpr int kPlaceStep = 20;
constexpr int kMaxPlaceCollisions = 100;
constexpr int kPlaceRestartEvery = 10;

const char* const kSplitPercentKey = "Gallery_SplitViewPercent";
const char* const kFavoritesPercentKey = "Gallery_FavoriteSplitViewPercent";
const char* const kFavoritesVisibleKey = "Gallery_FavoriteSplitViewVisible";

std::vector<QVGallery*>& Galleries() {
    static std::vector<QVGallery*> galleries;
    return galleries;
}

QVGallery* gDragSource = nullptr;

// Empties the help line once it has shown for kHelpLineMilliseconds and the
// mouse has left the place where it was set: a single-shot timer started by
// the hover, then, while the mouse still rests there, the first move, enter
// or leave the program sees. Nothing runs while the line is empty.
class HelpLineTimeout : public QObject {
public:
    explicit HelpLineTimeout(std::function<void()> clear) : iClear(std::move(clear)) {
        iTimer.setSingleShot(true);
        iTimer.setInterval(kHelpLineMilliseconds);
        connect(&iTimer, &QTimer::timeout, this, [this] { Expired(); });
    }
    ~HelpLineTimeout() override { StopWatchingMoves(); }

    void Start() {
        StopWatchingMoves();
        iMouse = QCursor::pos();
        iTimer.start();
    }
    void Stop() {
        iTimer.stop();
        StopWatchingMoves();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QPoint mouse;
        switch (event->type()) {
            case QEvent::MouseMove:
                mouse = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                break;
            case QEvent::Enter:
                mouse = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
                break;
            case QEvent::Leave:
                mouse = QCursor::pos();
                break;
            default:
                return QObject::eventFilter(watched, event);
        }
        if (mouse != iMouse) {
            StopWatchingMoves();
            iClear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Expired() {
        if (QCursor::pos() != iMouse) {
            iClear();
            return;
        }
        if (!iWatchingMoves) {
            QCoreApplication::instance()->installEventFilter(this);
            iWatchingMoves = true;
        }
    }
    void StopWatchingMoves() {
        if (!iWatchingMoves) return;
        iWatchingMoves = false;
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

    QTimer iTimer;
    QPoint iMouse;
    bool iWatchingMoves = false;
    std::function<void()> iClear;
};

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

QVGallery::QVGallery() : iSelection(std::make_unique<QVGallerySelectionModel>(*this)) {}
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

int32_t QVGallery::GetFrontDiaType() { return QVAssetGallery::GetFrontDiaType(); }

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
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        split->SetPercent(1.0f - iFavoritesPercent);
    InstallContextMenu();
    InstallPaneHandle();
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
    LetGoOfThumbnails();
    if (gDragSource == this) gDragSource = nullptr;
    if (iUpdatePosted || iDeletePosted || iFolderSwitchPosted)
        NimbMessageQueue::Get().RemovePostedMessages(this);
    iPendingFolder.reset();
    iSelection->SetRevealFile(nullptr);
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
    iHelpLineTimeout.reset();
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
    // Another cell size or title layout (an editor that opens may bring
    // one) lays the cells out again inside the window as it is: the window
    // never moves or changes size under the user.
    Refresh(typeChanged);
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

void QVGallery::SetRevealFile(NimbPtr<NimbFile> file) {
    iSelection->SetRevealFile(std::move(file));
}

void QVGallery::AddFileToSelect(NimbPtr<NimbFile> file) {
    iSelection->AddFileToSelect(std::move(file));
}

void QVGallery::ClearFilesToSelect() { iSelection->ClearFilesToSelect(); }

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
    // Only a folder of its own is shown: a file row or a link changes nothing.
    const NimbFile folder(path);
    if (path.isEmpty() || !folder.IsFolder() || folder.IsSymLink()) return;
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
    // The tree takes what the favourites leave.
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        split->SetPercent(1.0f - iFavoritesPercent);
    if (store->HasKey(kFavoritesVisibleKey))
        iFavoritesShown = store->GetBool(kFavoritesVisibleKey, iFavoritesShown);
    LayOutParts();
}

void QVGallery::WriteSplitState() {
    if (!iBrowserSplitView) return;
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    if (!store) return;
    if (auto* split = dynamic_cast<QVSplitView50*>(iBrowserSplitView))
        iFavoritesPercent = 1.0f - split->GetPercent();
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
    NimbMessage::Post(this, this, QVAssetMgr::kMsgDeleteLater);
}

void QVGallery::UpdateHandler() {
    if (iHandler) iHandler->Update();
}

void QVGallery::PostHandlerUpdate() {
    if (iHandler) iHandler->PostUpdate();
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

bool QVGallery::IsDropCopy() const { return iSelection->IsDropCopy(); }
void QVGallery::SetDropCopy() { iSelection->SetDropCopy(true); }
void QVGallery::SetDropMove() { iSelection->SetDropCopy(false); }
void QVGallery::ResetSelectionAnchor() { iSelection->SetAnchor(-1); }
void QVGallery::SetSelectionAnchor(int32_t index) { iSelection->SetAnchor(index); }

// --- selection -----------------------------------------------------------------------------

void QVGallery::ClickSelect(QVAsset* asset, bool extend) { iSelection->ClickSelect(asset, extend); }
void QVGallery::SetSelected(bool select, QVAsset* asset) { iSelection->SetSelected(select, asset); }
void QVGallery::SelectInRect(const QRect& band) { iSelection->SelectInRect(band); }
void QVGallery::DeselectAll() { iSelection->DeselectAll(); }
void QVGallery::ToggleSelectAll() { iSelection->ToggleSelectAll(); }

bool QVGallery::IsAssetSelected(const QVAsset* asset) const {
    return iSelection->IsSelected(asset);
}

void QVGallery::HandleArrowKey(int32_t key, bool shift, bool alt) {
    iSelection->HandleArrowKey(key, shift, alt);
}

// --- status texts ------------------------------------------------------------------------

void QVGallery::SetStatusText(NimbStaticText* field, const NimbWString& text) {
    if (field && field->GetText() != text) field->SetText(text);
}

void QVGallery::UpdateCountText() {
    // A folder deleted while it is shown leaves an empty gallery: it says
    // why, in the place where the count would be, rather than "0 objects".
    NimbFile* folder = iHandler ? iHandler->GetFolder() : nullptr;
    if (folder && !folder->GetPath().isEmpty() && !folder->Exists()) {
        SetStatusText(iDiaCountTextField,
                      Localized("$$$/QVGallery_FolderGone=The folder “^0” no longer exists.")
                          .replace(QStringLiteral("^0"), folder->GetName()));
        if (iDiaCountTextField) {
            if (QWidget* widget = iDiaCountTextField->GetWidget())
                widget->setToolTip(folder->GetPath());
            // Nothing can be selected any more: the notice takes the
            // selection's place too, so the folder's name is not cut off.
            if (iSelCountTextField) {
                SetStatusText(iSelCountTextField, {});
                QRect frame = iDiaCountTextField->GetFrame();
                frame.setRight(std::max(frame.right(), iSelCountTextField->GetFrame().right()));
                iDiaCountTextField->SetFrame(frame);
            }
        }
        return;
    }
    const int32_t n = iHandler ? iHandler->GetCount() - iHandler->CountRemovedItems() : 0;
    const NimbWString unit =
        n != 1 ? Localized("$$$/objects=objects") : Localized("$$$/object=object");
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
    auto* timeout = static_cast<HelpLineTimeout*>(iHelpLineTimeout.get());
    if (text.isEmpty()) {
        if (timeout) timeout->Stop();
    } else if (QCoreApplication::instance()) {
        if (!timeout) {
            iHelpLineTimeout = std::make_unique<HelpLineTimeout>([this] { SetHelpText({}); });
            timeout = static_cast<HelpLineTimeout*>(iHelpLineTimeout.get());
        }
        timeout->Start();
    }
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
