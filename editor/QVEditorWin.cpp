/*
 * Runs the window around one editor, from its loading out of a resource stream to the question
 * about unsaved edits when it closes. InitFromStream reads the references, FinishCreate then
 * registers the listeners and notes the designed page layouts, and the first SetVisible fits
 * window and pages to the screen. Messages come in through HandleMessage, which hands a fixed set
 * of commands to the editor, answers some itself and leaves the rest to the base class. The window
 * does not own its editor: the manager deletes the editor and the window with it, so closing ends
 * in a message to the manager.
 */
#include "editor/QVEditorWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVPreviewWin.h"
#include "foundation/QVBroadcastModifiedFiles.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVStringUtils.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTabView.h"
#include "shell/QVAppServices.h"
#include "shell/QVPrintMgr.h"

NIMB_DEFINE_CLASS(QVEditorWin, QVPopupWindow)

namespace {

// The editor's commands that reach the window from its toolbar, the menus and
// the keys: the window hands them to its editor.
constexpr std::array kEditorCommands = {
    QVEditor::kMsgInsertLast,         QVEditor::kMsgInsertStandards,
    QVEditor::kMsgSetAsLast,          QVEditor::kMsgShowPreview,
    QVEditor::kMsgNextImage,          QVEditor::kMsgPreviousImage,
    QVEditor::kMsgSaveDescriptionAs,  QVEditor::kMsgFontAll,
    QVEntry::kCmdFontChange,          QVEditor::kMsgInsertClipboardMenu,
    QVEditor::kMsgOpenFile,           QVEditor::kCmdReloadXmpOnly,
    QVEditor::kCmdReloadIptcOnly,     QVEditor::kCmdReloadXmpMerge,
    QVEditor::kCmdReloadXmpIptcMerge, QVEditor::kMsgRevert,
    QVEditor::kCmdReloadInternal,     QVEditor::kCmdReloadResourceBlock,
    QVEditor::kCmdRecreateThumbnails, QVEditor::kCmdRotateLeft,
    QVEditor::kCmdRotateRight,        QVEditor::kCmdReloadResourceFork,
    QVEditor::kCmdReloadTiff,         QVEditor::kCmdReloadXmp,
    QVEditor::kMsgSaveOptionsMenu,    QVEditor::kMsgRevealOriginal,
    QVEditor::kMsgDefaultFont};

bool IsEditorCommand(uint32_t code) {
    for (uint32_t command : kEditorCommands)
        if (command == code) return true;
    return false;
}

// The toolbar's buttons carry only their command in the resource; their
// icons and tooltips come from here. Icon names are those of the program's
// icon folder; a missing icon leaves the button without one.
struct ToolbarButton {
    uint32_t command;
    const char* icon;
    const char* tooltip;
};
constexpr std::array kToolbarButtons = {
    ToolbarButton{QVEditor::kMsgEditorSave, "10085", "$$$/EditorModule/tooltip/Save=Save"},
    ToolbarButton{QVEditor::kMsgInsertLast, "10100",
                  "$$$/EditorModule/tooltip/Insert Last=Insert Last"},
    ToolbarButton{QVEditor::kMsgPreviousImage, "10060",
                  "$$$/EditorModule/tooltip/Previous Dia=Previous Dia"},
    ToolbarButton{QVEditor::kMsgNextImage, "10065", "$$$/EditorModule/tooltip/Next Dia=Next Dia"},
    ToolbarButton{QVEditor::kMsgInsertClipboardMenu, "10105",
                  "$$$/EditorModule/tooltip/Show Apply Menu...=Show Apply Menu..."},
    ToolbarButton{QVEditor::kMsgSaveOptionsMenu, "10105",
                  "$$$/EditorModule/tooltip/Show Save Mode Menu...=Show Save Mode Menu..."},
};

// Walks the whole view tree below the toolbar's window and matches buttons by their command, so a
// button is decorated at whatever depth it sits.
void DecorateToolbarButtons(NimbView& view) {
    for (NimbView* subview : view.GetSubviews()) {
        if (auto* button = dynamic_cast<NimbButton*>(subview)) {
            for (const ToolbarButton& entry : kToolbarButtons) {
                if (entry.command != button->GetCommand()) continue;
                auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget());
                if (!widget) break;
                NimbIcon icon;
                // A missing icon does not stop the tooltip, which is then the button's one
                // explanation.
                if (icon.Load(entry.icon)) widget->setIcon(icon.GetIcon());
                widget->setToolTip(NimbLocalizer::Localize(entry.tooltip));
                break;
            }
        }
        DecorateToolbarButtons(*subview);
    }
}

