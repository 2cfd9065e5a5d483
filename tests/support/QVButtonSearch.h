#pragma once
// Finds the button a user would press in a window: by the command it sends,
// anywhere among the window's views. Header only, so that tools outside the
// test support library (the guide's picture maker) use it too.

#include <cstdint>
#include <vector>

#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbView.h"

class QVButtonSearch {
public:
    // The first button under `view` (itself included) that sends `command`;
    // null when none does.
    static NimbButton* FindButton(NimbView* view, uint32_t command) {
        if (auto* button = dynamic_cast<NimbButton*>(view);
            button && button->GetCommand() == command)
            return button;
        for (NimbView* subview : view ? view->GetSubviews() : std::vector<NimbView*>())
            if (NimbButton* found = FindButton(subview, command)) return found;
        return nullptr;
    }
};
