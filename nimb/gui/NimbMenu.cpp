/*
 * Keeps an ordered list of owned items and mirrors it into a QMenu that is built on first request.
 * Insertions and removals change iItems first and then call a virtual hook, which updates the
 * QMenu if there is one and lets a subclass update more. Opening the QMenu runs the enable
 * queries, and closing it enables the items again. One menu can also be registered as the window
 * menu, to which windows add entries of their own.
 */
#include "nimb/gui/NimbMenu.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbMenuItem.h"

NIMB_DEFINE_CLASS(NimbMenu, NimbMessageHandler)

namespace {
NimbMenu* gWindowMenu = nullptr;
}  // namespace

NimbMenu::NimbMenu() = default;
NimbMenu::~NimbMenu() { FreeMembersOnce(); }

NimbErr NimbMenu::InitMenu(const NimbWString& title) {
    SetTitle(title);
    return kNoErr;
}

NimbErr NimbMenu::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString title;
    // Either member may be absent, so the next name is checked before each read. The title has to
    // come before the items.
    if (stream.NextMemberName() == "iTitle") (void)stream.ReadWString("iTitle", title);
    std::vector<NimbPtr<NimbObject>> items;
    if (stream.NextMemberName() == "iItems") (void)stream.ReadObjectList("iItems", items);
    if (stream.GetError() != kNoErr) return stream.GetError();
    // The whole list is checked before the first item moves in, so a wrong type fails with the
    // menu's title and items untouched. The static_cast below relies on this check.
    for (const auto& object : items)
        if (!dynamic_cast<NimbMenuItem*>(object.get())) return kErrCorrupt;
    SetTitle(NimbLocalizer::Localize(title));
    for (auto& object : items)
        InsertItem(NimbPtr<NimbMenuItem>(static_cast<NimbMenuItem*>(object.release())));
    return kNoErr;
}

void NimbMenu::FreeMembers() {
    if (gWindowMenu == this) gWindowMenu = nullptr;
    if (iQMenu) iQMenu->clear();
    std::vector<NimbMenuItem*> items;
    // The list is emptied before the items are disposed of, so a lookup made meanwhile cannot find
    // an item that is already gone.
    items.swap(iItems);
    for (NimbMenuItem* item : items) item->Dispose();
    delete iQMenu.data();
    NimbMessageHandler::FreeMembers();
}

void NimbMenu::SetTitle(const NimbWString& title) {
    iTitle = title;
    if (iQMenu) iQMenu->setTitle(title);
}

// Built on first use and then kept. A freed menu builds no new one, so the answer can be null.
QMenu* NimbMenu::GetQMenu() {
    if (!iQMenu && !IsFreed()) {
        iQMenu = new QMenu();
        iQMenu->setTitle(iTitle);
        QObject::connect(iQMenu.data(), &QMenu::aboutToShow, iQMenu.data(),
                         [this] { UpdateEnabling(); });
        // Shortcuts reach items while the menu is closed; each choice asks again.
        QObject::connect(iQMenu.data(), &QMenu::aboutToHide, iQMenu.data(), [this] {
            for (NimbMenuItem* item : iItems) item->SetEnabled(true);
        });
        // The hooks skip their work while there is no QMenu, so the items added until now are put
        // in here.
        ItemsChanged();
    }
    return iQMenu.data();
}

NimbMenuItem* NimbMenu::GetItem(int32_t index) const {
    return index >= 0 && index < CountItems() ? iItems[size_t(index)] : nullptr;
}

int32_t NimbMenu::IndexOf(const NimbMenuItem* item) const {
    auto it = std::find(iItems.begin(), iItems.end(), item);
    return it == iItems.end() ? -1 : int32_t(it - iItems.begin());
}

int32_t NimbMenu::IndexOf(const NimbMenu* submenu) const {
    // Without this check, null would match the first plain item, whose submenu is null too.
    if (!submenu) return -1;
    for (size_t i = 0; i < iItems.size(); ++i)
        if (iItems[i]->GetSubmenu() == submenu) return int32_t(i);
    return -1;
}

NimbMenuItem* NimbMenu::FindItem(uint32_t command) const {
    for (NimbMenuItem* item : iItems)
        if (item->GetCommand() == command) return item;
    return nullptr;
}

