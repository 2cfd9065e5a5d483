/*
 * Shows one asset's thumbnail in a gallery cell with its text lines below, and turns mouse and
 * drag input into selection, opening, dragging out and dropping in. SetAsset ties the cell to an
 * asset, takes its picture or queues a load, and refills the lines; Draw then paints the picture
 * held by the base class or hands the work to the thumbnail thread. A gesture runs through flags
 * that MouseDown sets, MouseDrag reads and changes, and MouseUp clears. All cells share one
 * defer-drawing switch, which a press on a picture turns off and a release turns on.
 */
#include "gallery/QVDiaView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVSidecarListing.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileUtils.h"
#include "gallery/QVDiaTitle.h"
#include "gallery/QVDigView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryStatusLine.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVThreadDrawThumbnails.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbDrag.h"
#include "nimb/gui/NimbDragItem.h"

NIMB_DEFINE_CLASS(QVDiaView, NimbPictureView)

namespace {
constexpr const char* kCellModuleName = "ModuleNewDiaView";
constexpr uint32_t kCellModuleCode = FourCC("GADV");
constexpr const char* kTitleModuleName = "ModuleDiaTitle";
constexpr uint32_t kTitleModuleCode = FourCC("GADT");
// Indexed by dia type; GetThumbnailSize clamps the index, so a type of -1 gives 82 and type 1
// gives 114.
constexpr int32_t kThumbnailEdges[QVDiaView::kDiaTypeCount] = {82, 114, 202};
constexpr int32_t kStatusIconSize = 16;

bool gDeferDrawing = false;
// Drags over cells ask CanAcceptDrag again while one is being answered.
bool gInCanAccept = false;

// The status icons come from the program's pictures when it has them,
// else they are drawn: a round mark, green for our captions, amber for others'.
void DrawStatusIcon(QPainter& painter, const QPoint& topLeft, QVCaptionStatus status) {
    static NimbPtr<NimbPixMap> icons[2];
    static bool loaded = false;
    // The flag is set whether or not the pictures load, so a program without them is asked once
    // and not on every draw.
    if (!loaded) {
        loaded = true;
        icons[0] = NimbPictureView::LoadResourcePicture("1850");
        icons[1] = NimbPictureView::LoadResourcePicture("1852");
    }
    const NimbPixMap* icon = icons[status == QVCaptionStatus::kByQuorvel ? 1 : 0].get();
    if (icon && !icon->IsNull()) {
        painter.drawImage(topLeft, icon->GetImage());
        return;
    }
    // The mark is 16 - 2 = 14 pixels square, which leaves room for its outline within the icon's
    // size.
    const QRect box(topLeft, QSize(kStatusIconSize - 2, kStatusIconSize - 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(status == QVCaptionStatus::kByQuorvel ? QColor(40, 150, 60)
                                                           : QColor(220, 150, 20));
    painter.drawEllipse(box);
    painter.drawLine(box.left() + 4, box.center().y(), box.right() - 4, box.center().y());
    painter.drawLine(box.left() + 4, box.center().y() + 3, box.right() - 6, box.center().y() + 3);
    painter.restore();
}

NimbView* FindDiaViewIn(NimbView* view) {
    if (!view) return nullptr;
    // Depth first, the view itself before its subviews. The result is typed as a plain view but
    // has passed this cast, which is what allows NewCell its static_cast.
    if (dynamic_cast<QVDiaView*>(view)) return view;
    for (NimbView* sub : view->GetSubviews())
        if (NimbView* found = FindDiaViewIn(sub)) return found;
    return nullptr;
}

template <class T>
T* FindIn(NimbView* view) {
    if (!view) return nullptr;
    if (T* hit = dynamic_cast<T*>(view)) return hit;
    for (NimbView* sub : view->GetSubviews())
        if (T* found = FindIn<T>(sub)) return found;
    return nullptr;
}

// A view of a module's objects taken out of its superview (or out of the
// module when it is top-level); the caller owns it.
NimbPtr<NimbView> Detach(NimbModule& module, NimbView* view) {
    if (!view) return nullptr;
    if (NimbView* super = view->GetSuperview()) return super->RemoveSubview(view);
    NimbPtr<NimbObject> object = module.TakeObject(view);
    if (!object) return nullptr;
    return NimbPtr<NimbView>(static_cast<NimbView*>(object.release()));
}

// The listing of the gallery's last scan, which a cell's caption read
// trusts until the folder's watch reports a change (QVSidecarListing).
std::shared_ptr<const QVSidecarListing> ScanListingOf(const QVGallery* gallery) {
    const QVAssetHandler* handler = gallery ? gallery->GetAssetHandler() : nullptr;
    // Returned as a shared pointer, so a caller keeps the listing alive while reading from it even
    // if the handler moves on to another.
    return handler ? handler->GetSidecarListing() : nullptr;
}
}  // namespace

QVDiaView::QVDiaView() = default;
QVDiaView::~QVDiaView() { FreeMembersOnce(); }

// --- sizes and building -------------------------------------------------------------

QSize QVDiaView::GetThumbnailSize(int32_t diaType) {
    const int32_t edge = kThumbnailEdges[std::clamp(diaType, 0, kDiaTypeCount - 1)];
    return QSize(edge, edge);
}

int32_t QVDiaView::GetTitleLineHeight() {
    // Titles use the application's font (their resource names none); without a
    // GUI application there are no fonts to measure.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kMinTitleLineHeight;
    return std::max<int32_t>(kMinTitleLineHeight, QFontMetrics(QGuiApplication::font()).height());
}

QSize QVDiaView::GetCellSize(int32_t diaType, int32_t visibleColumns) {
    const QSize thumbnail = GetThumbnailSize(diaType);
    // Without visible columns the cell is the bare thumbnail, with no padding either. Otherwise
    // the padding is counted twice, and BuildTitles must take off the same amounts when it divides
    // the cell.
    if (visibleColumns <= 0) return thumbnail;
    return QSize(thumbnail.width(), thumbnail.height() + GetTitleLineHeight() * visibleColumns +
                                        kTitleAreaPadding + kTitleAreaPadding);
}

void QVDiaView::SetDeferDrawing(bool defer) { gDeferDrawing = defer; }
bool QVDiaView::GetDeferDrawing() { return gDeferDrawing; }

QVDiaView* QVDiaView::NewCell(NimbPtr<NimbView>& outContainer) {
    // The caller owns the cell through this container, and the returned pointer is only borrowed
    // from it. Every failure returns null with the container empty.
    outContainer.reset();
    NimbPtr<NimbModule> module = NimbModule::Create(kCellModuleName, kCellModuleCode);
    if (!module) return nullptr;
    QVDiaView* cell = nullptr;
    for (NimbObject* object : module->GetObjects())
        if (!cell) cell = static_cast<QVDiaView*>(FindDiaViewIn(dynamic_cast<NimbView*>(object)));
    if (!cell || !cell->GetAllContainingSuperView()) return nullptr;
    // The outer view has to leave the module before this function ends, because the module and
    // what it still holds go with the local pointer.
    outContainer = Detach(*module, cell->GetAllContainingSuperView());
    if (!outContainer) return nullptr;
    return cell;
}

NimbErr QVDiaView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbPictureView::InitFromStream(stream);
    // The references are read in the order the resource stores them, and the first error skips the
    // rest.
    if (err == kNoErr) err = stream.ReadReferenceAs("iTitleSuperView", iTitleSuperView);
    if (err == kNoErr)
        err = stream.ReadReferenceAs("iAllContainingSuperView", iAllContainingSuperView);
    if (err == kNoErr) err = stream.ReadReferenceAs("iReferenceTitle", iReferenceTitle);
    return err;
}

NimbErr QVDiaView::FinishCreate() {
    NimbErr err = NimbPictureView::FinishCreate();
    // The list starts again with the resource's own line as index 0. BuildTitles counts on from
    // there and copies that line's colours and font to the others.
    iTitles.clear();
    if (iReferenceTitle) {
        iReferenceTitle->SetDiaView(this);
        iTitles.push_back(iReferenceTitle);
    }
    return err;
}

void QVDiaView::FreeMembers() {
    // Messages still queued for this cell must go first, or one could be delivered to a view that
    // no longer exists.
    NimbMessageQueue::Get().RemovePostedMessages(this);
    iUpdatePosted = false;
    // The cell's share of the picture goes with the base.
    iPictureIsAssets = false;
    // The lines belong to the outer view, which may have freed them already.
    iTitles.clear();
    // Load and redraw jobs can outlive a draw call, and a redraw job is queued with this cell's
    // pointer, so they are cancelled while the cell is still whole.
    QVThreadDrawThumbnails::CancelJobs(this, nullptr);
    if (iAsset) {
        QVAsset* asset = iAsset;
        // Cleared before the user count drops, so nothing that RemoveUser sets off can reach the
        // asset through this cell.
        iAsset = nullptr;
        (void)asset->RemoveUser();
    }
    // The overlay is owned by the grid's cell superview, which is why it is forgotten here and not
    // deleted.
    iOverlay = nullptr;
    NimbPictureView::FreeMembers();
}

bool QVDiaView::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case NimbMessageHandler::kCmdPlaceholder:
            return true;
        case QVAssetHandler::kMsgUpdate:
            if (message.IsEnableQuery()) return true;
            // Cleared before the handler is told, so a request made while it reacts can post a new
            // message instead of being swallowed.
            iUpdatePosted = false;
            if (iGallery && iGallery->GetAssetHandler()) iGallery->GetAssetHandler()->PostUpdate();
            return true;
        default:
            return NimbPictureView::HandleMessage(message);
    }
}

