#pragma once
// The caption text beside a picture of the old ".JBH" kind: a file of the
// picture's name ending in "txt" instead, holding the caption as IIM.

#include <cstdint>
#include <memory>
#include <vector>

#include "nimb/NimbTypes.h"

class NimbFile;

class QVCompanionText {
public:
    using Bytes = std::vector<uint8_t>;

    // Companion texts larger than this are not read.
    static constexpr int64_t kMaxBytes = 16 * 1024 * 1024;

    // The companion's bytes into `out` (null when the picture takes none);
    // kErrTooLarge beyond kMaxBytes, or the error of opening or reading it.
    [[nodiscard]] static NimbErr Read(const NimbFile* picture, std::unique_ptr<Bytes>& out);
};
