// Tests may make codes of their own.
constexpr uint32_t kMsgFirst = FourCC("Dupl");
