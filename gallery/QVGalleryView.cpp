/*
 * Handles the mouse and the drops on a gallery's grid area: a rubber band that selects and
 * scrolls, and files that are copied or moved into a folder. The band runs from MouseDown through
 * MouseDrag to MouseUp over the shared iBandStart and iBandRect, with an optional anchor in place
 * of the press point; selecting and scrolling are left to the gallery's selection model and grid.
 * A drop takes two steps: ReceiveDropInto notes the items, the folder and the mode and posts
 * kMsgDoDrop, and HandleMessage later passes them to DoDrop. DoDrop works file by file, asks
 * before replacing, and then has the gallery updated and the change broadcast.
 */
#include "gallery/QVGalleryView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <algorithm>

#include "assets/QVAssetHandler.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVPathUtils.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGallerySelectionModel.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbSystem.h"
#include "shell/QVAppServices.h"
#include "shell/QVRecycleBin.h"

NIMB_DEFINE_CLASS(QVGalleryView, NimbView)

namespace {
// Milliseconds of one tick of the class library's clock.
constexpr double kMillisecondsPerTick = 16.6666667;

// Cleaned first so that a trailing slash makes no difference: "/a/b/" and "/a/b" both give "/a". A
// relative path is resolved against the current directory.
NimbWString ParentPath(const NimbWString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

// The class library's copy key: during a drag the system keeps it current.
bool ControlHeld() { return (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0; }

// Restores the cursor however the drop ends.
class WaitCursor {
public:
    // Sets the cursor only under a QApplication. iSet records that, so the destructor never takes
    // away an override cursor that was not set here.
    WaitCursor() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor), iSet = true;
    }
    ~WaitCursor() {
        if (iSet) QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool iSet = false;
};
}  // namespace

QVGalleryView::QVGalleryView() = default;
QVGalleryView::~QVGalleryView() { FreeMembersOnce(); }

// The base class's part is read first, and the gallery reference only when that went well. The
// members are reset even after an error, so the view has a defined state either way.
NimbErr QVGalleryView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadReferenceAs("iGallery", iGallery);
    iBandRect = QRect();
    iBandShown = iAnchorSet = iTracking = iDropHighlight = false;
    iRefreshPosted = iDropPosted = iOpenFolderOnDrop = iDropCopies = false;
    iLastScrollTick = 0;
    iOffscreen = QImage();
    SetAcceptsDrops(true);
    return err;
}

void QVGalleryView::FreeMembers() {
    // Messages still waiting for this view are withdrawn before its members are let go, so that no
    // drop or refresh arrives afterwards.
    if (iRefreshPosted || iDropPosted) NimbMessageQueue::Get().RemovePostedMessages(this);
    iRefreshPosted = iDropPosted = false;
    iPendingDrop = NimbDragItem();
    iOffscreen = QImage();
    NimbView::FreeMembers();
}

bool QVGalleryView::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgDoDrop: {
            // A query only asks whether the command is possible, so it has to leave the pending
            // drop untouched.
            if (message.IsEnableQuery()) return true;
            if (QVAppServices* app = QVAppServices::Get()) app->NoteGalleryDrop();
            // The pending members are emptied and iDropPosted is cleared before DoDrop runs, so a
            // drop that arrives while it is at work can be noted and posted in its turn.
            const NimbDragItem item = iPendingDrop;
            iPendingDrop = NimbDragItem();
            // DoDrop reads the target folder from this member. It is emptied again afterwards,
            // since an empty one stands for the folder the gallery shows.
            iDropFolder = iPendingFolder;
            iPendingFolder.clear();
            iDropPosted = false;
            const bool done = DoDrop(item);
            iDropFolder.clear();
            return done;
        }
        case kMsgRefresh:
            if (message.IsEnableQuery()) return true;
            Refresh();
            iRefreshPosted = false;
            return true;
        default:
            return NimbView::HandleMessage(message);
    }
}

void QVGalleryView::HandleResize(const QSize& oldSize, const QSize& newSize) {
    NimbView::HandleResize(oldSize, newSize);
    // Again here, once the view lies in its window: taking a top-level
    // widget into a parent drops the setting made when it was read.
    SetAcceptsDrops(true);
    if (iGallery) iGallery->PostDelayedUpdate();
}

