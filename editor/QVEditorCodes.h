#pragma once
// The message and command codes of a caption editor (QVEditor, which
// takes them as its own: QVEditor::kMsgSave), in a header of their own so
// that a caller who only sends them needs nothing else of the editor.

#include <cstdint>

#include "nimb/NimbTypes.h"

struct QVEditorCodes {
    // Commands.
    // Sent by File > Save, the window's menu or the editor itself; nothing.
    static constexpr uint32_t kMsgSave = FourCC("SAVE");
    // Sent by File > Save As, the window's menu or the editor itself; nothing.
    static constexpr uint32_t kMsgSaveAs = FourCC("SVAS");
    // Sent by the Caption menu, the toolbar, the apply menu's flyout, the window's or a
    // gallery's menu; nothing.
    static constexpr uint32_t kMsgInsertLast = FourCC("AEil");
    // Sent to the manager or an editor (no menu here); nothing: insert the standards.
    static constexpr uint32_t kMsgInsertStandards = FourCC("AEis");
    // Sent by the window's Open item; nothing: queue kMsgOpenFileQueued.
    static constexpr uint32_t kMsgOpenFileDeferred = FourCC("AEod");
    // Posted by an editor or an entry to the editor; nothing: open the queued request.
    static constexpr uint32_t kMsgOpenFileQueued = FourCC("AEof");
    // Sent by the editor window's Save button; nothing.
    static constexpr uint32_t kMsgEditorSave = FourCC("AEsa");
    // Sent by the Caption menu or the window's menu; nothing: keep as the last caption.
    static constexpr uint32_t kMsgSetAsLast = FourCC("AEsl");
    // Sent by the editor manager, the picture view or a menu; nothing: show the preview.
    static constexpr uint32_t kMsgShowPreview = FourCC("AEsp");
    // Sent by the Next button of the editor or preview window, or a menu; nothing.
    static constexpr uint32_t kMsgNextImage = FourCC("APne");
    // Sent by the Previous button of the editor or preview window, or a menu; nothing.
    static constexpr uint32_t kMsgPreviousImage = FourCC("APpr");
    // Sent by the Caption menu or the window's menu; nothing: store as a description.
    static constexpr uint32_t kMsgSaveDescriptionAs = FourCC("APsa");
    // Sent by the Caption menu or an editor to the manager; nothing: show the list.
    static constexpr uint32_t kMsgEditDescriptions = FourCC("APea");
    // Sent by the editor or its window to the manager; the sender is the window.
    static constexpr uint32_t kMsgCloseEditor = FourCC("APce");
    // Sent by a file menu item (none here); the item gives the asset's index.
    static constexpr uint32_t kMsgOpenListedFile = FourCC("Aopn");
    // Sent by the editor, its window or the manager; nothing: save, stay on the picture.
    static constexpr uint32_t kMsgSaveNoStep = FourCC("Asav");
    // Reaches the editor through its window (no menu here); nothing.
    static constexpr uint32_t kMsgFontAll = FourCC("FoAl");
    // Sent by the descriptions button of the editor or Vigilo; nothing: show the menu.
    static constexpr uint32_t kMsgInsertClipboardMenu = FourCC("InCo");
    // Sent by File > Open Item or a gallery's menu; nothing: open the file.
    static constexpr uint32_t kMsgOpenFile = FourCC("OpnF");
    // Sent by File > Revert To Saved or the window's menu; nothing.
    static constexpr uint32_t kMsgRevert = FourCC("RVSA");
    // Sent by the editor window's save-options button; nothing: show the menu.
    static constexpr uint32_t kMsgSaveOptionsMenu = FourCC("SaOp");
    // Sent by File > Reveal Original or a gallery menu; nothing.
    static constexpr uint32_t kMsgRevealOriginal = FourCC("SelF");
    // Sent by the Font menu's default item; nothing: restore the default font.
    static constexpr uint32_t kMsgDefaultFont = FourCC("deFo");
    // The picture commands an editor's window shares with the gallery.
    static constexpr uint32_t kCmdRecreateThumbnails = FourCC("RldS");
    static constexpr uint32_t kCmdRotateLeft = FourCC("RoAc");
    static constexpr uint32_t kCmdRotateRight = FourCC("RoCl");
    // Sent by no one here; answered true.
    static constexpr uint32_t kMsgEntryFocus = FourCC("EnFo");
    // Sent by no one here; carries a QVEntryMask::UndoState to record.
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
    // Broadcast by an editor once its caption is loaded; the sender is the editor.
    static constexpr uint32_t kMsgLoaded = FourCC("ExLo");
    // Sent by an editor to its sub-editors when its asset is set; nothing.
    static constexpr uint32_t kMsgSubAssetSet = FourCC("ExAs");
    // Sent by an editor to its sub-editors in multi-file mode; nothing.
    static constexpr uint32_t kMsgSubMultipleFiles = FourCC("ExMu");
    // Sent by an editor to its sub-editors after a save; nothing.
    static constexpr uint32_t kMsgSubSaved = FourCC("AsSa");
    // Sent by an editor to its sub-editors when its window first shows
    // (QVEditor::IsShown turns true); nothing.
    static constexpr uint32_t kMsgSubShown = FourCC("ExSh");
    // Delegate queries.
    // Sent by an editor to its delegate module; nothing: are the entries bound?
    static constexpr uint32_t kMsgQueryEntriesBound = FourCC("DLrg");
    // Sent by an editor to its delegate module when its asset is set; nothing.
    static constexpr uint32_t kMsgQueryAssetSet = FourCC("Dlas");
    // Sent by an editor to its delegate module before a save; nothing.
    static constexpr uint32_t kMsgQueryWillSave = FourCC("DLws");
    // Sent by an editor to its delegate module; nothing: are compulsory fields filled?
    static constexpr uint32_t kMsgQueryCompulsory = FourCC("DLcf");
};
