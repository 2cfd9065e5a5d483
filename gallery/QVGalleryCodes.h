#pragma once
// The gallery codes a plug-in sends (QVGallery and QVGalleryPrefs take them
// as their own: QVGallery::kCmdRefresh), in a header of their own so that a
// sender needs nothing else of the gallery.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVGalleryCodes {
    // The Favorites command of a gallery's folder pane; nothing.
    static constexpr uint32_t kCmdFavorites = FourCC("FOLD");
    // Sent by View > Refresh, a gallery's menu or a plug-in that changed files; nothing.
    static constexpr uint32_t kCmdRefresh = FourCC("Upda");
    // Sent by the gallery settings panel's folder button or a plug-in's; nothing: choose one.
    static constexpr uint32_t kCmdChooseFolder = FourCC("SeFo");
};
