/*
 * Offers commands that arrange the shown windows, and lists those windows below the menu's own
 * items. FinishCreate makes the menu the target of its own commands, so they come back to
 * HandleMessage, which answers enable queries and does the arranging. HandleMessage and
 * UpdateEnabling each take a fresh list of the shown windows, frontmost first, so no window
 * pointer is kept between calls. UpdateEnabling fills iWindowActions; ItemsChanged, FreeMembers
 * and the next UpdateEnabling empty it.
 */
#include "nimb/gui/NimbWindowMenu.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(NimbWindowMenu, NimbMenu)

namespace {
// Offset between cascaded windows.
constexpr int kCascadeStep = 24;

// Answers a separate list, so a caller can bring windows to the front while going through it
// without the order shifting underneath.
std::vector<NimbWindow*> ShownWindows() {
    std::vector<NimbWindow*> shown;
    for (NimbWindow* window : NimbWindow::GetWindows())
        if (window->IsVisible()) shown.push_back(window);
    return shown;
}

QRect WorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}
}  // namespace

NimbWindowMenu::NimbWindowMenu() = default;
// Called here because a virtual call from the base destructor would no longer reach this class's
// FreeMembers.
NimbWindowMenu::~NimbWindowMenu() { FreeMembersOnce(); }

NimbErr NimbWindowMenu::FinishCreate() {
    NimbErr err = NimbMenu::FinishCreate();
    if (err != kNoErr) return err;
    for (int32_t i = 0; i < CountItems(); ++i) {
        NimbMenuItem* item = GetItem(i);
        // An item that already has a target keeps it.
        if (IsOwnCommand(item->GetCommand()) && !item->GetTarget()) item->SetTarget(this);
    }
    if (!GetWindowMenu()) SetWindowMenu(this);
    return kNoErr;
}

void NimbWindowMenu::FreeMembers() {
    ClearWindowActions();
    NimbMenu::FreeMembers();
}

bool NimbWindowMenu::IsOwnCommand(uint32_t command) {
    return command == kCmdNext || command == kCmdPrevious || command == kCmdCascade ||
           command == kCmdTileHorizontally || command == kCmdTileVertically ||
           command == kCmdArrangeIcons;
}

bool NimbWindowMenu::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    if (!IsOwnCommand(code)) return NimbMenu::HandleMessage(message);
    std::vector<NimbWindow*> shown = ShownWindows();  // frontmost first
    // Next and Previous need a second window to go to; the other commands need just one.
    if (message.IsEnableQuery())
        return code == kCmdNext || code == kCmdPrevious ? shown.size() > 1 : !shown.empty();
    if (shown.empty()) return true;
    const QRect area = WorkArea();
    const int count = int(shown.size());
    switch (code) {
        case kCmdNext:
            if (count > 1) shown[1]->BringToFront();
            break;
        case kCmdPrevious:
            if (count > 1) shown.back()->BringToFront();
            break;
        case kCmdCascade:
            // Back to front, so that the front window ends up on top.
            for (int i = 0; i < count; ++i) {
                NimbWindow* window = shown[size_t(count - 1 - i)];
                // With three windows the rearmost goes to the area's corner, the middle one 24
                // pixels right and down of it, and the front one 48.
                window->MoveTo(area.x() + i * kCascadeStep, area.y() + i * kCascadeStep);
                window->BringToFront();
            }
            break;
        case kCmdTileHorizontally:
        case kCmdTileVertically: {
            const bool stacked = code == kCmdTileHorizontally;
            for (int i = 0; i < count; ++i) {
                QRect frame = area;
                if (stacked) {
                    // Whole-number division: a height of 768 shared by five windows gives 153
                    // each, at offsets 0, 153, 306, 459 and 612, and leaves 3 pixels free at the
                    // bottom.
                    frame.setHeight(area.height() / count);
                    frame.moveTop(area.y() + i * frame.height());
                } else {
                    frame.setWidth(area.width() / count);
                    frame.moveLeft(area.x() + i * frame.width());
                }
                shown[size_t(i)]->SetFrame(frame);
            }
            break;
        }
        default:  // Arrange Icons: top-level windows here have no icons to arrange
            break;
    }
    return true;
}

void NimbWindowMenu::ClearWindowActions() {
    // QMenu::addAction leaves a ready-made action with its maker, so each is deleted here, which
    // also takes it out of the menu. Emptying the vector lets this run again without harm.
    for (QAction* action : iWindowActions) delete action;
    iWindowActions.clear();
}

void NimbWindowMenu::ItemsChanged() {
    NimbMenu::ItemsChanged();
    // The list of windows follows the menu's own items; rebuilt when it shows.
    ClearWindowActions();
}

void NimbWindowMenu::UpdateEnabling() {
    NimbMenu::UpdateEnabling();
    // The previous list has to go first, or its windows would be listed twice.
    ClearWindowActions();
    QMenu* menu = GetQMenu();
    const std::vector<NimbWindow*> shown = ShownWindows();
    if (shown.empty()) return;
    auto* separator = new QAction();
    separator->setSeparator(true);
    menu->addAction(separator);
    iWindowActions.push_back(separator);
    for (NimbWindow* window : shown) {
        auto* action = new QAction(window->GetTitle());
        action->setCheckable(true);
        action->setChecked(window == shown.front());
        QPointer<QWidget> widget = window->GetWidget();
        // The window may be gone by the time the entry is chosen.
        QObject::connect(action, &QAction::triggered, action, [widget] {
            if (!widget) return;
            if (NimbView* view = NimbView::FromWidget(widget))
                if (NimbWindow* target = view->GetWindow()) target->BringToFront();
        });
        menu->addAction(action);
        iWindowActions.push_back(action);
    }
}
