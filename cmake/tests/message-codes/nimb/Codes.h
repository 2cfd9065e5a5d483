#pragma once
// A code defined once, where the lowest folder needs it.
static constexpr uint32_t kMsgFirst = FourCC("Dupl");
// Another kind of value may share it.
static constexpr uint32_t kModuleCode = FourCC("Dupl");
// A code that ends in a blank, written as its byte.
static constexpr uint32_t kCmdSpaced = FourCC("Spc\x20");