void QVDiaView::BuildTitles() {
    SetAcceptsDrops(iGallery != nullptr);
    if (!iAllContainingSuperView || !iTitleSuperView || !iReferenceTitle) return;
    // Without an asset manager the cell still keeps one line, which UpdateTitles then leaves
    // blank.
    const int32_t columns =
        QVAssetMgr::GetInstance() ? QVAssetMgr::GetInstance()->GetVisibleColumnCount() : 1;
    // Every line beyond the resource's first comes from the title module.
    for (int32_t line = int32_t(iTitles.size()); line < columns; ++line) {
        NimbPtr<NimbView> view;
        if (NimbPtr<NimbModule> module = NimbModule::Create(kTitleModuleName, kTitleModuleCode)) {
            for (NimbObject* object : module->GetObjects()) {
                if (QVDiaTitle* title = FindIn<QVDiaTitle>(dynamic_cast<NimbView*>(object))) {
                    // The title is taken out while the module is alive; the module pointer ends
                    // with the enclosing if, and a title left inside would end with it.
                    view = Detach(*module, title);
                    break;
                }
            }
        }
        // When the module or a title in it is missing, a plain title stands in, so the list still
        // gets one entry per line.
        if (!view) {
            auto title = MakeNimb<QVDiaTitle>();
            (void)title->Init();
            view = std::move(title);
        }
        auto* title = static_cast<QVDiaTitle*>(view.get());
        title->SetGallery(iGallery);
        title->SetDiaView(this);
        title->SetTitle(NimbWString());
        title->SetBackgroundColor(iReferenceTitle->GetBackgroundColor());
        title->SetTextColor(iReferenceTitle->GetTextColor());
        title->SetFont(iReferenceTitle->GetFont());
        // Ownership passes to the title superview. The list keeps only the bare pointer, taken
        // before the move and still valid after it.
        iTitleSuperView->AddSubview(std::move(view));
        iTitles.push_back(title);
    }
    // Picture above, the lines stacked at the bottom of the cell.
    const QSize cell = iAllContainingSuperView->GetSize();
    const int32_t lines = std::max<int32_t>(columns, 0);
    const int32_t lineHeight = GetTitleLineHeight();
    // Undoes GetCellSize: with 2 lines of height 16 and padding P, a cell of 114 + 32 + 2P has a
    // title area of 32 + P, and taking off the second P leaves 114 for the picture. With no lines
    // the picture gets the whole cell.
    const int32_t titleArea = lines > 0 ? lineHeight * lines + kTitleAreaPadding : 0;
    const int32_t pictureHeight =
        lines > 0 ? std::max(0, cell.height() - titleArea - kTitleAreaPadding) : cell.height();
    SetFrame(QRect(0, 0, cell.width(), pictureHeight));
    iTitleSuperView->SetFrame(QRect(0, cell.height() - titleArea, cell.width(), titleArea));
    iTitleSuperView->SetVisible(lines > 0);
    for (size_t i = 0; i < iTitles.size(); ++i) {
        iTitles[i]->SetFrame(
            QRect(0, kTitleAreaPadding / 2 + int32_t(i) * lineHeight, cell.width(), lineHeight));
        // Lines beyond the present column count are hidden and kept, so showing more columns again
        // reuses them.
        iTitles[i]->SetVisible(int32_t(i) < lines);
    }
}

