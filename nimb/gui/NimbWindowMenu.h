#pragma once
// The window menu: its own commands arrange the windows ('NEXT', 'PREV',
// 'CASC', 'TILH', 'TILV', 'ARRA'), and while it shows it lists the shown
// windows, the front one checked; choosing one brings it to the front.
// The first window menu built is the one NimbMenu::GetWindowMenu answers.

#include "nimb/gui/NimbMenu.h"

class QAction;

class NimbWindowMenu : public NimbMenu {
    NIMB_DECLARE_CLASS(NimbWindowMenu)
public:
    static constexpr uint32_t kCmdNext = FourCC("NEXT");
    static constexpr uint32_t kCmdPrevious = FourCC("PREV");
    static constexpr uint32_t kCmdCascade = FourCC("CASC");
    static constexpr uint32_t kCmdTileHorizontally = FourCC("TILH");
    static constexpr uint32_t kCmdTileVertically = FourCC("TILV");
    static constexpr uint32_t kCmdArrangeIcons = FourCC("ARRA");

    NimbWindowMenu();
    ~NimbWindowMenu() override;

    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void UpdateEnabling() override;

protected:
    void ItemsChanged() override;

private:
    static bool IsOwnCommand(uint32_t command);
    void ClearWindowActions();

    std::vector<QAction*> iWindowActions;  // owned
};
