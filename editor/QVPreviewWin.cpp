/*
 * Shows the picture of an asset, either fitted to the window or at its own size, with turns that
 * exist only in this view. SetAsset picks the picture, Turned applies the quarter turns, and
 * SetPicture hands it to the view and sends the scale message that lays it out. That message may
 * lead back to SetAsset when the full picture is wanted but not yet tried; the paths in
 * iTurnedPath and iActualSizePath keep this from repeating. The two check boxes hold the state for
 * fitting and for sticking to the editor window, and the preferences are read from and written to
 * them.
 */
#include "editor/QVPreviewWin.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "assets/QVAsset.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVGeometry.h"
#include "assets/QVPictureRotation.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbScrollView.h"
#include "shell/QVPrintMgr.h"

NIMB_DEFINE_CLASS(QVPreviewWin, QVPopupWindow)

namespace {

constexpr int32_t kQuarterTurns = 4;

// The buttons carry only their command in the resource; their pictures and
// tooltips come from here. A missing picture leaves the resource's text.
struct PreviewButton {
    uint32_t command;
    const char* icon;
    const char* tooltip;
};
constexpr PreviewButton kButtons[] = {
    {QVEditor::kMsgPreviousImage, "10060", "$$$/PreviewModule/tooltip/Previous Dia=Previous Dia"},
    {QVEditor::kMsgNextImage, "10065", "$$$/PreviewModule/tooltip/Next Dia=Next Dia"},
    {QVEditor::kCmdRotateRight, "RotateRight",
     "$$$/PreviewModule/tooltip/Rotate clockwise=Rotate clockwise"},
    {QVEditor::kCmdRotateLeft, "RotateLeft",
     "$$$/PreviewModule/tooltip/Rotate counterclockwise=Rotate counterclockwise"},
};

// Walks the whole view tree, so buttons nested in other views are found too. A button whose
// command is not in the table is left alone.
void DecorateButtonsBelow(NimbView& view) {
    for (NimbView* subview : view.GetSubviews()) {
        if (auto* button = dynamic_cast<NimbButton*>(subview)) {
            for (const PreviewButton& entry : kButtons) {
                if (entry.command != button->GetCommand()) continue;
                auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget());
                if (!widget) break;
                NimbIcon icon;
                if (icon.Load(entry.icon)) {
                    widget->setIcon(icon.GetIcon());
                    widget->setText(QString());
                }
                widget->setToolTip(NimbLocalizer::Localize(entry.tooltip));
                break;
            }
        }
        DecorateButtonsBelow(*subview);
    }
}

NimbPrefSpace* AppPrefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

// A picture the window can turn: 32 bits a pixel.
NimbPtr<NimbPixMap> TurnableCopy(const NimbPixMap& picture) {
    // Both branches give a picture of its own, so the turning does not touch the one passed in.
    if (picture.GetDepth() == 32) return picture.Clone();
    return MakeNimb<NimbPixMap>(picture.GetImage().convertToFormat(QImage::Format_ARGB32));
}

}  // namespace

QVPreviewWin::QVPreviewWin() = default;

QVPreviewWin::~QVPreviewWin() { FreeMembersOnce(); }

NimbErr QVPreviewWin::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVPopupWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbObject* editor = nullptr;
    NimbObject* picture = nullptr;
    NimbObject* stick = nullptr;
    NimbObject* scale = nullptr;
    NimbObject* scroll = nullptr;
    const std::pair<const char*, NimbObject**> refs[] = {{"iEditor", &editor},
                                                         {"iPictureView", &picture},
                                                         {"iStickButton", &stick},
                                                         {"iScaleButton", &scale},
                                                         {"iScrollView", &scroll}};
    // The names are tried in this order, and one that is not next in the stream is skipped,
    // leaving its pointer null. A resource without iEditor therefore still gets its iPictureView
    // in the second round, but members stored in another order would be missed.
    for (const auto& [name, target] : refs) {
        if (stream.NextMemberName() != name) continue;
        err = stream.ReadReference(name, *target);
        if (err != kNoErr) return err;
    }
    // An object of the wrong type becomes null here just like a missing one, so later methods need
    // only the null test.
    iEditor = dynamic_cast<QVEditor*>(editor);
    iPictureView = dynamic_cast<NimbPictureView*>(picture);
    iStickButton = dynamic_cast<NimbCheckBox*>(stick);
    iScaleButton = dynamic_cast<NimbCheckBox*>(scale);
    iScrollView = dynamic_cast<NimbScrollView*>(scroll);
    iNaturalSize = QSizeF(kInitialNaturalSide, kInitialNaturalSide);
    iMovingByStick = iSizeSet = false;
    return kNoErr;
}