void QVDiaView::BuildTitleLines() { UpdateOverlay(); }

void QVDiaView::UpdateOverlay() {
    if (!iGallery || !iGallery->GetGrid().GetCellSuperview() || !iAllContainingSuperView) return;
    const int32_t columns =
        QVAssetMgr::GetInstance() ? QVAssetMgr::GetInstance()->GetVisibleColumnCount() : 0;
    // The overlay and its titles are made on the first call; later calls only fit its frame to the
    // cell.
    if (!iOverlay) {
        auto overlay = MakeNimb<QVDigView>();
        (void)overlay->Init();
        overlay->SetIdentifier(FourCC("FRAM"));
        overlay->SetBackgroundColor(GetBackgroundColor());
        overlay->SetTarget(this);
        // The bare pointer is taken before the overlay moves into the grid's superview, which owns
        // it from then on.
        iOverlay = overlay.get();
        iGallery->GetGrid().GetCellSuperview()->AddSubview(std::move(overlay));
        const int32_t lineHeight = GetTitleLineHeight();
        for (int32_t i = 0; i < columns; ++i) {
            auto title = MakeNimb<QVDiaTitle>();
            (void)title->Init();
            title->SetGallery(iGallery);
            title->SetDiaView(this);
            title->SetFrame(QRect(0, i * lineHeight, GetSize().width(), lineHeight));
            iOverlay->AddSubview(std::move(title));
        }
        iOverlay->Show();
    }
    UpdateOverlayGeometry();
}

void QVDiaView::UpdateOverlayGeometry() {
    const int32_t columns =
        QVAssetMgr::GetInstance() ? QVAssetMgr::GetInstance()->GetVisibleColumnCount() : 0;
    // Both the overlay and the outer view must exist here; UpdateOverlay, which calls this, has
    // made sure of it.
    const QRect outer = iAllContainingSuperView->GetFrame();
    const QRect picture = GetFrame();
    // The picture's frame is relative to the outer view, so the outer top is added to reach the
    // grid's coordinates. bottom() is the last row inside, hence + 1: an outer top of 300 and a
    // picture 114 high put the overlay at 300 + 113 + 1 = 414.
    iOverlay->SetFrame(QRect(outer.left(), outer.top() + picture.bottom() + 1, outer.width(),
                             GetTitleLineHeight() * columns + kTitleAreaPadding));
}

QVDiaTitle* QVDiaView::GetTitleAt(int32_t index) const {
    if (index < 0 || index >= int32_t(iTitles.size())) return nullptr;
    return iTitles[size_t(index)];
}

void QVDiaView::SetGallery(QVGallery* gallery) {
    iGallery = gallery;
    // Cells take drops themselves (a drop on a cell of the same gallery
    // reorders); set here, once the cell's widget has its parent, because
    // taking a top-level widget into a parent drops the setting.
    SetAcceptsDrops(gallery != nullptr);
    for (QVDiaTitle* title : iTitles) title->SetGallery(gallery);
}

// --- asset and picture ------------------------------------------------------------

void QVDiaView::SetAsset(QVAsset* asset) {
    if (asset == iAsset) return;
    QVAsset* old = iAsset;
    // The new asset gains its user before the old one loses its own, and the old one is released
    // only after the cell points elsewhere.
    if (asset) asset->AddUser();
    // The old asset's picture is not shown for the new one.
    SetThumbnailPicture(nullptr, false);
    iAsset = asset;
    if (old) (void)old->RemoveUser();
    if (iAsset) {
        // Loaded before UpdateTitles asks for the column texts below.
        iAsset->LoadMetaStreams();
        if (NimbPixMap* thumbnail = iAsset->GetThumbnail()) {
            SetThumbnailPicture(thumbnail, false);
        } else {
            // Until the load job delivers a picture, the cell draws a placeholder.
            QVThreadDrawThumbnails::AddLoadJob(iAsset);
        }
    }
    UpdateTitles(true);
}