NimbPtr<NimbMenuItem> NewItem(const NimbWString& text, uint32_t command,
                              NimbMessageHandler* target) {
    auto item = MakeNimb<NimbMenuItem>();
    (void)item->InitItem(text, command, target);
    return item;
}

void AppendSeparator(NimbMenu& menu) { menu.AppendItem(NewItem(QStringLiteral("-"), 0, nullptr)); }

void AppendLocalized(NimbMenu& menu, const char* text, uint32_t command,
                     NimbMessageHandler* target) {
    menu.AppendItem(NewItem(NimbLocalizer::Localize(text), command, target));
}
}  // namespace

QVEditorWin::QVEditorWin() = default;

// Done while the object is still a QVEditorWin: virtual calls made from a base destructor would no
// longer reach this class's FreeMembers.
QVEditorWin::~QVEditorWin() { FreeMembersOnce(); }

NimbErr QVEditorWin::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVPopupWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    // Read into locals first and stored after the stream's error has been checked, so a failed
    // load leaves the members as they were. The results of the single reads can be dropped because
    // GetError is asked after both.
    NimbView* firstHandler = nullptr;
    QVEditor* editor = nullptr;
    (void)stream.ReadReferenceAs<NimbView>("iFirsteHandler", firstHandler);
    (void)stream.ReadReferenceAs<QVEditor>("iEditor", editor);
    err = stream.GetError();
    if (err != kNoErr) return err;
    iFirsteHandler = firstHandler;
    iEditor = editor;
    iNotifyManagerOnClose = true;
    return kNoErr;
}

NimbErr QVEditorWin::FinishCreate() {
    const NimbErr err = QVPopupWindow::FinishCreate();
    if (err != kNoErr) return err;
    NimbBroadcaster::GetBroadcaster().AddListener(kMsgCloseAll, this);
    NimbBroadcaster::GetBroadcaster().AddListener(QVBroadcastModifiedFiles::kMsgRenamed, this);
    NimbBroadcaster::GetBroadcaster().AddListener(QVBroadcastModifiedFiles::kMsgMoved, this);
    // Tells FreeMembers that there are listeners to remove. When the base class fails above,
    // nothing was registered and the flag stays off.
    iListening = true;
    // Commands the window does not take go on to its editor.
    if (iEditor && !GetNextHandler()) SetNextHandler(iEditor);

    if (QWidget* window = GetTopLevel()) {
        bool ok = false;
        const int minimumWidth =
            NimbLocalizer::Localize("$$$/EditorModule/WinMinimumWidth/Dia=550").toInt(&ok);
        // The width is a localized text, so it may hold anything: 550 is taken, while a text that
        // is no number, zero, a negative value or one above kMaxSide leaves the window without
        // this minimum.
        if (ok && minimumWidth > 0 && minimumWidth <= kMaxSide)
            window->setMinimumWidth(minimumWidth);
        // Right-clicks on the window's own area (a field shows its entry's menu).
        if (QWidget* content = GetContainerWidget()) {
            content->setContextMenuPolicy(Qt::CustomContextMenu);
            // The content widget is also the context of the connection, so the handler goes away
            // with it.
            QObject::connect(content, &QWidget::customContextMenuRequested, content,
                             [this, content](const QPoint& point) {
                                 NimbMenu menu;
                                 (void)menu.InitMenu({});
                                 FillContextMenu(menu);
                                 // Without an editor FillContextMenu adds nothing, and no empty
                                 // menu pops up. The point comes in the widget's own coordinates,
                                 // while the menu is placed in those of the screen.
                                 if (menu.CountItems() > 0) menu.PopUp(content->mapToGlobal(point));
                             });
        }
    }
    DecorateToolbarButtons(*this);
    // Has to run before the first showing: FitPages measures against the sizes noted here, and
    // FitOnScreen may already have changed them by then.
    RememberPageLayouts();
    return kNoErr;
}

