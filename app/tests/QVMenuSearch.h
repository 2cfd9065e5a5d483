#pragma once
// The tests' look for a command anywhere in a menu, its submenus included.

#include <cstdint>

#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"

// The first item with the command, depth first; null when none (or no menu).
inline NimbMenuItem* FindCommand(NimbMenu* menu, uint32_t command) {
    for (int32_t i = 0; menu && i < menu->CountItems(); ++i) {
        NimbMenuItem* item = menu->GetItem(i);
        if (item->GetCommand() == command) return item;
        if (NimbMenuItem* found = FindCommand(item->GetSubmenu(), command)) return found;
    }
    return nullptr;
}