QSize QVDiaView::GetGalleryThumbnailSize() const {
    return GetThumbnailSize(iGallery ? iGallery->GetDiaType() : 1);
}

void QVDiaView::SetThumbnailPicture(NimbPixMap* picture, bool redraw) {
    const bool hadPicture = GetPicture() != nullptr;
    // A picture already shown is not taken again, and then no create job is considered either.
    const bool changed = !ShowsShareOf(picture);
    if (changed) {
        ShowShareOf(picture);
        iPictureIsAssets = picture != nullptr;
        // A thumbnail smaller than the cell asks for one of the cell's size,
        // unless the image itself is no bigger: then it would be made again
        // and again at the same size.
        if (picture && !QVGalleryPrefs::GetCreateIfMissing() && iAsset && !iAsset->IsFolder()) {
            const QSize edge = GetGalleryThumbnailSize();
            // Both sides must fall short. In a 202 cell, a 114 by 76 thumbnail qualifies if the
            // image's longer side is above 114, while a 202 by 135 one does not, since its width
            // already fills the cell. If the image's size cannot be read, no job is queued.
            if (edge.width() > picture->GetWidth() && edge.height() > picture->GetHeight()) {
                QVSize image;
                if (iAsset->GetPixelSize(image) == kNoErr &&
                    std::max(image.width, image.height) >
                        float(std::max(picture->GetWidth(), picture->GetHeight())))
                    QVThreadDrawThumbnails::AddCreateJob(iAsset);
            }
        }
    }
    if (!redraw) return;
    // An unchanged picture needs no repaint, except in a selected cell that had none and still has
    // none.
    if (changed ||
        (!picture && !hadPicture && iGallery && iGallery->GetSelection().IsSelected(iAsset)))
        Refresh();
}

void QVDiaView::SetMadePicture(NimbPixMap* picture) {
    // Skips the size check of SetThumbnailPicture, so a picture just made, however small, does not
    // ask for another. It repaints even when the picture is the same one.
    if (!ShowsShareOf(picture)) {
        ShowShareOf(picture);
        iPictureIsAssets = picture != nullptr;
    }
    Refresh();
}

void QVDiaView::SetPicture(NimbPixMap* picture) { SetThumbnailPicture(picture, false); }

void QVDiaView::ShowThumbnail(bool create, bool redraw) {
    if (!iAsset) {
        SetThumbnailPicture(nullptr, redraw);
        return;
    }
    const QSize edge = GetGalleryThumbnailSize();
    QVSize size{float(edge.width()), float(edge.height())};
    NimbPixMap* picture = iAsset->GetThumbnail();
    // With create set, a missing thumbnail is loaded here and now, not queued, so the caller waits
    // for it.
    if (!picture && create) picture = iAsset->LoadThumbnailOfSize(size);
    if (create && picture && !QVGalleryPrefs::GetCreateIfMissing() && !iAsset->IsFolder() &&
        picture->GetWidth() < edge.width() && picture->GetHeight() < edge.height()) {
        // A thumbnail smaller than the cell on both sides is made again at the cell's size: 114 by
        // 76 in a 202 cell, for instance. This path repaints whatever redraw says.
        picture = iAsset->LoadThumbnailOfSize(size);
        SetMadePicture(picture);
        return;
    }
    SetThumbnailPicture(picture, redraw);
}

// --- titles and appearance -----------------------------------------------------------

QColor QVDiaView::Darken(const QColor& color) {
    // Each channel is cut down to a whole number, and alpha is not carried over, so the result is
    // opaque.
    return QColor(int(color.red() * kSelectedShade), int(color.green() * kSelectedShade),
                  int(color.blue() * kSelectedShade));
}

QColor QVDiaView::GetCellColor() const {
    QColor color = GetBackgroundColor();
    if (!color.isValid()) color = QColor(Qt::white);
    const bool printing = iGallery && iGallery->GetGrid().IsPrinting();
    // The one place that decides the selection shade; the picture area and the title lines both
    // ask here and so match. Printing leaves the shade out.
    if (!printing && iAsset && iGallery && iGallery->GetSelection().IsSelected(iAsset))
        return Darken(color);
    return color;
}

void QVDiaView::UpdateTitles(bool redraw) {
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    const int32_t columns = manager ? manager->GetVisibleColumnCount() : 0;
    const QColor color = GetCellColor();
    for (size_t i = 0; i < iTitles.size(); ++i) {
        QVDiaTitle* title = iTitles[i];
        title->SetBackgroundColor(color);
        NimbWString text;
        // A line without an asset or beyond the visible columns is given empty text, so a reused
        // cell keeps nothing of its previous asset.
        if (iAsset && manager && int32_t(i) < columns)
            text = manager->GetVisibleColumnText(int32_t(i), iAsset);
        title->SetTitle(text);
    }
    // Each SetTitle has already refreshed its own line; this adds the area around the lines.
    if (redraw && iTitleSuperView) iTitleSuperView->Refresh();
}

void QVDiaView::UpdateAppearance() {
    // Refreshes colours only and leaves the texts alone, which is enough when just the selection
    // has changed.
    Refresh();
    const QColor color = GetCellColor();
    for (QVDiaTitle* title : iTitles) {
        title->SetBackgroundColor(color);
        title->Refresh();
    }
}