void QVEditorWin::FreeMembers() {
    if (iListening) {
        NimbBroadcaster::GetBroadcaster().RemoveListener(kMsgCloseAll, this);
        NimbBroadcaster::GetBroadcaster().RemoveListener(QVBroadcastModifiedFiles::kMsgRenamed,
                                                         this);
        NimbBroadcaster::GetBroadcaster().RemoveListener(QVBroadcastModifiedFiles::kMsgMoved, this);
    }
    iListening = false;
    // Freeing the pages makes the tab view change its page: nothing to fit then.
    iFittedViews.clear();
    // Dropped, not deleted. Messages that still arrive while the base class frees its views then
    // meet a null iEditor, which the handlers test for.
    iFirsteHandler = nullptr;
    iEditor = nullptr;
    QVPopupWindow::FreeMembers();
}

NimbErr QVEditorWin::MsgSave() { return iEditor ? iEditor->MsgSave() : kErrParam; }

NimbErr QVEditorWin::MsgSaveAs() { return iEditor ? iEditor->MsgSaveAs() : kErrParam; }

bool QVEditorWin::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    // Comes before the switch, so a code in kEditorCommands never reaches the cases below or the
    // base class. Without an editor the answer is false.
    if (IsEditorCommand(code)) return iEditor && iEditor->HandleMessage(message);
    switch (code) {
        case QVBroadcastModifiedFiles::kMsgRenamed:
        case QVBroadcastModifiedFiles::kMsgMoved:
            // An enable query merely asks, so it must not change the asset's file.
            if (!message.IsEnableQuery()) FollowMovedFile(message);
            return false;
        case QVEditor::kMsgOpenFileDeferred:
            // The editor answers its deferred open with false even to the
            // enable query; the menu item asks here whether there is a file.
            if (!iEditor) return false;
            // The query is answered by whether kMsgOpenFile is enabled. The command itself counts
            // as handled whatever the editor returns.
            if (message.IsEnableQuery())
                return NimbMessage::SendForResult(this, iEditor, QVEditor::kMsgOpenFile, true);
            (void)iEditor->HandleMessage(message);
            return true;
        case kMsgSelectWindow:
            if (!message.IsEnableQuery()) BringToFront();
            return false;
        case kMsgCloseAll:
            return HandleCloseAll(message);
        case kMsgContextMenu:
            return HandleContextMenu(message);
        case kMsgUndoManager:
            // Without an editor the payload stays as the sender set it, though the message still
            // counts as handled; the sender has to look at the payload, not just at the answer.
            if (iEditor) message.SetPayload(iEditor->GetUndoManager());
            return true;
        case kMsgContextMenuDone:
            return true;
        case QVPrintMgr::kCmdPrint:
            if (QVEditorMgr* manager = QVEditorMgr::GetInstance())
                return manager->MsgPrint(message);
            return false;
        default:
            return QVPopupWindow::HandleMessage(message);
    }
}

void QVEditorWin::SetFrame(const QRect& frame) {
    // Taken before the base class changes the frame, since HandleResize needs both sizes.
    const QSize before = GetSize();
    QVPopupWindow::SetFrame(frame);
    // Qt holds back the resize event of a hidden widget until it is shown, so up to the first
    // showing the content is made to follow by hand.
    if (!iEverShown) HandleResize(before, GetSize());
}

void QVEditorWin::HandleResize(const QSize& oldSize, const QSize& newSize) {
    QVPopupWindow::HandleResize(oldSize, newSize);
    if (NimbButton* path = GetPathButton()) {
        const QRect frame = path->GetFrame();
        // Keeps the button two pixels off the right edge: in a window 600 wide a button of 80
        // lands at 518. A window narrower than the button would give a negative place, which
        // becomes 0.
        path->MoveTo(std::max(newSize.width() - frame.width() - 2, 0), frame.top());
    }
}

