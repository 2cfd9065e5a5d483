/*
 * Runs the window around a gallery: it routes commands, keys and size changes to the gallery it
 * refers to. Commands arrive in HandleMessage, and key presses left over by the views arrive
 * through an event filter on the window widget that calls HandleKeyDown. Most of the work is
 * passed on to the gallery, its grid, layout and selection. Size changes made here run with
 * iSizing set, so that the resize events they cause are not taken for the user's. Closing stores
 * the preferences and, if iCloseDeletesGallery is set, disposes of the gallery as well.
 */
#include "gallery/QVGalleryWin.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorWin.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGalleryLayout.h"
#include "gallery/QVGalleryPrefs.h"
#include "gallery/QVGallerySelectionModel.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenuItem.h"
#include "shell/QVPrintMgr.h"

NIMB_DEFINE_CLASS(QVGalleryWin, QVPopupWindow)

namespace {

// The rotate buttons show the program's pictures; the arrow characters of
// their resources stay only where no picture loads.
void DecorateRotateButtons(NimbView& view) {
    // Recurses, so buttons nested at any depth are found. A button with another command keeps a
    // null id and is left as it is.
    for (NimbView* subview : view.GetSubviews()) {
        if (auto* button = dynamic_cast<NimbButton*>(subview)) {
            const uint32_t command = button->GetCommand();
            const char* id = command == QVEditor::kCmdRotateRight  ? "RotateRight"
                             : command == QVEditor::kCmdRotateLeft ? "RotateLeft"
                                                                   : nullptr;
            auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget());
            NimbIcon icon;
            // The text is cleared only once the picture has loaded, so a button never ends up with
            // neither.
            if (id && widget && icon.Load(id)) {
                widget->setIcon(icon.GetIcon());
                widget->setText(QString());
            }
        }
        DecorateRotateButtons(*subview);
    }
}

// A window that came up collapsed to its title bar has this height.
constexpr float kCollapsedHeight = 24.0f;
// A window counts as restored only above this height; together with the collapsed height of 24 it
// leaves a margin for small differences.
constexpr int kMinRestoredHeight = 30;
constexpr int kRelayoutGrowth = 200;

// Only Shift, Control and Alt are carried over; other Qt modifiers, such as the keypad flag, are
// dropped.
uint32_t ModifierBitsOf(Qt::KeyboardModifiers modifiers) {
    uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= NimbApplication::kModShift;
    if (modifiers & Qt::ControlModifier) bits |= NimbApplication::kModControl;
    if (modifiers & Qt::AltModifier) bits |= NimbApplication::kModAlt;
    return bits;
}

// Keys that no view of the window took reach the window widget: hand them
// to the gallery window's key handling.
class KeyFilter : public QObject {
public:
    // The widget is the QObject parent and deletes the filter, so the window must not delete it,
    // only call Forget before it goes away.
    KeyFilter(QVGalleryWin* window, QObject* parent) : QObject(parent), iWindow(window) {}
    void Forget() { iWindow = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!iWindow || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // True stops the event here; false lets the widget handle the key as usual.
        return iWindow->HandleKeyDown(key->key(), ModifierBitsOf(key->modifiers()), key->text());
    }

private:
    QVGalleryWin* iWindow;
};

}  // namespace

QVGalleryWin::QVGalleryWin() = default;
QVGalleryWin::~QVGalleryWin() { FreeMembersOnce(); }

NimbErr QVGalleryWin::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVPopupWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    // The member name is checked first, so a resource without a gallery reference still loads and
    // iGallery keeps its earlier value. The read's own result is dropped because the stream's
    // error is returned at the end.
    if (stream.NextMemberName() == "iGallery")
        (void)stream.ReadReferenceAs<QVGallery>("iGallery", iGallery);
    iSizing = false;
    iMaximized = false;
    iFitToGrid = true;
    iCloseDeletesGallery = true;
    return stream.GetError();
}

NimbErr QVGalleryWin::FinishCreate() {
    const NimbErr err = QVPopupWindow::FinishCreate();
    if (err != kNoErr) return err;
    const QSize size = GetSize();
    // The starting size is what HandleWindowMoved compares with on its first call.
    iLastSize = QSizeF(size);
    iZoomed = false;
    DecorateRotateButtons(*this);
    // Paired with RemoveListener in FreeMembers; without that, the broadcaster would keep a
    // pointer to a dead window.
    NimbBroadcaster::GetBroadcaster().AddListener(QVEditorWin::kMsgCloseAll, this);
    if (QWidget* widget = GetWidget()) {
        auto* filter = new KeyFilter(this, widget);
        widget->installEventFilter(filter);
        iKeyFilter = filter;
    }
    return kNoErr;
}