NimbMenuItem* NimbMenu::InsertItem(NimbPtr<NimbMenuItem> item, int32_t index) {
    // An item belongs to one menu at a time: it has to be taken out with RemoveItem before it can
    // go into another.
    if (!item || item->iMenu) return nullptr;
    NimbMenuItem* added = item.release();
    added->iMenu = this;
    // With 3 items, -1 and 7 both become 3, which appends.
    if (index < 0 || index > CountItems()) index = CountItems();
    iItems.insert(iItems.begin() + index, added);
    ItemInserted(index);
    return added;
}

NimbMenuItem* NimbMenu::AppendItem(const NimbWString& text, uint32_t command,
                                   NimbMessageHandler* target) {
    auto item = MakeNimb<NimbMenuItem>();
    (void)item->InitItem(text, command, target);
    return InsertItem(std::move(item));
}

NimbPtr<NimbMenuItem> NimbMenu::RemoveItem(int32_t index) {
    NimbMenuItem* item = GetItem(index);
    if (!item) return nullptr;
    // The item leaves the list before the hook runs, because a subclass may refill its display
    // from the list.
    iItems.erase(iItems.begin() + index);
    ItemRemoved(*item);
    item->iMenu = nullptr;
    return NimbPtr<NimbMenuItem>(item);
}

void NimbMenu::DeleteAllItems() {
    while (CountItems() > 0) DeleteItem(CountItems() - 1);
}

void NimbMenu::ItemsChanged() {
    if (!iQMenu) return;
    // QMenu::clear deletes only actions the menu owns; ours belong to the items.
    iQMenu->clear();
    for (NimbMenuItem* item : iItems) iQMenu->addAction(item->GetAction());
}

void NimbMenu::ItemInserted(int32_t index) {
    if (!iQMenu) return;
    // Only the new action goes in: a rebuild per item made long menus quadratic.
    NimbMenuItem* next = GetItem(index + 1);
    // The new item is already in the list, so its follower stands at index + 1. With no follower
    // the anchor is null and QMenu appends the action.
    iQMenu->insertAction(next ? next->GetAction() : nullptr, iItems[size_t(index)]->GetAction());
}

void NimbMenu::ItemRemoved(NimbMenuItem& item) {
    if (iQMenu) iQMenu->removeAction(item.GetAction());
}

void NimbMenu::ItemActionReplaced(QAction* old, NimbMenuItem& item) {
    if (!iQMenu) return;
    QAction* now = item.GetAction();
    if (old == now) return;
    // The old action marks the place, so the new one goes in before it and only then is the old
    // one removed. If the old action is null, as when it went with its submenu, the place is lost
    // and the menu is rebuilt.
    if (old && iQMenu->actions().contains(old)) {
        iQMenu->insertAction(old, now);
        iQMenu->removeAction(old);
        return;
    }
    ItemsChanged();
}

void NimbMenu::UpdateEnabling() {
    for (NimbMenuItem* item : iItems) (void)item->UpdateEnabled();
}

NimbMenuItem* NimbMenu::PopUp(const QPoint& globalPosition) {
    // The chosen command runs inside exec and may free this menu. The QPointer is then null, and
    // iItems must not be read.
    QPointer<QMenu> menu = GetQMenu();
    QAction* chosen = menu->exec(globalPosition);
    if (!menu || !chosen) return nullptr;
    for (NimbMenuItem* item : iItems)
        if (item->iAction == chosen) return item;
    return nullptr;
}

NimbMenu* NimbMenu::GetWindowMenu() { return gWindowMenu; }
void NimbMenu::SetWindowMenu(NimbMenu* menu) { gWindowMenu = menu; }

void NimbMenu::AddWindowEntry(const NimbWString& text, uint32_t command, NimbMessageHandler* target,
                              NimbMenuItem*& item, NimbMenuItem*& separator) {
    NimbMenu* menu = GetWindowMenu();
    // An entry that is already set makes a second call do nothing, so a window gets one entry and
    // one separator.
    if (!menu || item) return;
    separator = menu->AppendItem(QStringLiteral("-"), 0);
    item = menu->AppendItem(text, command, target);
}

void NimbMenu::RemoveWindowEntry(NimbMenuItem*& item, NimbMenuItem*& separator) {
    if (NimbMenu* menu = GetWindowMenu()) {
        for (NimbMenuItem* entry : {item, separator}) {
            // IndexOf only compares pointers, so an entry that went with an earlier menu is simply
            // not found. The index is looked up anew for each entry because a deletion shifts
            // those after it.
            const int32_t index = entry ? menu->IndexOf(entry) : -1;
            if (index >= 0) menu->DeleteItem(index);
        }
    }
    item = nullptr;
    separator = nullptr;
}
