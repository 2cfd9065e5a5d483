#pragma once
// Free functions with which the application, the asset manager and the
// plug-ins build their menus. EllipsisText and IsCommandEnabled live with the
// string helpers.

#include "foundation/QVStringUtils.h"
#include "nimb/NimbObject.h"
#include "nimb/NimbTypes.h"

class NimbMenu;
class NimbMenuItem;
class NimbMessageHandler;

void CheckMenuItem(NimbMenuItem* item);
// A new separator item; the caller owns it until a menu takes it.
NimbPtr<NimbMenuItem> NewMenuSeparator();
// A new, empty menu with that title.
NimbPtr<NimbMenu> NewSubmenu(const NimbWString& title);
// A new submenu appended to the parent (which owns it); null without a parent.
NimbMenu* AppendSubmenu(const NimbWString& title, NimbMenu* parent);
// With an item: only its text changes, and the same item comes back (not a
// new one: the caller still does not own it). Without: a new item the caller
// owns, a separator for "-".
NimbMenuItem* NewMenuItem(const NimbWString& text, NimbMessageHandler* target, uint32_t command,
                          NimbMenuItem* item);