void QVGalleryWin::FreeMembers() {
    NimbBroadcaster::GetBroadcaster().RemoveListener(QVEditorWin::kMsgCloseAll, this);
    // The widget may outlive this window for a moment: its filter must not call back.
    if (iKeyFilter) static_cast<KeyFilter*>(iKeyFilter.data())->Forget();
    iKeyFilter.clear();
    // The gallery is only referred to here, so the pointer is cleared and nothing is deleted.
    // Close is where the gallery is disposed of.
    iGallery = nullptr;
    QVPopupWindow::FreeMembers();
}

bool QVGalleryWin::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    switch (code) {
        case QVEditor::kMsgInsertLast: {
            // This message goes to the editor manager and not to the gallery, and counts as
            // unhandled while there is no manager.
            QVEditorMgr* editors = QVEditorMgr::GetInstance();
            return editors && editors->HandleMessage(message);
        }
        case QVGallery::kCmdUpdateAll:
        case QVGallery::kCmdCleanUp:
        case QVEditor::kMsgOpenFile:
        case QVEditor::kCmdRecreateThumbnails:
        case QVEditor::kCmdRotateLeft:
        case QVEditor::kCmdRotateRight:
        case QVGallery::kCmdInvertSelection:
        case QVEditor::kMsgRevealOriginal:
        case QVEditorWin::kMsgContextMenu:
            return iGallery && iGallery->HandleMessage(message);
        case QVAssetHandler::kCmdSortCreated:
        case QVAssetHandler::kCmdSortCaption:
        case QVAssetHandler::kCmdSortModified:
        case QVAssetHandler::kCmdSortName:
        case QVAssetHandler::kCmdSortSize:
        case QVAssetHandler::kCmdSortType:
            return HandleSortCommand(message);
        case QVEditorWin::kMsgCloseAll:
            return CloseOnCommand(message);
        case kCmdSmall:
        case kCmdNormal:
        case kCmdLarge:
            return HandleSizeCommand(message);
        case kMsgWindowMoved:
            (void)HandleWindowMoved();
            // Answers false even when the move was acted on, so the message does not count as
            // taken.
            return false;
        case QVEditorWin::kMsgContextMenuDone:
            return true;
        case kCmdCut:
            return MsgCut(message.IsEnableQuery());
        case kCmdClear:
            return MsgClear(message.IsEnableQuery());
        case kCmdSelectAll:
            return MsgSelectAll(message.IsEnableQuery());
        case QVPrintMgr::kCmdPrint:
            return MsgPrint(message.IsEnableQuery());
        default:
            return QVPopupWindow::HandleMessage(message);
    }
}

bool QVGalleryWin::HandleSortCommand(NimbMessage& message) {
    // The gallery goes first, for queries too: if it refuses, the menu item's tick is left alone.
    if (!iGallery || !iGallery->HandleMessage(message)) return false;
    // The menu ticks the order this gallery shows.
    if (message.IsEnableQuery()) {
        const QVAssetHandler* handler = iGallery->GetAssetHandler();
        if (NimbMenuItem* item = NimbMenuItem::FromMessage(message))
            item->SetChecked(handler && handler->GetSortKind() ==
                                            QVAssetHandler::SortKindOfCommand(message.GetCode()));
    }
    return true;
}

bool QVGalleryWin::MsgCut(bool query) {
    QVAssetHandler* handler = iGallery ? iGallery->GetAssetHandler() : nullptr;
    // A query only asks whether something is selected and changes nothing.
    if (query) return handler && handler->GetSelectedCount() > 0;
    if (!iGallery) return false;
    // The flag is true without Control and false with it, as for the Delete key in HandleKeyDown.
    // Here the keys are read from the application, since a command carries no key event.
    iGallery->TrashSelection((NimbApplication::GetModifiers() & NimbApplication::kModControl) == 0);
    return true;
}

bool QVGalleryWin::MsgClear(bool query) { return MsgCut(query); }

