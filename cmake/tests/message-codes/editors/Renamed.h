#pragma once
// A folder renamed out of the layer order: its sources would go unread, so
// the check names the folder whatever it holds.
#include "nimb/Codes.h"
static constexpr uint32_t kMsgAgain = kMsgFirst;
