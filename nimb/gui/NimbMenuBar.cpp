/*
 * Shows one set of menus in several windows by filling each attached QMenuBar with the same item
 * actions. The NimbMenu hooks are extended so that a change to the items also refills the attached
 * bars. A static pointer holds the application's menu bar: FinishCreate claims it when it is free,
 * and FreeMembers gives it up.
 */
#include "nimb/gui/NimbMenuBar.h"

#include <QMenuBar>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(NimbMenuBar, NimbMenu)

namespace {
NimbMenuBar* gMenuBar = nullptr;
}  // namespace

NimbMenuBar::NimbMenuBar() = default;
NimbMenuBar::~NimbMenuBar() { FreeMembersOnce(); }

NimbErr NimbMenuBar::FinishCreate() {
    NimbErr err = NimbMenu::FinishCreate();
    if (err == kNoErr && !gMenuBar) gMenuBar = this;
    return err;
}

void NimbMenuBar::FreeMembers() {
    if (gMenuBar == this) gMenuBar = nullptr;
    std::vector<Attached> attached;
    // SetMenuBar below may lead the window to call Detach. With the list moved out, Detach finds
    // no entry and cannot change the vector being walked.
    attached.swap(iAttached);
    for (Attached& entry : attached) {
        if (entry.bar) entry.bar->clear();
        if (entry.window->GetMenuBar() == this) entry.window->SetMenuBar(nullptr);
    }
    NimbMenu::FreeMembers();
}

NimbMenuItem* NimbMenuBar::InsertMenu(NimbPtr<NimbMenu> menu, int32_t index) {
    if (!menu) return nullptr;
    auto item = MakeNimb<NimbMenuItem>();
    // The new item has no text yet, so SetSubmenu gives it the menu's title.
    item->SetSubmenu(std::move(menu));
    return InsertItem(std::move(item), index);
}

void NimbMenuBar::Attach(NimbWindow* window, QMenuBar* bar) {
    if (!window || !bar) return;
    // A window has at most one entry; attaching it again replaces its bar.
    Detach(window);
    iAttached.push_back({window, bar});
    Fill(bar);
}

void NimbMenuBar::Detach(NimbWindow* window) {
    auto it = std::find_if(iAttached.begin(), iAttached.end(),
                           [window](const Attached& entry) { return entry.window == window; });
    if (it == iAttached.end()) return;
    if (it->bar) it->bar->clear();
    iAttached.erase(it);
}

void NimbMenuBar::Fill(QMenuBar* bar) {
    bar->clear();
    for (int32_t i = 0; i < CountItems(); ++i) bar->addAction(GetItem(i)->GetAction());
}

void NimbMenuBar::FillAttached() {
    // The QPointer is null once Qt has deleted the window's bar, and such an entry is skipped.
    for (Attached& entry : iAttached)
        if (entry.bar) Fill(entry.bar);
}

void NimbMenuBar::ItemsChanged() {
    NimbMenu::ItemsChanged();
    FillAttached();
}

void NimbMenuBar::ItemInserted(int32_t index) {
    NimbMenu::ItemInserted(index);
    FillAttached();
}

void NimbMenuBar::ItemRemoved(NimbMenuItem& item) {
    NimbMenu::ItemRemoved(item);
    FillAttached();
}

void NimbMenuBar::ItemActionReplaced(QAction* old, NimbMenuItem& item) {
    NimbMenu::ItemActionReplaced(old, item);
    FillAttached();
}

NimbMenuBar* NimbMenuBar::GetMenuBar() { return gMenuBar; }
void NimbMenuBar::SetMenuBar(NimbMenuBar* menuBar) { gMenuBar = menuBar; }