bool QVGalleryWin::MsgSelectAll(bool query) { return iGallery && iGallery->MsgSelectAll(query); }

bool QVGalleryWin::MsgPrint(bool query) { return iGallery && iGallery->MsgPrint(query); }

bool QVGalleryWin::CloseOnCommand(NimbMessage& message) {
    // A query is answered with true but must not close the window.
    if (!message.IsEnableQuery()) Close();
    return true;
}

bool QVGalleryWin::HandleSizeCommand(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    // Small is 0, large is 2, and any other code gives 1, so a new size command needs its own case
    // here.
    const int32_t type = code == kCmdSmall ? 0 : code == kCmdLarge ? 2 : 1;
    if (message.IsEnableQuery()) {
        if (NimbMenuItem* item = NimbMenuItem::FromMessage(message))
            item->SetChecked(iGallery && iGallery->GetDiaType() == type);
        return true;
    }
    if (!iGallery) return true;
    iGallery->SetDiaType(type);
    // The choice is also stored in the preferences and saved at once, without waiting for the
    // window to close.
    QVGalleryPrefs::SetDiaType(type);
    if (NimbApplication* app = NimbApplication::GetApplication())
        if (NimbPrefSpace* store = app->GetPrefSpace()) QVGalleryPrefs::SavePrefs(*store);
    return true;
}

// Detects a window coming back from its collapsed state. With a last height of 24 and a current
// size of 400 by 300, it is set to 600 by 500 and back to 400 by 300. A step from 24 to 30
// triggers nothing, and 30 then becomes the last height, so later growth is not taken for a
// restore either.
bool QVGalleryWin::HandleWindowMoved() {
    if (iSizing) return false;
    const QSize current = GetSize();
    if (iLastSize.height() == kCollapsedHeight && current.height() > kMinRestoredHeight) {
        iSizing = true;
        // Painting is off during both steps so the larger size does not flash up; the former state
        // is put back afterwards. The base SetSize is called directly, which keeps the grid from
        // adjusting these sizes.
        const bool wasEnabled = SetUpdatesEnabled(false);
        // Growing and shrinking back makes every view lay itself out again.
        QVPopupWindow::SetSize(current.width() + kRelayoutGrowth,
                               current.height() + kRelayoutGrowth);
        QVPopupWindow::SetSize(current.width(), current.height());
        (void)SetUpdatesEnabled(wasEnabled);
    }
    // Whatever happened above, the size operation is over: a later size
    // change must not be taken for one of ours.
    iSizing = false;
    iLastSize = QSizeF(current);
    return true;
}

void QVGalleryWin::SetSize(int32_t width, int32_t height) {
    QSize size(width, height);
    // While printing, the grid is neither recomputed nor updated later: the requested size is
    // taken as it is and the gallery is refreshed directly.
    const bool printing = iGallery && iGallery->GetGrid().IsPrinting();
    if (QWidget* widget = GetWidget()) iMaximized = widget->isMaximized();
    // The size goes in as the request and is also the output, so the window takes whatever the
    // grid leaves in it. A maximized window skips this and keeps the size asked for.
    if (iFitToGrid && !iMaximized && !printing && iGallery)
        iGallery->GetGrid().ComputeGridForSize(size, iGallery->GetGrid().IsFitting(), nullptr,
                                               nullptr, &size);
    // Must be set before the base call: the resize event it causes reaches FrameChanged, which
    // would otherwise post an update of its own.
    iSizing = true;
    QVPopupWindow::SetSize(size.width(), size.height());
    if (iGallery) {
        iGallery->GetLayout().LayOutParts();
        if (printing)
            iGallery->Refresh(false);
        else
            iGallery->PostDelayedUpdate();
    }
    iSizing = false;
    if (!iMaximized) iZoomed = false;
}

void QVGalleryWin::HandleResize(const QSize& oldSize, const QSize& newSize) {
    QVPopupWindow::HandleResize(oldSize, newSize);
    // FrameChanged takes its argument by reference; handing it a copy means nothing done to that
    // value resizes the window again.
    QSize proposed = newSize;
    FrameChanged(proposed);
    if (iGallery) iGallery->GetLayout().LayOutParts();
}