// --- drawing ---------------------------------------------------------------------------

void QVGalleryView::Draw(QPainter& painter, const QRect& area) { NimbView::Draw(painter, area); }

// Draws the whole view into iOffscreen, then asks the widget for a repaint. The image is made anew
// only when the widget's size has changed.
void QVGalleryView::DrawBuffered() {
    QWidget* widget = GetWidget();
    if (!widget) return;
    const QSize size = widget->size();
    if (iOffscreen.size() != size) iOffscreen = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A widget without any area gives a null image, which cannot be painted on.
    if (iOffscreen.isNull()) return;
    iOffscreen.fill(Qt::white);
    QPainter painter(&iOffscreen);
    Draw(painter, QRect(QPoint(0, 0), size));
    painter.end();
    widget->update();
}

// A band that is already shown keeps its place, so a changed iBandRect takes effect only after
// hiding and showing again, the order MouseDrag follows.
void QVGalleryView::DrawBand(bool show) {
    if (iBandShown == show) return;
    iBandShown = show;
    // The band is drawn over the cells by a rubber band widget of the view.
    QWidget* widget = GetWidget();
    if (!widget) return;
    auto* band = widget->findChild<QWidget*>(QStringLiteral("QVGalleryViewBand"),
                                             Qt::FindDirectChildrenOnly);
    // Made on first use and found again by its object name. The view's widget is its parent and
    // deletes it, so no pointer has to be kept here.
    if (!band) {
        band = new QWidget(widget);
        band->setObjectName(QStringLiteral("QVGalleryViewBand"));
        // Without this the band would take the mouse events meant for what lies beneath it.
        band->setAttribute(Qt::WA_TransparentForMouseEvents);
        band->setStyleSheet(
            QStringLiteral("background: rgba(60, 110, 200, 40); border: 1px dotted black;"));
    }
    if (show) {
        band->setGeometry(iBandRect.normalized());
        band->raise();
        band->show();
    } else {
        band->hide();
    }
}

// Works like DrawBand: nothing happens unless the state changes, and the frame is a named child
// widget that lets the mouse through.
void QVGalleryView::DrawDropHighlight(bool show) {
    if (iDropHighlight == show) return;
    iDropHighlight = show;
    QWidget* widget = GetWidget();
    if (!widget) return;
    auto* frame = widget->findChild<QWidget*>(QStringLiteral("QVGalleryViewDropFrame"),
                                              Qt::FindDirectChildrenOnly);
    if (!frame) {
        frame = new QWidget(widget);
        frame->setObjectName(QStringLiteral("QVGalleryViewDropFrame"));
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->setStyleSheet(QStringLiteral("border: %1px solid black; background: transparent;")
                                 .arg(kDropFrameWidth));
    }
    // Fitted at each change, because the view may have been resized since the frame was last
    // shown.
    frame->setGeometry(widget->rect());
    frame->setVisible(show);
    if (show) frame->raise();
}

// --- mouse -----------------------------------------------------------------------------

void QVGalleryView::SetAnchor(bool set, const QPoint& point) {
    // While an anchor is set, bands start from it and not from the place of the press. Clearing it
    // also resets the point.
    iAnchorSet = set;
    iAnchor = set ? point : QPoint();
}

bool QVGalleryView::GetAnchor(QPoint& outPoint) const {
    // Written in either case; only the answer tells whether the point counts.
    outPoint = iAnchor;
    return iAnchorSet;
}

bool QVGalleryView::MouseDown(const QPoint& point, uint32_t modifiers, int32_t) {
    if (iGallery) iGallery->FocusGalleryView();
    QVDiaView::SetDeferDrawing(false);
    const bool extend =
        (modifiers & (NimbApplication::kModShift | NimbApplication::kModControl)) != 0;
    // A plain press clears the selection first; with Shift or Control held it is kept at this
    // step.
    if (!extend && iGallery) iGallery->GetSelection().DeselectAll();
    iTracking = true;
    iBandStart = iAnchorSet ? iAnchor : point;
    iBandRect = QRect(iBandStart, QSize(1, 1));  // a point: it meets the cell under it
    ShowBand();
    // Only with an anchor does the press itself select, namely the cell under the anchor. Without
    // one, selecting waits for the first drag.
    if (iAnchorSet && iGallery) iGallery->GetSelection().SelectInRect(iBandRect);
    return true;
}

