/*
 * Creates menu parts and passes on their ownership: the functions returning a smart pointer hand
 * it over openly, while NewMenuItem releases a new item as a raw pointer that the caller must take
 * charge of.
 */
#include "app/QVMenuHelpers.h"

#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"

void CheckMenuItem(NimbMenuItem* item) {
    if (item) item->SetChecked(true);
}

NimbPtr<NimbMenuItem> NewMenuSeparator() {
    auto item = MakeNimb<NimbMenuItem>();
    (void)item->InitItem(QStringLiteral("-"));
    return item;
}

NimbPtr<NimbMenu> NewSubmenu(const NimbWString& title) {
    auto menu = MakeNimb<NimbMenu>();
    (void)menu->InitMenu(title);
    return menu;
}

NimbMenu* AppendSubmenu(const NimbWString& title, NimbMenu* parent) {
    if (!parent) return nullptr;
    NimbPtr<NimbMenu> submenu = NewSubmenu(title);
    // Taken before the move below, which leaves the smart pointer empty. The caller may use the
    // result for as long as the parent keeps the item that holds the submenu.
    NimbMenu* result = submenu.get();
    auto holder = MakeNimb<NimbMenuItem>();
    (void)holder->InitItem(title);
    holder->SetSubmenu(std::move(submenu));
    parent->AppendItem(std::move(holder));
    return result;
}

NimbMenuItem* NewMenuItem(const NimbWString& text, NimbMessageHandler* target, uint32_t command,
                          NimbMenuItem* item) {
    if (item) {
        item->SetText(text);
        return item;
    }
    if (text == QLatin1String("-")) return NewMenuSeparator().release();
    auto made = MakeNimb<NimbMenuItem>();
    (void)made->InitItem(text, command, target);
    return made.release();
}
