#pragma once
// One menu entry: a text, a command (four-character code) and optionally its
// own target, a check mark, a shortcut, a submenu, and an owned data object
// (a recent item's file object). A separator is an item whose text is "-".
//
// Choosing an item first asks, as an enable query, whether the command is
// enabled, then sends the command: to the item's target when it has one, else
// down the application's target chain. The message's sender is the item and
// it carries the item as payload (FromMessage), so a handler can set the check
// mark while it answers an enable query.
//
// Object resource members: iText (wstring, "$$$/" texts are localised),
// iCommand (code), iShortcut (string, e.g. "Ctrl+Shift+O"), iSubmenu (object);
// all but iText may be left out.
//
// The target is not owned and must outlive the item or be cleared first.

#include <QKeySequence>
#include <QPointer>

#include "nimb/NimbObject.h"

class NimbMenu;
class NimbMessage;
class NimbMessageHandler;
class QAction;

class NimbMenuItem : public NimbObject {
    NIMB_DECLARE_CLASS(NimbMenuItem)
public:
    NimbMenuItem();
    ~NimbMenuItem() override;

    // A command item; "-" as text makes a separator.
    NimbErr InitItem(const NimbWString& text, uint32_t command = 0,
                     NimbMessageHandler* target = nullptr);
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    const NimbWString& GetText() const { return iText; }
    void SetText(const NimbWString& text);
    uint32_t GetCommand() const { return iCommand; }
    void SetCommand(uint32_t command) { iCommand = command; }
    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    bool IsChecked() const { return iChecked; }
    void SetChecked(bool checked);
    bool IsEnabled() const { return iEnabled; }
    void SetEnabled(bool enabled);
    bool IsSeparator() const { return iText == QLatin1String("-"); }
    void SetShortcut(const QKeySequence& shortcut);
    QKeySequence GetShortcut() const { return iShortcut; }

    // The submenu (owned); null when the item has none.
    NimbMenu* GetSubmenu() const { return iSubmenu; }
    void SetSubmenu(NimbPtr<NimbMenu> submenu);
    NimbObject* GetData() const { return iData; }
    void SetData(NimbPtr<NimbObject> data);
    // The menu holding the item; null when none.
    NimbMenu* GetMenu() const { return iMenu; }

    // Asks whether the command is enabled now (and lets the handler set the
    // check mark); sets the enabled state from the answer. Items without a
    // command are always enabled.
    bool UpdateEnabled();
    // Sends the command when it is enabled; answers whether a handler took it.
    bool Choose();
    // That answer for the last choice (false before the first one), also
    // when the choice came from the item's action (a click, a shortcut).
    bool GetLastAnswer() const { return iLastAnswer; }

    // The item a menu command or enable query carries; null when none.
    static NimbMenuItem* FromMessage(NimbMessage& message);

    // The Qt action that shows the item (for a submenu item, the submenu's action).
    QAction* GetAction();
    // The command item an action shows; null for any other action.
    static NimbMenuItem* FromAction(const QAction* action);

private:
    friend class NimbMenu;
    bool Dispatch(NimbMessage& message);
    void ApplyToAction();

    bool iLastAnswer = false;
    NimbWString iText;
    uint32_t iCommand = 0;
    NimbMessageHandler* iTarget = nullptr;
    bool iChecked = false;
    bool iEnabled = true;
    QKeySequence iShortcut;
    NimbMenu* iSubmenu = nullptr;  // owned
    NimbObject* iData = nullptr;   // owned
    NimbMenu* iMenu = nullptr;
    QPointer<QAction> iAction;  // owned (plain items)
};