void QVDiaView::MoveOutOfSight() {
    // Moving the outer view takes the picture and its lines along together; the cell itself stays
    // alive and can be placed again.
    if (iAllContainingSuperView) iAllContainingSuperView->MoveTo(kOutOfSight, kOutOfSight);
}

void QVDiaView::SetExtraMarkA(bool on) {
    iExtraMarkA = on;
    Refresh();
}

void QVDiaView::SetExtraMarkB(bool on) {
    iExtraMarkB = on;
    Refresh();
}

void QVDiaView::PostHandlerUpdate() {
    // Any number of requests share one queued message until HandleMessage clears the flag.
    if (iUpdatePosted) return;
    iUpdatePosted = true;
    NimbMessage::Post(this, this, QVAssetHandler::kMsgUpdate);
}

// --- drawing ------------------------------------------------------------------------

void QVDiaView::Draw(QPainter& painter, const QRect& area) {
    const bool printing = iGallery && iGallery->GetGrid().IsPrinting();
    QVThreadDrawThumbnails* worker = QVThreadDrawThumbnails::PeekInstance();
    // Work is handed over only while the thread is running, since a job given to a stopped one
    // would leave the cell unpainted. Printing draws at once, because the page needs the content
    // when this returns.
    if (iDeferAllowed && gDeferDrawing && !printing && worker &&
        worker->GetState() == QVThread::kStateRunning) {
        QVThreadDrawThumbnails::AddRedrawJob(this);
        return;
    }
    DrawContent(painter, area);
    // The overlay sits in another superview, so repainting this view does not reach it.
    if (iOverlay) iOverlay->Refresh();
    // Two marks other layouts may set; nothing is drawn for them here.
    (void)iExtraMarkA;
    (void)iExtraMarkB;
    if (iDropHighlight) {
        painter.save();
        // Inverts the pixels already there, so the frame shows on any picture and the pen's colour
        // does not matter. It has to come after the content.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 pixel pen draws on the right and bottom edges of the rectangle as well, so it is one
        // smaller than the view: 114 pixels cover 0 to 113.
        painter.drawRect(QRect(QPoint(0, 0), GetSize()).adjusted(0, 0, -1, -1));
        painter.restore();
    }
}

void QVDiaView::DrawEmpty(QPainter& painter, const QRect& area) {
    // Takes the plain background and not GetCellColor, so an empty cell carries no selection
    // shade.
    QColor color = GetBackgroundColor();
    if (!color.isValid()) color = QColor(Qt::white);
    painter.fillRect(area, color);
    if (NimbPixMap* picture = GetPicture(); picture && !picture->IsNull())
        NimbPictureView::Draw(painter, area);
}

void QVDiaView::DrawContent(QPainter& painter, const QRect& area) {
    // An asset marked as removed is drawn as an empty cell even while the cell still holds it.
    if (!iAsset || iAsset->IsRemoved()) {
        DrawEmpty(painter, area);
        return;
    }
    painter.fillRect(area, GetCellColor());
    NimbPixMap* picture = GetPicture();
    if (!picture || picture->IsNull()) {
        // A picture without a thumbnail (not made yet, or one that cannot or
        // may not be decoded) still shows that it is there and its marks.
        const QSize drawn = DrawPlaceholder(painter);
        if (!(iGallery && iGallery->GetGrid().IsPrinting())) {
            DrawCaptionStatus(painter, drawn);
            DrawAssetBadge(painter);
        }
        return;
    }
    // Scaled down to fit, keeping proportions; never enlarged.
    const QSize view = GetSize();
    const double scaleX = double(view.width()) / picture->GetWidth();
    const double scaleY = double(view.height()) / picture->GetHeight();
    // The smaller factor wins: 228 by 152 in a 114 square gives 0.5 and 0.75, so it is drawn 114
    // by 76 at (0, 19). A 60 by 40 picture has both factors above 1 and stays at 60 by 40.
    const double scale = (scaleX < 1 || scaleY < 1) ? std::min(scaleX, scaleY) : 1.0;
    // A very flat picture would round down to nothing: 1000 by 2 at 0.114 has height 0, which is
    // raised to 1.
    const QSize drawn(std::max(1, int(picture->GetWidth() * scale)),
                      std::max(1, int(picture->GetHeight() * scale)));
    const QRect target((view.width() - drawn.width()) / 2, (view.height() - drawn.height()) / 2,
                       drawn.width(), drawn.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture->GetImage());
    painter.restore();
    if (!(iGallery && iGallery->GetGrid().IsPrinting())) {
        DrawCaptionStatus(painter, drawn);
        DrawAssetBadge(painter);
    }
}

QSize QVDiaView::DrawPlaceholder(QPainter& painter) {
    // A frame of a picture's usual proportions (3:2), three quarters of the
    // thumbnail's edge, where the picture would be.
    const QSize view = GetSize();
    const int edge = std::min({GetGalleryThumbnailSize().width(), view.width(), view.height()});
    // An edge of 114 gives 85 by 57. The lower limit of 18 leaves room for the status mark, which
    // the caller places by the returned size as it would on a real picture.
    const QSize frame(std::max(kStatusIconSize + 2, edge * 3 / 4),
                      std::max(kStatusIconSize + 2, edge / 2));
    const QRect box((view.width() - frame.width()) / 2, (view.height() - frame.height()) / 2,
                    frame.width(), frame.height());
    QColor cell = GetCellColor();
    if (!cell.isValid()) cell = QColor(Qt::white);
    painter.save();
    painter.setPen(QPen(Darken(Darken(cell)), 1, Qt::DashLine));
    painter.setBrush(Darken(cell));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.restore();
    return frame;
}