NimbErr QVPreviewWin::FinishCreate() {
    const NimbErr err = QVPopupWindow::FinishCreate();
    if (err != kNoErr) return err;
    if (auto* picture = dynamic_cast<QVEditorPictureView*>(iPictureView)) {
        // The window sizes the view to the picture's proportions.
        picture->SetFillsView(true);
        const QSize size = picture->GetSize();
        // Until a picture arrives, the view's size from the resource stands in for the natural
        // size; an empty one keeps the initial square.
        if (!size.isEmpty()) iNaturalSize = QSizeF(size);
    }
    DecorateButtons();
    // The check boxes were resolved in InitFromStream, so the stored states can be put into them
    // now.
    ReadPrefs();
    return kNoErr;
}

void QVPreviewWin::FreeMembers() {
    // Comes before the base class frees its members, because the states are read from the check
    // boxes.
    WritePrefs();
    iEditor = nullptr;
    iTurned.reset();
    QVPopupWindow::FreeMembers();
}

void QVPreviewWin::DecorateButtons() { DecorateButtonsBelow(*this); }

bool QVPreviewWin::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgScaleToFit:
            return HandleScaleToFit(message);
        case kMsgStick:
            // StickToEditor does nothing when the box has just been unticked, while the write
            // keeps either state.
            if (!message.IsEnableQuery()) {
                StickToEditor();
                WritePrefs();
            }
            return true;
        case QVEditor::kMsgNextImage:
        case QVEditor::kMsgPreviousImage:
            return iEditor ? iEditor->HandleMessage(message) : false;
        case QVEditor::kCmdRotateLeft:
        case QVEditor::kCmdRotateRight:
            return HandleRotate(message);
        case QVPrintMgr::kCmdPrint:
            return MsgPrint(message);
        default:
            return QVPopupWindow::HandleMessage(message);
    }
}

// ---- the picture ----------------------------------------------------------------------

void QVPreviewWin::SetEditor(QVEditor* editor) {
    iEditor = editor;
    if (editor && editor->GetAsset()) UpdateTargets(0);
}

void QVPreviewWin::SetPicture(NimbPixMap* picture) {
    if (!picture || !iPictureView) return;
    // Set before the scale message is sent, because the layout it triggers computes from this
    // size.
    iNaturalSize = QSizeF(picture->GetWidth(), picture->GetHeight());
    // The asset or the editor manager keeps the picture; the view its share.
    iPictureView->ShowShareOf(picture);
    (void)NimbMessage::Send(this, this, kMsgScaleToFit);
}

NimbPixMap* QVPreviewWin::Turned(NimbPixMap* picture) {
    // Without turns the caller's picture is passed through and no copy is made.
    if (!picture || iQuarterTurns == 0) return picture;
    NimbPtr<NimbPixMap> turned = TurnableCopy(*picture);
    // Each pass turns in the same direction, so a single left turn, counted as 3, is made by three
    // passes.
    for (int32_t i = 0; turned && i < iQuarterTurns; ++i)
        turned = RotatePicture90(turned.get(), true);
    // If a turn fails, the unturned picture is shown rather than none.
    if (!turned) return picture;
    // The member keeps the turned copy alive, since only a plain pointer is returned.
    iTurned = std::move(turned);
    return iTurned.get();
}

