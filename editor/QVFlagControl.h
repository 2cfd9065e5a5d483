#pragma once
// The small insert-mode button of an entry in settings mode (the editor edits
// a stored description): it shows the field's insert mode and offers the
// modes 0 Replace, 1 Insert only if empty, 2 Don't insert, 3 Add and 4 Insert
// at top in a menu, the menu position being the mode. Choosing one sets it on
// the owner entry.
//
// Object resource member after the control's: iEntry (reference, may be null).

#include <QRect>
#include <QStringList>

#include "nimb/gui/NimbControl.h"

class QVEntry;

class QVFlagControl : public NimbControl {
    NIMB_DECLARE_CLASS(QVFlagControl)
public:
    static constexpr uint32_t kCmdSetMode = FourCC("IsSe");
    static constexpr uint32_t kCmdSetAllModes = FourCC("IsAL");
    static constexpr int32_t kModeCount = 5;

    QVFlagControl();
    ~QVFlagControl() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void PrepareMenu();
    virtual void InitWithEntry(QVEntry* entry, const QRect& frame);
    virtual void LoadResources();
    // 'IsSe' (or 'IsAL') with the chosen mode as the control's value.
    virtual bool HandleModeCommand(NimbMessage& message);

    QVEntry* GetEntry() const { return iEntry; }
    // The menu texts in mode order; with `toAll` each starts with "Set all to:".
    static QStringList ModeTexts(bool toAll);
    // Chooses a mode as the user would from the menu.
    void ChooseMode(int32_t mode, bool toAll = false);

protected:
    QWidget* MakeWidget() override;

private:
    void ShowMode();

    QVEntry* iEntry = nullptr;
};