// Scrolls one row when the mouse is above or below the view and the grid can still move that way.
// The start of the band is shifted along, so that it stays with the cell where it began although
// the cells move.
void QVGalleryView::ScrollTowards(const QPoint& point, QPoint& inOutStart) {
    if (!iGallery) return;
    const int32_t height = GetSize().height();
    const bool down = point.y() > height && iGallery->GetGrid().CanScrollDown();
    const bool up = point.y() < 0 && iGallery->GetGrid().CanScrollUp();
    if (!down && !up) return;
    // Turns the double-click time into ticks: 500 milliseconds become about 30. kScrollIntervals
    // then scales this to the pause between two rows.
    const double interval =
        QGuiApplication::styleHints()->mouseDoubleClickInterval() / kMillisecondsPerTick;
    const uint32_t now = NimbSystem::GetTicks();
    // Without this pause each mouse move outside the view would scroll a row. A drag that comes
    // too early leaves the grid and the start point as they are.
    if (now - iLastScrollTick <= uint32_t(kScrollIntervals * interval)) return;
    iLastScrollTick = now;
    const int32_t moved =
        down ? iGallery->GetGrid().ScrollRowDown() : iGallery->GetGrid().ScrollRowUp();
    // One sum serves both directions, so the sign of the grid's answer has to carry the direction:
    // -90 turns a start at y 200 into 110.
    inOutStart.ry() += moved;
}

bool QVGalleryView::MouseDrag(const QPoint& point, uint32_t) {
    if (!iTracking) {
        // A drag forwarded by a cell whose press did not reach the view.
        iTracking = true;
        iBandStart = iAnchorSet ? iAnchor : point;
    }
    // The anchor is taken again on each drag, so one set or changed since the press counts at
    // once.
    if (iAnchorSet) iBandStart = iAnchor;
    HideBand();
    ScrollTowards(point, iBandStart);
    // The scrolled start goes back into the anchor. Otherwise the next drag would begin from the
    // old point and the band would lose the rows scrolled so far.
    if (iAnchorSet) iAnchor = iBandStart;
    // A drag up or to the left gives a rectangle of negative size; normalizing swaps its edges
    // before it is used for selecting.
    iBandRect = QRect(iBandStart, point).normalized();
    if (iGallery) iGallery->GetSelection().SelectInRect(iBandRect);
    ShowBand();
    return true;
}

// Only ends the tracking and hides the band. The selection was already made during the drag, and
// an anchor stays set.
bool QVGalleryView::MouseUp(const QPoint&, uint32_t) {
    QVDiaView::SetDeferDrawing(false);
    HideBand();
    iTracking = false;
    return true;
}

// --- drops ------------------------------------------------------------------------------

bool QVGalleryView::CanAcceptDrag(const NimbDragItem& item) {
    if (item.IsEmpty() || !iGallery) return false;
    // A drag that started in this gallery reorders through its cells.
    if (QVGallery::GetDragSource() == iGallery) return false;
    // Copy or move is settled anew whenever the view is asked, so it follows the Control key as it
    // is at that moment.
    UpdateDropMode();
    return true;
}

void QVGalleryView::UpdateDropMode() {
    if (!iGallery) return;
    if (ControlHeld()) {
        iGallery->GetSelection().SetDropCopy(true);
    } else {
        iGallery->GetSelection().SetDropCopy(false);
    }
}

bool QVGalleryView::ReceiveDrop(const NimbDragItem& item, const QPoint&) {
    // The empty folder means the one the gallery shows; the place of the drop plays no part.
    return ReceiveDropInto(item, NimbWString());
}

