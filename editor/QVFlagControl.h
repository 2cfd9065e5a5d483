#pragma once
// The small insert-mode button of an entry in settings mode (the editor edits
// a stored description): it shows the field's insert mode as the mode's icon
// and offers the modes 0 Replace, 1 Insert only if empty, 2 Don't insert,
// 3 Add and 4 Insert at top in a menu, the menu position being the mode.
// Choosing one sets it on the owner entry; with Control held every item reads
// "Set all to: ..." and the mode goes to every entry of the owner's editor,
// the entries of its sub-editors (the Exif page) included.
//
// The mode menu is built by two static operations, one for a menu
// (FillModeMenuButton) and one for a pop-up control of another class
// (FillModeMenu), which the import plug-in reaches through the host
// interface for its own mode choices. Its codes are QVInsertModeCodes.
//
// Object resource member after the control's: iEntry (reference, may be null).

#include <QRect>
#include <QStringList>

#include "editor/QVInsertModeCodes.h"
#include "nimb/gui/NimbControl.h"
#include "nimb/gui/NimbMenu.h"

class NimbPopupMenu;
class QVEntry;

class QVFlagControl : public NimbControl, public QVInsertModeCodes {
    NIMB_DECLARE_CLASS(QVFlagControl)
public:
    // Icons of the modes 0 to 5 (5 only comes from descriptions; the menu
    // does not offer it).
    static constexpr int32_t kIconCount = 6;

    QVFlagControl();
    ~QVFlagControl() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Fills the control's menu for the owner entry's mode and shows the mode.
    virtual void PrepareMenu();
    virtual void InitWithEntry(QVEntry* entry, const QRect& frame);
    virtual void LoadResources();
    // 'IsSe' or 'IsAL': the mode is the chosen menu position.
    virtual bool HandleModeCommand(NimbMessage& message);

    QVEntry* GetEntry() const { return iEntry; }
    NimbMenu* GetMenu() const { return iMenu.get(); }
    // The menu texts in mode order; with `toAll` each starts with "Set all to: ".
    static QStringList ModeTexts(bool toAll);
    // The icon resource name of a mode ("10106" for mode 0); empty for none.
    static NimbString ModeIconName(int32_t mode);
    // Empties the menu and appends the modes, the current one checked, each
    // sending 'IsSe' to the target ('IsAL' while Control is held).
    static void FillModeMenuButton(NimbMenu& menu, int32_t currentMode, NimbMessageHandler* target);
    // The same menu in a pop-up control: its choices, value and command.
    static void FillModeMenu(NimbPopupMenu& popup, int32_t currentMode, NimbMessageHandler* target);
    // Chooses a mode as the user would from the menu.
    void ChooseMode(int32_t mode, bool toAll = false);
    // Whether the button shows the mode's icon (else its letter).
    bool ShowsIcon() const;

protected:
    QWidget* MakeWidget() override;

private:
    void ShowMode();
    void PopUpMenu();
    // The mode a command carries: its menu item's position, its pop-up's
    // value, or the control's own value.
    int32_t ModeOf(NimbMessage& message) const;
    void SetModeOfEveryEntry(int32_t mode);

    QVEntry* iEntry = nullptr;
    NimbPtr<NimbMenu> iMenu;
};
