#pragma once
// One button of the workflow view, as modules add it to the asset manager
// and plug-ins read it back. Copied in and out by value.

#include <cstdint>

#include "nimb/NimbTypes.h"

class NimbMessageHandler;

struct QVWorkflowButton {
    uint32_t command = 0;  // also its identity for removal
    int32_t group = 0;     // 1 first (rightmost) pass, 0 second pass, others hidden
    NimbMessageHandler* target = nullptr;
    int32_t iconId = 0;
    NimbWString label;
    NimbWString helpText;
};
