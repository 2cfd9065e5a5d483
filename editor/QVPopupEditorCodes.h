#pragma once
// The list commands of the popup items dialog that a plug-in's own list
// dialog shares (QVPopupEditor takes them as its own:
// QVPopupEditor::kCmdMoveUp), in a header of their own so that such a dialog
// needs nothing else of the popup editor.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVPopupEditorCodes {
    // Sent by the dialog's Move Up button; nothing: the chosen row goes up one.
    static constexpr uint32_t kCmdMoveUp = FourCC("MvUp");
    // Sent by the dialog's Move Down button; nothing: the chosen row goes down one.
    static constexpr uint32_t kCmdMoveDown = FourCC("MvDo");
};
