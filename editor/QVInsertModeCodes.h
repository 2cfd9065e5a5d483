#pragma once
// The insert-mode menu's commands (QVFlagControl takes them as its own:
// QVFlagControl::kCmdSetMode), in a header of their own so that a plug-in's
// mode choice answers them without the control's class.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVInsertModeCodes {
    // Sent by an item of the insert-mode menu or pop-up; the item's position
    // or the pop-up's value is the mode: set it on the one field.
    static constexpr uint32_t kCmdSetMode = FourCC("IsSe");
    // The same with Control held ("Set all to: ..."): set it on every field.
    static constexpr uint32_t kCmdSetAllModes = FourCC("IsAL");
    // The modes the menu offers, 0 Replace to 4 Insert at top, the menu
    // position being the mode.
    static constexpr int32_t kModeCount = 5;
};