void QVDiaView::DrawCaptionStatus(QPainter& painter, const QSize& drawnPicture) {
    if (!iAsset || (iGallery && iGallery->GetGrid().IsPrinting())) return;
    // The scope stays in force to the end of the function, so it must be set up before the caption
    // status is asked for.
    const QVSidecarListing::Scope listing(ScanListingOf(iGallery));
    const QVCaptionStatus status = iAsset->GetCaptionStatus();
    if (status != QVCaptionStatus::kByQuorvel && status != QVCaptionStatus::kByOthers) return;
    if (iAsset->AnpaHasOnlyRecord13()) return;
    const QSize view = GetSize();
    // The mark goes to the picture's lower left corner: 114 by 76 drawn in a 114 square ends at
    // row 95, so the icon starts at (1, 79).
    const QPoint topLeft((view.width() - drawnPicture.width()) / 2 + 1,
                         (view.height() + drawnPicture.height()) / 2 - kStatusIconSize);
    DrawStatusIcon(painter, topLeft, status);
}

void QVDiaView::DrawAssetBadge(QPainter&) {}

void QVDiaView::ShowDropHighlight() { DrawDropHighlight(true); }
void QVDiaView::HideDropHighlight() { DrawDropHighlight(false); }

void QVDiaView::DrawDropHighlight(bool show) {
    // Hover reports may repeat, and only a real change repaints the cell.
    if (iDropHighlight == show) return;
    iDropHighlight = show;
    Refresh();
}

// --- mouse ---------------------------------------------------------------------------

QPoint QVDiaView::ConvertToGalleryView(const QPoint& point) {
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    QWidget* mine = GetWidget();
    if (!grid || !mine || !grid->GetWidget()) return point;
    return grid->GetWidget()->mapFromGlobal(mine->mapToGlobal(point));
}

bool QVDiaView::IsDoubleClick(const QPoint& point) {
    const uint32_t now = NimbSystem::GetTicks();
    // The point must match exactly, and unsigned subtraction keeps the interval right when the
    // tick counter wraps. The first click of a cell is never double, whatever the stored tick
    // holds.
    const bool isDouble = iAsset && iHasClick &&
                          now - iLastClickTick < NimbSystem::GetDoubleClickTicks() &&
                          point == iLastClickPoint;
    // Recorded on every call, so a second call for the same press would report a double click. A
    // quick third click is also double, measured from the second.
    iHasClick = true;
    iLastClickTick = now;
    iLastClickPoint = point;
    return isDouble;
}

bool QVDiaView::MouseDown(const QPoint& point, uint32_t modifiers, int32_t) {
    // While the button is down, cells paint at once instead of through the thread, so selection
    // changes show immediately; MouseUp turns deferring back on.
    gDeferDrawing = false;
    iSelectionChangedByPress = false;
    iDragging = false;
    iPressPoint = point;
    const bool doubleClick = IsDoubleClick(point);
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    if (iGallery) iGallery->FocusGalleryView();
    // Remembered for MouseDrag: a press on an asset leads to dragging files, one on an empty cell
    // to a rubber band.
    iPressedOnAsset = iAsset != nullptr;
    if (doubleClick) {
        QVAssetHandler* handler = iGallery ? iGallery->GetAssetHandler() : nullptr;
        // A double click is reported only for a cell with an asset, so iAsset is set here.
        if (handler && !handler->IsSelected(iAsset)) {
            iGallery->GetSelection().ClickSelect(iAsset, false);
            // Keeps MouseUp from applying the click again; with Control held it would take the
            // asset straight out of the selection.
            iSelectionChangedByPress = true;
        }
        // Last: opening may show another folder in this gallery.
        OpenOnDoubleClick(modifiers);
        return true;
    }
    if (grid) {
        const QPoint inGrid = ConvertToGalleryView(point);
        grid->SetAnchor(true, inGrid);
        if (!iAsset) (void)grid->MouseDown(inGrid, modifiers, 1);
    }
    return true;
}

bool QVDiaView::MouseDrag(const QPoint& point, uint32_t modifiers) {
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    // Once a band has started, each further movement belongs to the grid, with no threshold.
    if (iDragging) {
        if (grid) (void)grid->MouseDrag(ConvertToGalleryView(point), modifiers);
        return true;
    }
    if (std::abs(point.x() - iPressPoint.x()) <= kDragThreshold &&
        std::abs(point.y() - iPressPoint.y()) <= kDragThreshold)
        return true;
    // The drag carries the selected assets, so the pressed one has to be among them. Control or
    // Shift adds it to the selection; otherwise it becomes the only one.
    if (iAsset && iGallery && !iGallery->GetSelection().IsSelected(iAsset)) {
        const bool extend =
            (modifiers & (NimbApplication::kModControl | NimbApplication::kModShift)) != 0;
        if (extend) {
            iGallery->GetSelection().SetSelected(true, iAsset);
        } else {
            iGallery->GetSelection().ClickSelect(iAsset, false);
        }
        iSelectionChangedByPress = true;
    }
    if (iPressedOnAsset) {
        // The drag itself starts where Qt's own views start theirs.
        if ((point - iPressPoint).manhattanLength() < QApplication::startDragDistance())
            return true;
        // Cleared before the drag runs, so one press starts at most one file drag.
        iPressedOnAsset = false;
        StartSelectionDrag();
        return true;
    }
    iDragging = true;
    if (grid) (void)grid->MouseDrag(ConvertToGalleryView(point), modifiers);
    return true;
}