void QVPreviewWin::SetAsset(QVAsset* asset) {
    NimbWString title = NimbLocalizer::Localize("$$$/Preview:=Preview:");
    NimbPixMap* picture = nullptr;
    const NimbWString path = asset ? asset->GetPath() : NimbWString();
    // The turns belong to one path: HandleRotate calls this again for the same asset and keeps
    // them, while another path or no asset resets them.
    if (path != iTurnedPath) {
        // Another picture starts upright.
        iQuarterTurns = 0;
        iTurnedPath = path;
    }
    const auto usable = [](NimbPixMap* candidate) {
        return candidate && !candidate->IsNull() ? candidate : nullptr;
    };
    // A picture of another showing is not kept: the file may have changed since.
    iActualSize.reset();
    iActualSizePath.clear();
    // The file is decoded in full only when fitting is off; a fitted view makes do with a preview.
    if (asset && !IsScaledToFit()) picture = usable(DecodeActualSize(*asset));
    // Also reached when the full picture was refused. The sources are tried in turn: the preview
    // at hand, a loaded one, one of the preferred size, and last the thumbnail.
    if (asset && !picture) {
        // Noted before anything is loaded, so that a preview the asset already had keeps its
        // modified mark.
        const bool hadPreview = asset->GetPreview() != nullptr;
        picture = usable(asset->GetPreview());
        if (!picture) picture = usable(asset->LoadPreview());
        if (!picture) {
            // The size the gallery preferences chose for previews.
            const float side = float(QVAssetSettings::Get().previewSize);
            QVSize size{side, side};
            picture = usable(asset->LoadPreviewOfSize(size));
        }
        // A preview made for looking at reaches the image file only when the
        // gallery preferences say previews are saved there.
        if (!hadPreview && asset->GetPreview() && !QVAssetSettings::Get().savePreviews)
            asset->SetPreviewModified(false);
        if (!picture) picture = usable(asset->GetThumbnail());
    }
    if (asset) title += QLatin1Char(' ') + asset->GetName();
    // An asset without any usable picture gets the empty icon, and no asset at all the empty
    // picture.
    if (!picture) {
        if (QVEditorMgr* manager = QVEditorMgr::GetInstance())
            picture = asset ? manager->GetEmptyIcon() : manager->GetEmptyPicture();
    }
    // Drops the turned copy of the previous picture; Turned fills it again only when there are
    // turns to make.
    iTurned.reset();
    SetPicture(Turned(picture));
    SetTitle(title);
}

NimbPixMap* QVPreviewWin::DecodeActualSize(QVAsset& asset) {
    // Noted before the decoding and even if it fails. WantsActualSize would otherwise stay true
    // after a refusal, and SetAsset, SetPicture and the scale message would call each other
    // without end.
    iActualSizePath = asset.GetPath();
    const NimbFile* file = asset.GetFile();
    QVQuickTimeMgr* decoder = QVQuickTimeMgr::GetInstance();
    if (!file || asset.IsFolder() || !decoder) return nullptr;
    NimbPtr<NimbPixMap> picture;
    QVSize size;
    // No box: the whole picture, which the decode budget may refuse.
    if (decoder->CreateThumbnail(file, picture, size) != kNoErr || !picture) return nullptr;
    // The asset's orientation is applied first, so the quarter turns are added to the picture the
    // right way up.
    QVQuickTimeMgr::RotateForOrientationInPlace(picture, asset.GetOrientation());
    iActualSize = std::move(picture);
    return iActualSize.get();
}

bool QVPreviewWin::WantsActualSize() const {
    const QVAsset* asset = iEditor ? iEditor->GetAsset() : nullptr;
    // True only when the editor's asset is the one shown here and its full picture has not been
    // tried yet. After a try both paths are equal, whether it succeeded or not.
    return !IsScaledToFit() && asset && asset->GetPath() == iTurnedPath &&
           iActualSizePath != iTurnedPath;
}

bool QVPreviewWin::HandleRotate(NimbMessage& message) {
    QVAsset* asset = iEditor ? iEditor->GetAsset() : nullptr;
    if (message.IsEnableQuery()) return asset != nullptr;
    if (!asset) return true;
    // A left turn adds 3 instead of subtracting 1, which keeps the sum from going negative: from 0
    // it gives 3, and a right turn from there gives 4 % 4 = 0.
    const int32_t step = message.GetCode() == QVEditor::kCmdRotateRight ? 1 : kQuarterTurns - 1;
    // SetAsset starts a picture of another file upright: the turns count for this one.
    iTurnedPath = asset->GetPath();
    iQuarterTurns = (iQuarterTurns + step) % kQuarterTurns;
    SetAsset(asset);
    return true;
}

// ---- fitting --------------------------------------------------------------------------

bool QVPreviewWin::IsScaledToFit() const { return iScaleButton && iScaleButton->IsChecked(); }

