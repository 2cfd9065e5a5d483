#pragma once
// A menu: a title and its items (owned), shown through a QMenu. Before the
// menu shows, every item asks whether its command is enabled (an enable
// query), which also sets check marks. A menu can also pop up at a point as a
// context menu.
//
// Object resource members: iTitle (wstring), iItems (list of NimbMenuItem);
// both may be left out.

#include <QPoint>
#include <QPointer>
#include <vector>

#include "nimb/NimbMessageHandler.h"
#include "nimb/gui/NimbMenuItem.h"

class QAction;
class QMenu;

class NimbMenu : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbMenu)
public:
    NimbMenu();
    ~NimbMenu() override;

    NimbErr InitMenu(const NimbWString& title);
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    const NimbWString& GetTitle() const { return iTitle; }
    void SetTitle(const NimbWString& title);

    int32_t CountItems() const { return int32_t(iItems.size()); }
    // Null outside 0..CountItems()-1.
    NimbMenuItem* GetItem(int32_t index) const;
    // -1 when not in this menu.
    int32_t IndexOf(const NimbMenuItem* item) const;
    // The index of the item that holds the submenu; -1 when none.
    int32_t IndexOf(const NimbMenu* submenu) const;
    // The first item with the command; null when none.
    NimbMenuItem* FindItem(uint32_t command) const;

    // Inserts before the index (-1 or past the end: appends); answers the item.
    NimbMenuItem* InsertItem(NimbPtr<NimbMenuItem> item, int32_t index = -1);
    NimbMenuItem* AppendItem(NimbPtr<NimbMenuItem> item) { return InsertItem(std::move(item)); }
    NimbMenuItem* AppendItem(const NimbWString& text, uint32_t command,
                             NimbMessageHandler* target = nullptr);
    // Takes an item out; the caller owns it. Null when the index is outside.
    NimbPtr<NimbMenuItem> RemoveItem(int32_t index);
    void DeleteItem(int32_t index) { RemoveItem(index).reset(); }
    void DeleteAllItems();

    // Runs the enable query of every item.
    virtual void UpdateEnabling();
    // Shows the menu at a point on the screen until the user chooses or
    // dismisses it; answers the chosen item (its command already sent), or null.
    NimbMenuItem* PopUp(const QPoint& globalPosition);

    QMenu* GetQMenu();

    // The application menu bar's window menu; null when there is none.
    static NimbMenu* GetWindowMenu();
    // A window's own entry at the end of the window menu, after a separator;
    // nothing where there is no window menu or the entry is already there.
    static void AddWindowEntry(const NimbWString& text, uint32_t command,
                               NimbMessageHandler* target, NimbMenuItem*& item,
                               NimbMenuItem*& separator);
    // Takes the entry and its separator out again (the menu may already be
    // gone, then nothing is left to take) and forgets both: the items must not
    // outlive their target.
    static void RemoveWindowEntry(NimbMenuItem*& item, NimbMenuItem*& separator);

protected:
    friend class NimbMenuItem;
    // The items changed: the Qt menu is rebuilt.
    virtual void ItemsChanged();
    // One item came in at the index, or went: the Qt menu takes or drops its
    // action alone.
    virtual void ItemInserted(int32_t index);
    virtual void ItemRemoved(NimbMenuItem& item);
    // The item shows through another action now (a submenu came or went).
    virtual void ItemActionReplaced(QAction* old, NimbMenuItem& item);
    static void SetWindowMenu(NimbMenu* menu);

private:
    NimbWString iTitle;
    std::vector<NimbMenuItem*> iItems;  // owned
    QPointer<QMenu> iQMenu;             // owned
};
