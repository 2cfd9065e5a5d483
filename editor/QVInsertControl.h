#pragma once
// A small icon button that pops up a menu of insert commands below itself.
// The base fills no items: subclasses (a plug-in's insert choices) put theirs
// into the menu in FillMenu with AppendInsertItem. Every item sends 'icpo' to
// this control, which sends the command the item stands for to its target.
// The program's own masks place none.

#include <vector>

#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbMenu.h"

class QVInsertControl : public NimbControl {
    NIMB_DECLARE_CLASS(QVInsertControl)
public:
    static constexpr uint32_t kCmdInsert = FourCC("icpo");
    static constexpr const char* kIconName = "10105";

    QVInsertControl();
    ~QVInsertControl() override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Unless the message is an enable query: FillMenu. True.
    virtual bool UpdateMenu(NimbMessage& message);
    // 'icpo': the chosen item's command goes to its target; that answer, or
    // true when no item was chosen.
    virtual bool HandleInsertCommand(NimbMessage& message);
    // Empties the menu; subclasses then append their items.
    virtual void FillMenu();

    NimbMenu* GetMenu() const { return iMenu.get(); }
    // An item that sends `command` to `target` when chosen.
    NimbMenuItem* AppendInsertItem(const NimbWString& text, uint32_t command,
                                   NimbMessageHandler* target);
    bool ShowsIcon() const;

protected:
    QWidget* MakeWidget() override;

private:
    void PopUpMenu();

    NimbPtr<NimbMenu> iMenu;
    // What each item of the menu stands for, in item order.
    struct Insert {
        uint32_t command;
        NimbMessageHandler* target;  // not owned
    };
    std::vector<Insert> iInserts;
};