// Notes what was dropped and returns before any file is touched; the copying and the questions to
// the user come later, when the posted message arrives.
bool QVGalleryView::ReceiveDropInto(const NimbDragItem& item, const NimbWString& folder) {
    if (!iGallery || item.IsEmpty()) return false;
    // Control on a folder cell copies into it; only on the grid it opens a dropped folder.
    iOpenFolderOnDrop = ControlHeld() && folder.isEmpty();
    if (!iDropPosted) {
        UpdateDropMode();
        // The mode is fixed now: Control may be released before the message is handled, and the
        // selection's own mark is reset below.
        iDropCopies = iGallery->GetSelection().IsDropCopy();
        iPendingDrop = item;
        iPendingFolder = folder;
        iDropPosted = true;
        NimbMessage::Post(this, this, kMsgDoDrop);
    }
    iGallery->GetSelection().SetDropCopy(false);
    HideDropHighlight();
    return true;
}

bool QVGalleryView::MayDropInto(const NimbWString& itemPath, const NimbWString& destination) {
    // Cleaned on both sides, so that the comparisons as text are not misled by trailing or doubled
    // slashes. For instance, "/a/b.jpg" into "/a/" is refused as already there.
    const NimbWString item = QDir::cleanPath(itemPath);
    const NimbWString folder = QDir::cleanPath(destination);
    if (item.isEmpty() || folder.isEmpty()) return false;
    if (ParentPath(item) == folder) return false;                          // already there
    if (item == folder || IsPathInsideFolder(item, folder)) return false;  // into itself
    return true;
}

bool QVGalleryView::DoDrop(const NimbDragItem& item) {
    if (!iGallery) return false;
    WaitCursor wait;
    const QStringList& paths = item.GetPaths();
    // With Control held, a single folder dropped on the grid is shown and not copied. A shortcut
    // is followed to its target first; whatever turns out to be no folder goes on to the file work
    // below.
    if (iOpenFolderOnDrop && paths.size() == 1) {
        NimbPtr<NimbFile> file = NewFileFromPathW(paths.front());
        if (file) {
            if (NimbPtr<NimbFile> target = ResolveShortcut(file.get())) file = std::move(target);
            if (IsFolder(file.get())) {
                iGallery->ShowFolderLater(std::move(file));
                return true;
            }
        }
    }
    QVAssetHandler* handler = iGallery->GetAssetHandler();
    NimbPtr<NimbFile> cellFolder = iDropFolder.isEmpty() ? nullptr : NewFileFromPathW(iDropFolder);
    NimbFile* folder = cellFolder ? cellFolder.get() : handler ? handler->GetFolder() : nullptr;
    // A folder cell whose folder cannot be had ends the drop; falling back to the shown folder
    // would put the files in a place the user did not choose.
    if (!folder || (!iDropFolder.isEmpty() && !cellFolder)) return false;
    const NimbWString destination = QDir::cleanPath(folder->GetPath());
    // Read once, so a further drop received while a question is open cannot change the mode
    // halfway through the files.
    const bool copies = iDropCopies;

    auto notice = MakeNimb<QVBroadcastModifiedFiles>();
    (void)notice->Init();
    // Files noted by an earlier drop must not be selected together with those of this one.
    iGallery->GetSelection().ClearFilesToSelect();
    NimbPtr<NimbFile> revealFile;
    bool ok = true;
    QStringList refused;
    for (const QString& path : paths) {
        const NimbWString cleanPath = QDir::cleanPath(path);
        // Files already in the folder are passed over without a word. MayDropInto would refuse
        // them too, and they would then be named in the message about folders put into themselves.
        if (ParentPath(cleanPath) == destination) continue;
        if (!MayDropInto(cleanPath, destination)) {
            refused << QFileInfo(cleanPath).fileName();
            continue;
        }
        const ReplaceAnswer answer = AskReplace(cleanPath, destination);
        // Ends the loop but not the method: files handled before the stop are still selected and
        // announced, and the answer stays true.
        if (answer == ReplaceAnswer::kStop) break;
        if (answer == ReplaceAnswer::kSkip) continue;
        NimbPtr<NimbFile> source = NewFileFromPathW(cleanPath);
        if (!source) continue;
        NimbErr err = kNoErr;
        if (copies) {
            err = CopyFileToFolder(source.get(), folder, true);
        } else {
            err = MoveFileToFolder(source.get(), folder);
            if (err == kNoErr) {
                // A move also changes the folder the file came from, so a gallery showing that
                // folder is updated and the old path is added to the notice. A copy leaves its
                // source as it was and needs neither.
                if (NimbPtr<NimbFile> parent = NewFileFromPathW(ParentPath(cleanPath))) {
                    if (QVGallery* other = QVGallery::FindGalleryOfFolder(*parent))
                        other->PostHandlerUpdate();
                }
                notice->AddPath(NewFileFromPathW(cleanPath).release());
            }
        }
        // The first failure is reported and ends the loop. Files that went through before it stay
        // where they are now.
        if (err != kNoErr) {
            NimbAlert::Note(
                NimbLocalizer::Localize("$$$/QVGalleryView_DropFailed=This file could not be "
                                        "copied or moved:") +
                QLatin1Char('\n') + FailedItemText(QFileInfo(cleanPath).fileName(), err));
            ok = false;
            break;
        }
        // The item keeps its name: "/p/x.jpg" dropped into "/q" becomes "/q/x.jpg". Each arrival
        // is to be selected, but only the first one is scrolled to.
        const NimbWString newPath = destination + u'/' + QFileInfo(cleanPath).fileName();
        if (!revealFile) revealFile = NewFileFromPathW(newPath);
        iGallery->GetSelection().AddFileToSelect(NewFileFromPathW(newPath));
    }
    if (!refused.isEmpty()) {
        NimbAlert::Note(
            NimbLocalizer::Localize(
                "$$$/QVGallery_DropIntoItself=A folder cannot be put into itself or into "
                "one of its own folders:") +
            QStringLiteral(" ") + refused.join(QStringLiteral(", ")));
        ok = false;
    }
    // Noted before the update is posted, because that update is what selects the files and scrolls
    // to this one.
    if (revealFile) iGallery->GetSelection().SetRevealFile(std::move(revealFile));
    iGallery->PostHandlerUpdate();
    notice->SetSender(iGallery);
    notice->SetObjectFromPath(destination);
    // Also reached after a stop or a failure, since the files handled until then have already
    // changed the folder.
    notice->Broadcast(copies ? QVBroadcastModifiedFiles::kMsgCopied
                             : QVBroadcastModifiedFiles::kMsgMoved);
    return ok;
}

