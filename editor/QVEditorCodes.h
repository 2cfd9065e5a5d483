#pragma once
// The message and command codes of a caption editor (QVEditor, which
// takes them as its own: QVEditor::kMsgSave), in a header of their own so
// that a caller who only sends them needs nothing else of the editor.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVEditorCodes {
    // Commands.
    static constexpr uint32_t kMsgSave = FourCC("SAVE");
    static constexpr uint32_t kMsgSaveAs = FourCC("SVAS");
    static constexpr uint32_t kMsgInsertLast = FourCC("AEil");
    static constexpr uint32_t kMsgInsertStandards = FourCC("AEis");
    static constexpr uint32_t kMsgOpenFileDeferred = FourCC("AEod");
    static constexpr uint32_t kMsgOpenFileQueued = FourCC("AEof");
    static constexpr uint32_t kMsgEditorSave = FourCC("AEsa");
    static constexpr uint32_t kMsgSetAsLast = FourCC("AEsl");
    static constexpr uint32_t kMsgShowPreview = FourCC("AEsp");
    static constexpr uint32_t kMsgNextImage = FourCC("APne");
    static constexpr uint32_t kMsgPreviousImage = FourCC("APpr");
    static constexpr uint32_t kMsgSaveDescriptionAs = FourCC("APsa");
    static constexpr uint32_t kMsgEditDescriptions = FourCC("APea");
    static constexpr uint32_t kMsgCloseEditor = FourCC("APce");
    static constexpr uint32_t kMsgOpenListedFile = FourCC("Aopn");
    static constexpr uint32_t kMsgSaveNoStep = FourCC("Asav");
    static constexpr uint32_t kMsgFontAll = FourCC("FoAl");
    static constexpr uint32_t kMsgInsertClipboardMenu = FourCC("InCo");
    static constexpr uint32_t kMsgOpenFile = FourCC("OpnF");
    static constexpr uint32_t kMsgRevert = FourCC("RVSA");
    static constexpr uint32_t kMsgSaveOptionsMenu = FourCC("SaOp");
    static constexpr uint32_t kMsgRevealOriginal = FourCC("SelF");
    static constexpr uint32_t kMsgDefaultFont = FourCC("deFo");
    // The picture commands an editor's window shares with the gallery.
    static constexpr uint32_t kCmdRecreateThumbnails = FourCC("RldS");
    static constexpr uint32_t kCmdRotateLeft = FourCC("RoAc");
    static constexpr uint32_t kCmdRotateRight = FourCC("RoCl");
    static constexpr uint32_t kMsgEntryFocus = FourCC("EnFo");
    static constexpr uint32_t kMsgUndoState = FourCC("unSt");
    // Reload sources.
    static constexpr uint32_t kCmdReloadXmpOnly = FourCC("RL01");
    static constexpr uint32_t kCmdReloadIptcOnly = FourCC("RL02");
    static constexpr uint32_t kCmdReloadXmpMerge = FourCC("RL03");
    static constexpr uint32_t kCmdReloadXmpIptcMerge = FourCC("RL04");
    static constexpr uint32_t kCmdReloadInternal = FourCC("Rint");
    static constexpr uint32_t kCmdReloadIptcBlock = FourCC("Ript");
    static constexpr uint32_t kCmdReloadResourceBlock = FourCC("Rirb");
    static constexpr uint32_t kCmdReloadResourceFork = FourCC("Rrfo");
    static constexpr uint32_t kCmdReloadTiff = FourCC("Rtif");
    static constexpr uint32_t kCmdReloadXmp = FourCC("Rxmp");
    // Broadcasts and notices.
    static constexpr uint32_t kMsgLoaded = FourCC("ExLo");
    static constexpr uint32_t kMsgSubAssetSet = FourCC("ExAs");
    static constexpr uint32_t kMsgSubMultipleFiles = FourCC("ExMu");
    static constexpr uint32_t kMsgSubSaved = FourCC("AsSa");
    // Delegate queries.
    static constexpr uint32_t kMsgQueryEntriesBound = FourCC("DLrg");
    static constexpr uint32_t kMsgQueryAssetSet = FourCC("Dlas");
    static constexpr uint32_t kMsgQueryWillSave = FourCC("DLws");
    static constexpr uint32_t kMsgQueryCompulsory = FourCC("DLcf");
};
