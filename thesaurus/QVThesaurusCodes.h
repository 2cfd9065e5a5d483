#pragma once
// The codes the thesaurus module answers: the commands of its window, its
// menus and its choose-keywords window, and the notices others send it. They
// live apart from QVThesaurus2 so that a sender (its preference panel, the
// application, a plug-in) names them without the module's class; the module
// takes them in as a base, so QVThesaurus2::kCmd... names the same constants.
// The values are written in the object resources' buttons: they never change.

#include "nimb/NimbTypes.h"

struct QVThesaurusCodes {
    // Notices.
    // Posted by the module to itself at Start; nothing: load the thesaurus files.
    static constexpr uint32_t kMsgLoadAtStart = FourCC("THio");
    // Posted by the module to itself at Start unless folded; nothing: open the edit area.
    static constexpr uint32_t kMsgOpenEditArea = FourCC("StEd");
    // Sent by QVApp at shut-down; nothing: save the tree when it changed.
    static constexpr uint32_t kMsgEndTitleEdit = FourCC("THeo");
    // Sent by QVApp at shut-down to the thesaurus and Vigilo; nothing: write settings.
    static constexpr uint32_t kMsgSaveSettings = FourCC("QVsp");
    // Sent by QVThesaurusPrefs when the folder or its use changed; nothing: reload.
    static constexpr uint32_t kMsgReload = FourCC("ThPr");
    // Sent by QVThesaurusPrefs when the synonym separator changed; nothing.
    static constexpr uint32_t kMsgSeparatorChanged = FourCC("ThSy");

    // The apply table: each sends the selection's text in the modes it names.
    static constexpr uint32_t kCmdApply = FourCC("Ap01");
    static constexpr uint32_t kCmdApplyWithPath = FourCC("Ap02");
    static constexpr uint32_t kCmdApplyWithChildren = FourCC("Ap03");
    static constexpr uint32_t kCmdApplyWithSynonyms = FourCC("Ap04");
    static constexpr uint32_t kCmdApplyChildren = FourCC("Ap06");
    static constexpr uint32_t kCmdApplyPath = FourCC("Ap07");
    static constexpr uint32_t kCmdApplySynonyms = FourCC("Ap08");
    static constexpr uint32_t kCmdApplyAll = FourCC("Ap09");
    static constexpr uint32_t kCmdApplyWithPathAndChildren = FourCC("Ap10");
    // Apply commands besides those of the apply table.
    static constexpr uint32_t kCmdChooseKeywords = FourCC("Ap20");
    static constexpr uint32_t kCmdSelectionDialog = FourCC("Ap21");
    static constexpr uint32_t kCmdApplySelectionDialog = FourCC("Ap22");
    static constexpr uint32_t kCmdApplyPopup = FourCC("Time");
    static constexpr uint32_t kCmdApplyPopupTimed = FourCC("TiSe");

    // The choose-keywords window's Add buttons and its Cancel.
    static constexpr uint32_t kCmdAddItem = FourCC("addc");
    static constexpr uint32_t kCmdAddPath = FourCC("addl");
    static constexpr uint32_t kCmdAddChildren = FourCC("addr");
    static constexpr uint32_t kCmdAddSynonyms = FourCC("adds");
    static constexpr uint32_t kCmdAddAll = FourCC("adda");
    static constexpr uint32_t kCmdAddMarked = FourCC("adse");
    static constexpr uint32_t kCmdCloseChooseKeywords = FourCC("clos");

    // Editing the selected entry: the edit panel's buttons and the context menu.
    static constexpr uint32_t kCmdNewEntry = FourCC("new ");
    static constexpr uint32_t kCmdAddEntryFromTitle = FourCC("THad");
    static constexpr uint32_t kCmdDeleteEntry = FourCC("THre");
    // The Replace button and the Disable box: title and disabled flag.
    static constexpr uint32_t kCmdUpdateEntry = FourCC("THup");
    static constexpr uint32_t kCmdRenameEntry = FourCC("TFup");
    static constexpr uint32_t kCmdSetSynonyms = FourCC("TVup");
    static constexpr uint32_t kCmdCopyEntry = FourCC("ThCo");
    static constexpr uint32_t kCmdCutEntry = FourCC("ThCu");
    static constexpr uint32_t kCmdPasteEntry = FourCC("ThPa");
    static constexpr uint32_t kCmdSortUp = FourCC("SrUp");
    static constexpr uint32_t kCmdSortDown = FourCC("SrDo");
    // The Recursive box: enabled as the sort buttons, does nothing itself.
    static constexpr uint32_t kCmdRecursiveSort = FourCC("Recu");

    // Files.
    static constexpr uint32_t kCmdSaveThesaurus = FourCC("THsa");
    static constexpr uint32_t kCmdExportBinary = FourCC("ExBi");
    static constexpr uint32_t kCmdExportText = FourCC("ExTe");
    static constexpr uint32_t kCmdExportXml = FourCC("ExXm");
    static constexpr uint32_t kCmdImportBinary = FourCC("ImBi");
    static constexpr uint32_t kCmdImportText = FourCC("ImTe");
    static constexpr uint32_t kCmdImportXml = FourCC("ImXm");

    // The window.
    static constexpr uint32_t kCmdToggleEditArea = FourCC("FLPR");
    // The password panel's Unlock... button.
    static constexpr uint32_t kCmdUnlockEditing = FourCC("EdPa");
};