void QVEditorWin::SetVisible(bool visible) {
    const bool first = visible && !iEverShown;
    // Before iEverShown is set, so that the content follows the fitted size.
    if (first) {
        // The scroll area has to exist before the fitting, because FitOnScreen adds the width of
        // its scroll bar when the mask is cut in height.
        ScrollTheMask();
        FitOnScreen();
    }
    if (visible) iEverShown = true;
    QVPopupWindow::SetVisible(visible);
    if (!visible) return;
    if (first) {
        // After the base class has shown the window, so that the pages that came up with it are
        // hidden again and FitPages measures them at the window's final size.
        ShowOnlyCurrentPages();
        FitPages();
        if (iEditor) iEditor->NoteWindowShown();
    }
    // Repeated at each showing, because the native window handle may not exist before the widget
    // is shown and may be another one later.
    FollowWindowMoves();
}

void QVEditorWin::ScrollTheMask() {
    NimbView* page = iEditor ? iEditor->GetMaskContainerView() : nullptr;
    QWidget* pageWidget = page ? page->GetWidget() : nullptr;
    // A scroller already in place means the mask was moved before; a second one would wrap it
    // again.
    if (iMaskScroller || !pageWidget || page->GetSubviews().empty()) return;
    QWidget* mask = page->GetSubviews().front()->GetWidget();
    if (!mask) return;
    auto* scroller = new QScrollArea(pageWidget);
    scroller->setFrameShape(QFrame::NoFrame);
    // The mask keeps the size it was designed with; the page shows what fits.
    scroller->setWidgetResizable(false);
    // Makes the mask's widget a child of the scroll area, out of the page's own widget. Only the
    // first view of the page is treated as the mask.
    scroller->setWidget(mask);
    auto* layout = new QVBoxLayout(pageWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    iMaskScroller = scroller;
    // Fields move the focus themselves (Tab in reading order), so the scroll
    // area does not see it: the field that gets the focus is scrolled to.
    QObject::connect(qApp, &QApplication::focusChanged, scroller,
                     [scroller](QWidget*, QWidget* now) {
                         // The signal comes for the whole application, so focus changes in other
                         // windows, or outside the mask, are sorted out here. A null widget means
                         // that nothing has the focus now.
                         if (now && scroller->widget() && scroller->widget()->isAncestorOf(now))
                             scroller->ensureWidgetVisible(now);
                     });
}

void QVEditorWin::FitOnScreen() {
    QWidget* widget = GetWidget();
    if (!widget) return;
    QSize limit(kDefaultMaxWidth, kDefaultMaxHeight);
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // The window manager's frame comes on top of the window's own size.
        const QSize frame = widget->frameGeometry().size() - widget->size();
        // With 1280 by 720 available and a frame taking 10 by 30, the window may be at most 1270
        // by 690, or less where the default maximum is smaller.
        limit = limit.boundedTo(screen->availableGeometry().size() - frame);
    }
    const QSize size = GetSize();
    // A window that fits is left alone, its position included, even if it lies partly off the
    // screen.
    if (size.width() <= limit.width() && size.height() <= limit.height()) return;
    // The minimum is applied last and so wins over the limit: with room for 500 and a minimum
    // width of 550 the window becomes 550 wide.
    QSize fitted = size.boundedTo(limit).expandedTo(widget->minimumSize());
    // A mask cut in height scrolls: its scroll bar must not take the mask's last column.
    if (fitted.height() < size.height() && iMaskScroller)
        fitted.setWidth(
            std::min(limit.width(),
                     fitted.width() + iMaskScroller->verticalScrollBar()->sizeHint().width()));
    SetSize(fitted.width(), fitted.height());
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // Checked after the resize, since the smaller window may already lie within the screen;
    // otherwise it goes to the top left corner of the available area.
    if (!area.isEmpty() && !area.contains(GetFrame())) MoveTo(area.x(), area.y());
}

std::vector<NimbTabView*> QVEditorWin::FindTabViews() const {
    std::vector<NimbTabView*> found;
    std::vector<NimbView*> pending(GetSubviews().begin(), GetSubviews().end());
    // Walks the tree with a stack of its own instead of recursion. The children of a tab view are
    // searched too, so nested tab views are found; the result is in no particular reading order.
    while (!pending.empty()) {
        NimbView* view = pending.back();
        pending.pop_back();
        if (auto* tabs = dynamic_cast<NimbTabView*>(view)) found.push_back(tabs);
        pending.insert(pending.end(), view->GetSubviews().begin(), view->GetSubviews().end());
    }
    return found;
}