bool QVPreviewWin::HandleScaleToFit(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    // Unticked over the preview: the picture is shown again at its own size
    // (which sends this once more, with the picture decoded or refused).
    if (WantsActualSize()) {
        // Showing the picture sends this message again, and that inner call does the layout and
        // the saving.
        SetAsset(iEditor->GetAsset());
        return true;
    }
    if (IsScaledToFit())
        ScaleToFit();
    else
        ShowActualSize();
    // The box was clicked, or a picture came: its state is kept either way.
    WritePrefs();
    return true;
}

QSize QVPreviewWin::FittedSize(const QSize& area) const {
    // A picture without size, or no room, fits as nothing (and never divides by zero).
    if (iNaturalSize.width() <= 0 || iNaturalSize.height() <= 0 || area.isEmpty()) return {0, 0};
    // The tighter side decides: a picture of 2000 x 1000 in an area of 500 x 400 gets min(0.25,
    // 0.4) = 0.25 and becomes 500 x 250. The scale has no upper limit, so a picture of 100 x 50
    // grows to the same size.
    const double scale =
        std::min(area.width() / iNaturalSize.width(), area.height() / iNaturalSize.height());
    // Rounded down so that the picture never needs a scroll bar.
    return QSize(int(std::floor(iNaturalSize.width() * scale)),
                 int(std::floor(iNaturalSize.height() * scale)));
}

void QVPreviewWin::PlacePicture(const QSize& content, const QSize& shown) {
    if (!iPictureView) return;
    // Centres the picture: 500 x 250 within 500 x 400 is placed at x 0, y 75.
    iPictureView->SetFrame(QRect((content.width() - shown.width()) / 2,
                                 (content.height() - shown.height()) / 2, shown.width(),
                                 shown.height()));
    iPictureView->Refresh();
}

void QVPreviewWin::ScaleToFit() {
    if (!iScrollView) return;
    // The former state is put back at the end instead of switching updates on, so a call from
    // within HandleResize leaves them off until that method is done.
    const bool wasOn = SetUpdatesEnabled(false);
    // The whole picture is seen: no scroll bar takes room from it.
    iScrollView->SetScrollBars(NimbScrollView::Bars::kOff, NimbScrollView::Bars::kOff);
    // Measured after the scroll bars are off, or their room would be missing from the area.
    const QSize area = iScrollView->GetVisibleSize();
    // Content as large as the visible area leaves nothing to scroll.
    iScrollView->SetContentSize(area);
    PlacePicture(area, FittedSize(area));
    (void)SetUpdatesEnabled(wasOn);
    iScrollView->Refresh();
}

void QVPreviewWin::FitToScrollArea() {
    if (!iScrollView) return;
    NimbView* around = iScrollView->GetSuperview();
    // Differs from ScaleToFit in what it measures: the view around the scroll view, or the scroll
    // view's full size when there is none, instead of the visible size.
    const QSize area = around ? around->GetSize() : iScrollView->GetSize();
    const bool wasOn = SetUpdatesEnabled(false);
    iScrollView->SetScrollBars(NimbScrollView::Bars::kOff, NimbScrollView::Bars::kOff);
    iScrollView->SetContentSize(area);
    PlacePicture(area, FittedSize(area));
    (void)SetUpdatesEnabled(wasOn);
    iScrollView->Refresh();
}

void QVPreviewWin::ShowActualSize() {
    if (!iScrollView) return;
    const bool wasOn = SetUpdatesEnabled(false);
    iScrollView->SetScrollBars(NimbScrollView::Bars::kAsNeeded, NimbScrollView::Bars::kAsNeeded);
    // Rounded up so that a fractional size does not cut off the last row or column of pixels.
    const QSize natural(std::max(0, int(std::ceil(iNaturalSize.width()))),
                        std::max(0, int(std::ceil(iNaturalSize.height()))));
    // The content is at least as large as the visible area, so a small picture is centred: 300 x
    // 200 in 500 x 400 is placed at 100, 100. A picture larger both ways sets the content size
    // itself and starts at 0, 0.
    const QSize content = natural.expandedTo(iScrollView->GetVisibleSize());
    iScrollView->SetContentSize(content);
    PlacePicture(content, natural);
    (void)SetUpdatesEnabled(wasOn);
    iScrollView->Refresh();
}

void QVPreviewWin::HandleResize(const QSize& oldSize, const QSize& newSize) {
    const bool wasOn = SetUpdatesEnabled(false);
    // The base class goes first, because the fitting below measures the scroll view.
    QVPopupWindow::HandleResize(oldSize, newSize);
    if (IsScaledToFit())
        ScaleToFit();
    else
        ShowActualSize();
    (void)SetUpdatesEnabled(wasOn);
    iSizeSet = true;
}

