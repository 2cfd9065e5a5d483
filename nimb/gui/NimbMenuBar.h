#pragma once
// The menu bar: a menu whose items hold the menus (File, Edit, Window...).
// Each window that shows it gets a QMenuBar of its own over the same menus,
// so commands and enable queries are the same in every window. The first menu
// bar built becomes the application's (GetMenuBar) unless one was set.

#include <QPointer>
#include <vector>

#include "nimb/gui/NimbMenu.h"

class NimbWindow;
class QMenuBar;

class NimbMenuBar : public NimbMenu {
    NIMB_DECLARE_CLASS(NimbMenuBar)
public:
    NimbMenuBar();
    ~NimbMenuBar() override;

    NimbErr FinishCreate() override;
    void FreeMembers() override;

    // Adds a menu before the index (-1: at the end); answers its item.
    NimbMenuItem* InsertMenu(NimbPtr<NimbMenu> menu, int32_t index = -1);

    // Shows the menus in a window's bar (the window calls these).
    void Attach(NimbWindow* window, QMenuBar* bar);
    void Detach(NimbWindow* window);

    static NimbMenuBar* GetMenuBar();
    static void SetMenuBar(NimbMenuBar* menuBar);

protected:
    // The bars are refilled whole: they hold a few menus.
    void ItemsChanged() override;
    void ItemInserted(int32_t index) override;
    void ItemRemoved(NimbMenuItem& item) override;
    void ItemActionReplaced(QAction* old, NimbMenuItem& item) override;

private:
    struct Attached {
        NimbWindow* window;
        QPointer<QMenuBar> bar;
    };
    void Fill(QMenuBar* bar);
    void FillAttached();
    std::vector<Attached> iAttached;
};