void QVEditorWin::ShowOnlyCurrentPages() {
    // Pages added to a tab view are shown as they come; only the chosen one
    // may be, or the others draw through it.
    for (NimbTabView* tabs : FindTabViews()) {
        for (int32_t i = 0; i < tabs->CountPages(); ++i) {
            NimbView* page = tabs->GetPage(i);
            QWidget* widget = page ? page->GetWidget() : nullptr;
            if (widget && i != tabs->GetValue()) widget->hide();
        }
    }
}

// Notes the designed size of each page and the frame of those views in it that stretch in at least
// one direction. Views of fixed size are left out, as FitPages has nothing to do for them.
void QVEditorWin::RememberPageLayouts() {
    iFittedViews.clear();
    for (NimbTabView* tabs : FindTabViews()) {
        for (int32_t i = 0; i < tabs->CountPages(); ++i) {
            NimbView* page = tabs->GetPage(i);
            if (!page) continue;
            for (NimbView* view : page->GetSubviews()) {
                bool horizontal = false, vertical = false;
                view->GetAutoResize(horizontal, vertical);
                if (horizontal || vertical)
                    iFittedViews.push_back({page, view, page->GetSize(), view->GetFrame()});
            }
        }
        // A page that is not on show may get its real size only when it is chosen, so the fitting
        // is repeated at each change of page.
        if (QWidget* widget = tabs->GetWidget()) {
            if (auto* qtabs = qobject_cast<QTabWidget*>(widget))
                QObject::connect(qtabs, &QTabWidget::currentChanged, qtabs,
                                 [this](int) { FitPages(); });
        }
    }
}

void QVEditorWin::FitPages() {
    for (const FittedView& fitted : iFittedViews) {
        // Only views still where the resource put them (a sub-editor may
        // have taken over a page).
        if (fitted.view->GetSuperview() != fitted.page) continue;
        bool horizontal = false, vertical = false;
        fitted.view->GetAutoResize(horizontal, vertical);
        const QSize page = fitted.page->GetSize();
        QRect frame = fitted.view->GetFrame();
        // The change is reckoned from the designed sizes, not from the current ones, so repeated
        // calls do not add up. A view 480 wide on a page designed at 500 becomes 540 when the page
        // is 560, and 0 rather than -10 when the page is 10.
        if (horizontal)
            frame.setWidth(std::max(
                fitted.designedFrame.width() + page.width() - fitted.designedPage.width(), 0));
        if (vertical)
            frame.setHeight(std::max(
                fitted.designedFrame.height() + page.height() - fitted.designedPage.height(), 0));
        if (frame != fitted.view->GetFrame()) fitted.view->SetFrame(frame);
    }
}

void QVEditorWin::ShowWindow() { Show(); }

void QVEditorWin::FollowWindowMoves() {
    // The preview window follows the editor window when the user moves or sizes it.
    QWidget* widget = GetWidget();
    QWindow* handle = widget ? widget->windowHandle() : nullptr;
    // No handle means there is no native window yet. The same handle again is already connected,
    // and connecting it twice would move the preview twice for each step.
    if (!handle || handle == iFollowedHandle) return;
    iFollowedHandle = handle;
    const auto follow = [this]() { WindowMovedOrResized(); };
    QObject::connect(handle, &QWindow::xChanged, widget, follow);
    QObject::connect(handle, &QWindow::yChanged, widget, follow);
    QObject::connect(handle, &QWindow::widthChanged, widget, follow);
    QObject::connect(handle, &QWindow::heightChanged, widget, follow);
}

void QVEditorWin::WindowMovedOrResized() {
    NimbApplication* app = NimbApplication::GetApplication();
    if (app && app->IsQuitting()) return;
    if (QVPreviewWin* preview = iEditor ? iEditor->GetPreview() : nullptr) preview->StickToEditor();
}