QVGalleryView::ReplaceAnswer QVGalleryView::AskReplace(const NimbWString& itemPath,
                                                       const NimbWString& destination) {
    const NimbWString name = QFileInfo(QDir::cleanPath(itemPath)).fileName();
    // Built the same way as the new path in DoDrop, so the check looks at the very place where the
    // item will land.
    const NimbWString target = QDir::cleanPath(destination) + u'/' + name;
    if (!ItemExistsAtPath(target)) return ReplaceAnswer::kGoOn;
    switch (AskReplaceQuestion(name)) {
        case ReplaceQuestion::kCancel:
            // Cancel ends the whole drop, while No passes over this one item and goes on with the
            // next.
            return ReplaceAnswer::kStop;
        case ReplaceQuestion::kYes:
            // The old file goes to the trash; when that fails, nothing is replaced.
            if (MoveToRecycleBinW(target) != kNoErr) return ReplaceAnswer::kSkip;
            return ReplaceAnswer::kGoOn;
        case ReplaceQuestion::kNo:
        default:
            return ReplaceAnswer::kSkip;
    }
}

// Only asks and touches no file. An answer other than Cancel or Yes counts as No, so nothing is
// replaced without a clear Yes.
QVGalleryView::ReplaceQuestion QVGalleryView::AskReplaceQuestion(const NimbWString& name) {
    NimbWString text = NimbLocalizer::Localize(
        "$$$/QVGallery_Replace_File_Win_2=There already exists a file '%s'. Replace it?");
    // The name is put in by plain text replacement, so a percent sign in it, as in "50%.jpg", is
    // not taken for a format.
    text.replace(QStringLiteral("%s"), name);
    const int32_t answer =
        NimbAlert::Ask(text, NimbLocalizer::Localize("$$$/QVGallery_AskToReplaceTitle_2=Replace?"),
                       NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning);
    if (answer == NimbAlert::kAnswerCancel) return ReplaceQuestion::kCancel;
    if (answer == NimbAlert::kAnswerYes) return ReplaceQuestion::kYes;
    return ReplaceQuestion::kNo;
}
