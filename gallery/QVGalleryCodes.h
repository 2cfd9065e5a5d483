#pragma once
// The gallery codes a plug-in sends, and those the gallery's context menu
// and folder pane carry (QVGallery and QVGalleryPrefs take them as their own:
// QVGallery::kCmdRefresh), in a header of their own so that a sender, or a
// part of the gallery, needs nothing else of the gallery.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVGalleryCodes {
    // The Favorites command of a gallery's folder pane; nothing.
    static constexpr uint32_t kCmdFavorites = FourCC("FOLD");
    // Sent by View > Refresh, a gallery's menu or a plug-in that changed files; nothing.
    static constexpr uint32_t kCmdRefresh = FourCC("Upda");
    // Sent by the gallery settings panel's folder button or a plug-in's; nothing: choose one.
    static constexpr uint32_t kCmdChooseFolder = FourCC("SeFo");
    // Show the folder pane as its button says, or turn the button first; nothing.
    static constexpr uint32_t kCmdToggleBrowser = FourCC("ShBc");
    static constexpr uint32_t kCmdShowBrowser = FourCC("ShBr");
    // The context menu's recursive scan; nothing.
    static constexpr uint32_t kCmdToggleRecursive = FourCC("reco");
    // The text encodings of the contact sheet's context menu; the
    // application answers them.
    static constexpr uint32_t kCmdReadMac = FourCC("RMac");
    static constexpr uint32_t kCmdReadWin = FourCC("RWin");
    static constexpr uint32_t kCmdWriteMac = FourCC("WMac");
    static constexpr uint32_t kCmdWriteWin = FourCC("WWin");
};