bool QVEditorWin::CanClose() {
    // Sent as an enable query: when the editor would not take a save now, there is nothing to ask
    // about and the window may close.
    if (!iEditor || !NimbMessage::SendForResult(this, iEditor, QVEditor::kMsgSave, true))
        return true;
    const NimbWString text = iEditor->SaveFirstText();
    const NimbWString title = NimbLocalizer::Localize("$$$/Save ?=Save ?");
    switch (NimbAlert::Ask(text, title, NimbAlert::kButtonsYesNoCancel, NimbAlert::kIconWarning)) {
        // The answer of the save decides, so a save that fails or is stopped keeps the window open
        // with its edits.
        case NimbAlert::kAnswerYes:
            // A save on the way out never steps on to the next image.
            return NimbMessage::SendForResult(this, iEditor, QVEditor::kMsgSaveNoStep);
        case NimbAlert::kAnswerNo:
            return true;
        default:
            return false;
    }
}

void QVEditorWin::Close() {
    // A window already closed asks no second time and sends the manager no second message.
    if (!IsVisible()) return;
    if (!CanClose()) return;
    WritePrefs();
    QVPopupWindow::Close();
    QVAppServices* app = QVAppServices::Get();
    // The main window ends with its own kCmdOK, and the manager is not told from here.
    if (app && app->GetMainWindow() == this) {
        NimbMessage::Send(this, this, kCmdOK);
        return;
    }
    // HandleCloseAll turns the flag off around its call, because it tells the manager itself.
    if (!iNotifyManagerOnClose || !QVEditorMgr::GetInstance()) return;
    // The manager deletes the editor and with it this window; a close that
    // came from the window's own close event must first return from it.
    QWidget* widget = PeekWidget();
    // The widget is the context of the queued call, so the call is dropped if the widget is
    // deleted before the event loop gets to it.
    if (widget && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            widget,
            [this]() {
                // Looked up again, since the manager may be gone by the time the queued call runs.
                if (QVEditorMgr* manager = QVEditorMgr::GetInstance())
                    NimbMessage::Send(this, manager, QVEditor::kMsgCloseEditor);
            },
            Qt::QueuedConnection);
        return;
    }
    // The window may be deleted when this returns, so no member may be used after it.
    NimbMessage::Send(this, QVEditorMgr::GetInstance(), QVEditor::kMsgCloseEditor);
}

bool QVEditorWin::HandleCloseAll(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    // Without this, Close would send or queue kMsgCloseEditor as well, and the manager would get
    // it twice.
    iNotifyManagerOnClose = false;
    Close();
    iNotifyManagerOnClose = true;
    // Still visible means that the user cancelled or the save did not succeed: the editor stays,
    // and the answer false says so.
    if (IsVisible()) return false;
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance())
        NimbMessage::Send(this, manager, QVEditor::kMsgCloseEditor);
    return true;
}

bool QVEditorWin::HandleContextMenu(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    // The payload is a pointer to the sender's menu pointer, so the items go into a menu the
    // sender keeps; both levels may be null.
    NimbMenu** menu = message.GetPayload<NimbMenu*>();
    if (menu && *menu) FillContextMenu(**menu);
    return true;
}

bool QVEditorWin::IsEnabledHere(uint32_t command) {
    // Asked from this window rather than from the focused view, so that the
    // menu describes this editor whichever window has the focus.
    NimbMessage query(command, this, this);
    query.SetEnableQuery(true);
    if (HandleMessage(query)) return true;
    if (iEditor) {
        // Asked directly as well, because HandleMessage passes on just the commands of its table:
        // kMsgSave, for one, is not among them.
        query.SetTarget(iEditor);
        if (iEditor->HandleMessage(query)) return true;
    }
    return false;
}

