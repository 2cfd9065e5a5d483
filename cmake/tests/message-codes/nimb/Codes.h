#pragma once
// A code defined once, where the lowest folder needs it.
static constexpr uint32_t kMsgFirst = FourCC("Dupl");
// Another kind of value may share it.
static constexpr uint32_t kModuleCode = FourCC("Dupl");
// A code that ends in a blank, written as its byte.
static constexpr uint32_t kCmdSpaced = FourCC("Spc\x20");
// An array of codes: each element is a definition of its own.
static constexpr std::array<uint32_t, 2> kCmdPair = {FourCC("Pai1"), FourCC("Pai2")};
