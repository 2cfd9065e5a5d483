#pragma once
// The descriptions' code a plug-in answers (QVClipboardMgr takes it as its
// own: QVClipboardMgr::kMsgClip), in a header of its own so that a receiver
// needs nothing else of the descriptions' manager.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVClipboardCodes {
    // Sent by a description menu item, the manager or Vigilo; the sender names it.
    static constexpr uint32_t kMsgClip = FourCC("clip");
};