void QVGalleryWin::FrameChanged(QSize& proposed) {
    // A size of ours lays out on its own; the update is posted once per
    // change and runs after the event.
    if (!iSizing && iGallery) iGallery->PostDelayedUpdate();
    QWidget* widget = GetWidget();
    iMaximized = widget && widget->isMaximized();
    iZoomed = iMaximized;
    const bool printing = iGallery && iGallery->GetGrid().IsPrinting();
    if (iFitToGrid && !iMaximized && !printing && iGallery) iGallery->ComputeGrid(proposed);
}

// The window itself takes no drops; the grid view is the drop target.
bool QVGalleryWin::CanAcceptDrag(const NimbDragItem&) { return false; }

void QVGalleryWin::Close() {
    // Stored before the base class closes the window, while the gallery and its layout are still
    // there to be read. A window that does not delete its gallery skips this.
    if (iGallery && iCloseDeletesGallery) WritePrefs();
    QVPopupWindow::Close();
    if (!iGallery || !iCloseDeletesGallery) return;
    NimbApplication* app = NimbApplication::GetApplication();
    if (app && app->IsQuitting()) {
        // Nothing posted runs any more: the gallery (and this window) go now.
        iGallery->Dispose();
        // Return at once: the window may be gone after the disposal, so no member may be touched
        // from here on.
        return;
    }
    // Deferred, so that the call that led to the close can return before its gallery and window
    // disappear.
    iGallery->DeleteLater();
}

void QVGalleryWin::ReadPrefs() {
    QVPopupWindow::ReadPrefs();
    if (iGallery) iGallery->GetLayout().ReadSplitState();
}

void QVGalleryWin::WritePrefs() {
    QVPopupWindow::WritePrefs();
    if (iGallery) iGallery->GetLayout().WriteSplitState();
}

// True means the key is used up. Called by the key filter, with modifiers already turned into the
// application's bits.
bool QVGalleryWin::HandleKeyDown(int32_t key, uint32_t modifiers, const NimbWString& text) {
    if (!iGallery) return QVPopupWindow::HandleKeyDown(key, modifiers, text);
    const bool shift = (modifiers & NimbApplication::kModShift) != 0;
    const bool control = (modifiers & NimbApplication::kModControl) != 0;
    const bool alt = (modifiers & NimbApplication::kModAlt) != 0;
    switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            iGallery->TrashSelection(!control);
            return true;  // taken: the dialog underneath must not act on it
        case Qt::Key_Return:
        case Qt::Key_Enter:
            iGallery->OpenSelection();
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            iGallery->GetGrid().HandleScrollKey(key);
            return true;
        case Qt::Key_Up:
            if (control) {
                // Shift is passed on as the wish to stay in this window, as it is for Control with
                // Down.
                iGallery->OpenParentFolder(shift);
                return true;
            }
            iGallery->GetSelection().HandleArrowKey(key, shift, alt);
            return true;
        case Qt::Key_Down:
            if (control) {
                OpenSelectedFolder(shift);
                return true;
            }
            iGallery->GetSelection().HandleArrowKey(key, shift, alt);
            return true;
        case Qt::Key_Tab:
        // Qt reports Shift with Tab as Backtab, so both must be listed for stepping backwards to
        // work.
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
            iGallery->GetSelection().HandleArrowKey(key, shift, alt);
            return true;
        default:
            // Letting other keys through leaves them to the window widget, because the filter
            // passes this answer on.
            return false;
    }
}

// Relies on the caller having checked iGallery. Anything but exactly one selected folder, such as
// two folders or a single file, is opened the ordinary way.
void QVGalleryWin::OpenSelectedFolder(bool inPlace) {
    QVAssetHandler* handler = iGallery->GetAssetHandler();
    QVAsset* asset =
        handler && handler->GetSelectedCount() == 1 ? handler->GetSelected(0) : nullptr;
    if (!asset || !asset->IsFolder()) {
        iGallery->OpenSelection();
        return;
    }
    const NimbFile* folder = asset->GetFile();
    if (!folder) return;
    // The folder replaces the current one only with Shift held and no gallery found for it
    // already. With Shift and an existing gallery, or without Shift, it goes through
    // OpenFolderCopy.
    if (!inPlace || QVGallery::FindGalleryOfFolder(*folder)) {
        (void)QVGallery::OpenFolderCopy(*folder);
        return;
    }
    // The file belongs to the asset, which may go away when the gallery changes folders, so a
    // clone is handed over.
    iGallery->ShowFolder(folder->Clone());
}