void QVEditorWin::FillContextMenu(NimbMenu& menu) {
    if (!iEditor) return;
    // Revert hangs on the answer for Save and is not asked about separately.
    if (IsEnabledHere(QVEditor::kMsgSave)) {
        AppendLocalized(menu, "$$$/Save=Save", QVEditor::kMsgSave, iEditor);
        AppendLocalized(menu, "$$$/Revert To Saved=Revert To Saved", QVEditor::kMsgRevert, iEditor);
    }
    if (IsEnabledHere(QVEditor::kMsgSaveAs) && !iEditor->IsMultipleFiles())
        menu.AppendItem(NewItem(NimbLocalizer::Localize("$$$/Save as=Save as") + EllipsisText(),
                                QVEditor::kMsgSaveAs, iEditor));
    if (IsEnabledHere(QVPrintMgr::kCmdPrint))
        AppendLocalized(menu, "$$$/Print...=Print...", QVPrintMgr::kCmdPrint, this);
    // Opening is sent to this window and not to the editor, because HandleMessage here can answer
    // whether there is a file to open.
    if (iEditor->GetAsset()) {
        AppendSeparator(menu);
        // Opening hands the file to the desktop, which refuses programs and
        // desktop entries: the label says what happens.
        AppendLocalized(menu, "$$$/Open in Default Application=Open in Default Application",
                        QVEditor::kMsgOpenFileDeferred, this);
        AppendLocalized(menu, "$$$/Show Preview=Show Preview", QVEditor::kMsgShowPreview, iEditor);
    }
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* gallery = assets ? assets->GetCurrentHandler() : nullptr;
    // The description commands need marked pictures in the current gallery, or an editor in
    // settings mode, which needs no gallery.
    if ((gallery && gallery->GetMarkedCount() > 0) || iEditor->IsSettingsMode()) {
        AppendSeparator(menu);
        AppendLocalized(menu, "$$$/Insert Last=Insert Last", QVEditor::kMsgInsertLast, iEditor);
        AppendLocalized(menu, "$$$/Set as Last=Set as Last", QVEditor::kMsgSetAsLast, iEditor);
        AppendLocalized(menu, "$$$/Save Description as...=Save Description as...",
                        QVEditor::kMsgSaveDescriptionAs, iEditor);
        if (QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance())
            descriptions->BuildDescriptionMenu(menu);
    }
    // Both directions depend on the answer for Next; Previous is not asked about by itself.
    if (IsEnabledHere(QVEditor::kMsgNextImage)) {
        AppendSeparator(menu);
        AppendLocalized(menu, "$$$/Next=Next", QVEditor::kMsgNextImage, iEditor);
        AppendLocalized(menu, "$$$/Previous=Previous", QVEditor::kMsgPreviousImage, iEditor);
    }
}

namespace {

// Where an item now lies when `moved` went to `movedTo`: itself, or inside it
// when `moved` is a folder; empty when the item was not concerned.
NimbWString FollowPath(const NimbWString& path, const NimbWString& moved,
                       const NimbWString& movedTo) {
    if (path == moved) return movedTo;
    // The rest of the path keeps its leading separator: for /a/b/x.jpg, with /a/b moved to /c/b,
    // mid(4) gives /x.jpg and the result is /c/b/x.jpg.
    if (IsPathInsideFolder(moved, path)) return movedTo + path.mid(moved.size());
    return {};
}

}  // namespace

void QVEditorWin::FollowMovedFile(NimbMessage& message) {
    const auto* notice = dynamic_cast<const QVBroadcastModifiedFiles*>(message.GetSender());
    QVAsset* asset = iEditor ? iEditor->GetAsset() : nullptr;
    const NimbFile* file = asset ? asset->GetFile() : nullptr;
    // The paths are read from the sender, so a message from anything but a
    // QVBroadcastModifiedFiles is ignored, as is an editor without a file.
    if (!notice || !file) return;
    const NimbWString path = file->GetPath();
    NimbWString now;
    if (message.GetCode() == QVBroadcastModifiedFiles::kMsgRenamed) {
        now = FollowPath(path, notice->GetOldPath(), notice->GetNewPath());
    } else if (const auto* target = dynamic_cast<const NimbFile*>(notice->GetObject())) {
        // A move names a target folder and a list of items that still carry their old paths, so
        // each new path is put together here: /a/x.jpg moved into /c becomes /c/x.jpg. The loop
        // ends at the first item that concerns the editor's file.
        const NimbList* moved = notice->GetPathList();
        for (int32_t i = 0; moved && now.isEmpty() && i < moved->GetCount(); ++i)
            if (const auto* item = dynamic_cast<const NimbFile*>(moved->GetItem(i)))
                now = FollowPath(path, item->GetPath(),
                                 target->GetPath() + kPathSeparator + item->GetName());
    }
    // Empty means the notice was about other files; an unchanged path needs no new file object.
    if (now.isEmpty() || now == path) return;
    // The editor goes on with the file where it is now; its captions stay as edited.
    asset->SetFileCopy(NimbFile(now));
    iEditor->UpdateTitles();
}