// ---- sticking ---------------------------------------------------------------------------

bool QVPreviewWin::IsStuck() const { return iStickButton && iStickButton->IsChecked(); }

void QVPreviewWin::StickToEditor() {
    // The flag also stops a second placement from starting while the move below is still under
    // way.
    if (!IsStuck() || !iEditor || iMovingByStick) return;
    NimbWindow* window = iEditor->GetEditorWindow();
    if (!window) return;
    const QRect frame = window->GetFrame();
    iMovingByStick = true;
    // QRect::right() is the last column inside the frame: with left 100 and width 800 it is 899,
    // so 1 is added to reach the first column outside.
    MoveTo(frame.right() + 1 + kStickGap, frame.top());
    // Read back from the window rather than computed, so WindowMoved compares with where the
    // window really ended up.
    iStuckAt = GetFrame().topLeft();
    iMovingByStick = false;
}

void QVPreviewWin::SetVisible(bool visible) {
    // The base class shows the window first, since the native window handle may not exist before
    // that.
    QVPopupWindow::SetVisible(visible);
    if (visible) WatchOwnMoves();
}

void QVPreviewWin::WatchOwnMoves() {
    QWidget* widget = GetWidget();
    QWindow* handle = widget ? widget->windowHandle() : nullptr;
    // Each handle is connected once, however often the window is shown; a different handle later
    // is connected anew.
    if (!handle || handle == iWatchedHandle) return;
    iWatchedHandle = handle;
    const auto moved = [this]() { WindowMoved(); };
    // Qt reports x and y separately, so a diagonal drag may call WindowMoved twice; the second
    // call finds the box unticked and returns.
    QObject::connect(handle, &QWindow::xChanged, widget, moved);
    QObject::connect(handle, &QWindow::yChanged, widget, moved);
}

void QVPreviewWin::WindowMoved() {
    // Only a move away from where sticking put it: the window system's own
    // report of that placement is no drag.
    if (!IsStuck() || iMovingByStick || !iStuckAt || GetFrame().topLeft() == *iStuckAt) return;
    // Only the box changes here; the preference follows with the next WritePrefs, at the latest in
    // FreeMembers.
    iStickButton->SetChecked(false);
    // Without a remembered place no move unticks the box, until StickToEditor has placed the
    // window again.
    iStuckAt.reset();
}

// ---- preferences --------------------------------------------------------------------------

void QVPreviewWin::ReadPrefs() {
    QVPopupWindow::ReadPrefs();
    // Without an application there is no store, and the boxes keep their present state.
    if (const NimbPrefSpace* prefs = AppPrefs()) ReadPrefsFrom(*prefs);
}

void QVPreviewWin::WritePrefs() {
    QVPopupWindow::WritePrefs();
    if (NimbPrefSpace* prefs = AppPrefs()) WritePrefsTo(*prefs);
}

void QVPreviewWin::ReadPrefsFrom(const NimbPrefSpace& store) {
    // The present state is the default, so a preference that was never stored leaves the box as
    // the resource set it.
    if (iStickButton) iStickButton->SetChecked(store.GetBool(kPrefStick, IsStuck()));
    if (iScaleButton) {
        iScaleButton->SetChecked(store.GetBool(kPrefScaleToFit, IsScaledToFit()));
        iScaleButton->Refresh();
    }
}

void QVPreviewWin::WritePrefsTo(NimbPrefSpace& store) const {
    // A window without the box writes nothing, so a value stored earlier is kept.
    if (iStickButton) store.SetBool(kPrefStick, IsStuck());
    if (iScaleButton) store.SetBool(kPrefScaleToFit, IsScaledToFit());
}

// ---- printing -------------------------------------------------------------------------------

bool QVPreviewWin::MsgPrint(NimbMessage& message) {
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    // Printing is offered only while the view holds a picture.
    if (message.IsEnableQuery()) return printer && iPictureView && iPictureView->GetPicture();
    // Without a printer or a view the command counts as not handled; otherwise it counts as
    // handled whatever the result of the printing, which is dropped.
    if (!printer || !iPictureView) return false;
    (void)printer->PrintView(iPictureView, false);
    return true;
}