void QVDiaView::StartSelectionDrag() {
    QVAssetHandler* handler = iGallery ? iGallery->GetAssetHandler() : nullptr;
    if (!handler) return;
    NimbDragItem item;
    for (int32_t i = 0; i < handler->GetSelectedCount(); ++i) {
        QVAsset* asset = handler->GetSelected(i);
        if (asset && asset->GetFile()) item.AddPath(asset->GetFile()->GetPath());
    }
    if (item.IsEmpty() || !GetWidget()) return;
    // Set for exactly the length of the drag. Cells under the pointer compare it with their own
    // gallery to tell a reorder from a drop that comes from elsewhere.
    QVGallery::SetDragSource(iGallery);
    // The local copy is used after the drag, so nothing then depends on what this cell's member
    // holds once a drop has been handled.
    QVGallery* gallery = iGallery;
    const Qt::DropAction result =
        NimbDrag::Run(GetWidget(), item, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    QVGallery::SetDragSource(nullptr);
    // A drop that was taken may have moved files away, so the folder is looked at again; a
    // cancelled drag changes nothing.
    if (result != Qt::IgnoreAction && gallery) gallery->PostDelayedUpdate();
}

void QVDiaView::SelectOnRelease(uint32_t modifiers) {
    if (!iAsset || !iGallery || !iGallery->GetAssetHandler()) return;
    QVAssetHandler* handler = iGallery->GetAssetHandler();
    const bool control = (modifiers & NimbApplication::kModControl) != 0;
    // Shift selects a range and wins over Control. Otherwise, an unselected asset is added with
    // Control or becomes the only one without it, while a selected asset is removed with Control
    // and left alone without it.
    if (modifiers & NimbApplication::kModShift) {
        handler->SelectRange(iAsset, true);
        handler->MarkSelection();
        // The range goes straight to the handler and not through the selection model, so marking
        // the cells and updating the count are done here.
        iGallery->GetStatusLine().UpdateSelectionText();
    } else if (!handler->IsSelected(iAsset)) {
        if (control) {
            iGallery->GetSelection().SetSelected(true, iAsset);
        } else {
            iGallery->GetSelection().ClickSelect(iAsset, false);
        }
    } else if (control) {
        iGallery->GetSelection().SetSelected(false, iAsset);
    }
}

bool QVDiaView::MouseUp(const QPoint& point, uint32_t modifiers) {
    gDeferDrawing = true;
    // Skipped when the press or drag has already changed the selection, so one gesture does not
    // change it twice.
    if (!iSelectionChangedByPress && iAsset) SelectOnRelease(modifiers);
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    if (grid) {
        (void)grid->MouseUp(ConvertToGalleryView(point), modifiers);
        // Comes after the release has reached the grid, which may still need the anchor to finish
        // a band.
        grid->SetAnchor(false, QPoint());
    }
    iPressedOnAsset = false;
    iDragging = false;
    iSelectionChangedByPress = false;
    return true;
}

void QVDiaView::OpenOnDoubleClick(uint32_t modifiers) {
    if (!iGallery) return;
    QVAssetHandler* handler = iGallery->GetAssetHandler();
    if (!handler) return;
    // The folder shortcut applies to a selection of one; several selected items, folders included,
    // go on to the general cases below.
    if (handler->GetSelectedCount() == 1) {
        QVAsset* only = handler->GetSelected(0);
        if (only && only->IsFolder() && only->GetFile()) {
            const bool shown = QVGallery::FindGalleryOfFolder(*only->GetFile()) != nullptr;
            // Control opens the folder in this gallery, but only if no gallery shows it yet.
            // Without Control, or when it is already shown, the call goes to OpenFolderCopy.
            if (!(modifiers & NimbApplication::kModControl) || shown) {
                (void)QVGallery::OpenFolderCopy(*only->GetFile());
            } else {
                // Passed as a clone, because the file belongs to an asset of the folder this
                // gallery is about to leave.
                iGallery->ShowFolder(only->GetFile()->Clone());
            }
            return;
        }
    }
    if (modifiers & NimbApplication::kModShift) {
        handler->RefreshSelected();
        return;
    }
    iGallery->OpenSelection();
}

void QVDiaView::ShowCaptionInHelpLine() {
    if (!iGallery) return;
    // Left empty for a cell without asset or caption, so the text of the cell visited before is
    // cleared.
    NimbWString caption;
    if (iAsset) {
        const QVSidecarListing::Scope listing(ScanListingOf(iGallery));
        if (QVAnpaInfo* info = iAsset->GetAnpaInfo()) caption = info->GetCaption();
    }
    iGallery->GetStatusLine().SetHelpText(
        HelpLineText(caption, iGallery->GetStatusLine().GetCaptionField()));
}

NimbWString QVDiaView::HelpLineText(const NimbWString& caption, NimbView* field) {
    // The status line holds one line: a caption's paragraphs run on, and what
    // does not fit ends in an ellipsis instead of running out of the window.
    NimbWString line = caption.simplified();
    QWidget* widget = field ? field->GetWidget() : nullptr;
    if (!widget || line.isEmpty()) return line;
    const int width = field->GetSize().width();
    // Four pixels are held back, so a field of 200 fits text to 196; a field narrower than 4 is
    // treated as having no room.
    return QFontMetrics(widget->font()).elidedText(line, Qt::ElideRight, std::max(width - 4, 0));
}

QCursor QVDiaView::GetCursorAt(const QPoint& point) {
    ShowCaptionInHelpLine();
    return NimbPictureView::GetCursorAt(point);
}

QRegion QVDiaView::GetDragRegion() {
    QRegion region;
    if (!iGallery) return region;
    for (QVDiaView* cell : iGallery->GetGrid().GetCells()) {
        // Only assets that have a cell at the moment contribute. The outer view's frame is used,
        // so the region covers the text lines as well as the picture.
        if (cell && cell->GetAsset() && iGallery->GetSelection().IsSelected(cell->GetAsset()) &&
            cell->GetAllContainingSuperView())
            region += cell->GetAllContainingSuperView()->GetFrame();
    }
    return region;
}

// --- drops ---------------------------------------------------------------------------

bool QVDiaView::CanAcceptDrag(const NimbDragItem& item) {
    if (gInCanAccept) return false;
    gInCanAccept = true;
    bool accept = false;
    iInternalDrag = iGallery && QVGallery::GetDragSource() == iGallery;
    // The cases are tried in a fixed order that ReceiveDrop repeats: a folder cell takes the drop
    // itself, then a drag from the same gallery is a reorder, and the rest is the grid's to judge.
    // One acceptable path is enough for a folder.
    const NimbWString folder = DropFolder();
    if (!folder.isEmpty()) {
        // A folder cell takes what may go into its folder, from anywhere.
        accept = std::any_of(
            item.GetPaths().begin(), item.GetPaths().end(),
            [&](const QString& path) { return QVGalleryView::MayDropInto(path, folder); });
        if (accept && iGallery && iGallery->GetGalleryView())
            iGallery->GetGalleryView()->UpdateDropMode();
    } else if (iInternalDrag) {
        accept = true;
    } else if (QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr) {
        accept = grid->CanAcceptDrag(item);
    }
    // There is no return between setting and clearing the flag; one added there would make every
    // cell refuse drags from then on.
    gInCanAccept = false;
    return accept;
}

void QVDiaView::DragHover(bool over) {
    const bool own =
        !DropFolder().isEmpty() || (iGallery && QVGallery::GetDragSource() == iGallery);
    // A cell that takes the drop itself shows the highlight, otherwise the grid is told. On
    // leaving, both are reset, because which of them applied may have changed since the pointer
    // came in.
    if (own || !over) DrawDropHighlight(over);
    if (!own || !over)
        if (QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr)
            grid->DragHover(over);
    if (!over && iGallery) iGallery->GetSelection().SetDropCopy(false);
}

bool QVDiaView::ReceiveDrop(const NimbDragItem& item, const QPoint& point) {
    // Worked out again from the drag source and not read from the flag, which only reflects the
    // last CanAcceptDrag.
    const bool internal = iGallery && QVGallery::GetDragSource() == iGallery;
    iInternalDrag = false;
    DrawDropHighlight(false);
    const NimbWString folder = DropFolder();
    if (!folder.isEmpty()) {
        QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
        return grid && grid->ReceiveDropInto(item, folder);
    }
    if (!internal) {
        QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
        return grid && grid->ReceiveDrop(item, ConvertToGalleryView(point));
    }
    return ReorderDrop(item);
}

NimbWString QVDiaView::DropFolder() const {
    // An empty result means that this cell is no folder target, and the three drop methods choose
    // their branch by it.
    if (!iAsset || iAsset->IsRemoved() || !iAsset->IsFolder() || !iAsset->GetFile()) return {};
    // A selected folder is being dragged itself: it is no target.
    if (iGallery && iGallery->GetSelection().IsSelected(iAsset) &&
        QVGallery::GetDragSource() == iGallery)
        return {};
    return iAsset->GetFile()->GetPath();
}

bool QVDiaView::ReorderDrop(const NimbDragItem& item) {
    QVAssetHandler* handler = iGallery ? iGallery->GetAssetHandler() : nullptr;
    if (!handler) return false;
    // Dropping the selection onto one of its own cells would move it nowhere.
    if (iAsset && handler->IsSelected(iAsset)) return false;
    int32_t target = iGallery->GetGrid().GetCellIndex(this);
    iGallery->GetSelection().ClearFilesToSelect();
    bool moved = false;
    for (const NimbWString& path : item.GetPaths()) {
        QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(path));
        if (!asset) continue;
        // Holds the asset for this round of the loop, and is matched by the Release at its end.
        asset->Retain();
        // Paths that are not in this gallery's list give a negative index and are skipped.
        const int32_t from = handler->IndexOf(asset);
        if (from >= 0) {
            // The asset moves within the list: out of its place, into the
            // target's, the items between shift by one. Nothing is left behind.
            asset->AddUser();
            (void)handler->RemoveAssetAt(from);
            // Taking out an earlier entry moves the target down by one. In A B C D E, A dropped on
            // D has from 0 and target 3, which becomes 2 and gives B C A D E; E dropped on B keeps
            // target 1 and gives A E B C D.
            if (from < target) --target;
            target = std::clamp(target, 0, handler->GetCount());
            handler->InsertAsset(asset, target);
            (void)asset->RemoveUser();
            handler->Select(asset, false, false);
            // The next dropped asset goes right behind this one, so several keep the order in
            // which they were dragged.
            ++target;
            moved = true;
        }
        (void)asset->Release();
    }
    // Done once after the loop, and only if something moved, so a drop without effect keeps the
    // present sort order.
    if (moved) {
        handler->SetSortKind(8);  // the stored, manual order
        handler->ForgetScanState();
        handler->MarkSelection();
        iGallery->Refresh(false);
    }
    iGallery->GetSelection().SetDropCopy(false);
    // True even when nothing moved, since the drop was handled here.
    return true;
}
