#pragma once
// A folder renamed out of the layer order: the second definition in it would go unread.
static constexpr uint32_t kMsgAgain = FourCC("Dupl");
