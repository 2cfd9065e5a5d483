#pragma once
// The modal dialog "Popup Items" in which the user edits the popup list of one
// field: add, change, delete, move, sort and remove items, import and export
// popup files. It works on a copy of the definition's items and hands the
// list back only on OK; a list that ends with a separator and "Edit..." shows
// neither while it is edited and gets both back at its end.
//
// The popup file is shared between workstations: when it changed on disk
// while the dialog was open, OK asks before the edited list replaces it.
//
// Object resource members after the module's: iListBox, iPopup (the kind
// menu, a QVPopup), iTextField and iWindow (references).

#include "editor/QVPopupEditorCodes.h"
#include "editor/QVPopupItem.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbModule.h"

class NimbListBox;
class NimbTextField;
class NimbWindow;
class QVPopup;

class QVPopupEditor : public NimbModule, public QVPopupEditorCodes {
    NIMB_DECLARE_CLASS(QVPopupEditor)
public:
    static constexpr const char* kModuleName = "PopupEditorModule";
    static constexpr uint32_t kModuleCode = FourCC("PEMo");
    static constexpr uint32_t kCmdKindChosen = FourCC("PEpo");
    static constexpr uint32_t kCmdText = FourCC("PEtf");
    static constexpr uint32_t kCmdUpdate = FourCC("PEup");
    static constexpr uint32_t kCmdAdd = FourCC("PEad");
    static constexpr uint32_t kCmdDelete = FourCC("PEre");
    static constexpr uint32_t kCmdRemoveAll = FourCC("PEra");
    static constexpr uint32_t kCmdSort = FourCC("PEso");
    static constexpr uint32_t kCmdImport = FourCC("PEim");
    static constexpr uint32_t kCmdExport = FourCC("PEex");
    // Rows show at most this many characters of an item's text.
    static constexpr qsizetype kMaxRowText = 255;

    QVPopupEditor();
    ~QVPopupEditor() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Edits the popup's list. True when the edited list went to the popup.
    virtual bool RunModal(QVPopup* popup);
    // The editor whose dialog runs (for tests driving it); null when none.
    static QVPopupEditor* GetRunning();

    const QVPopupItemList& GetItems() const { return iItems; }
    int32_t GetCurrent() const { return iCurrent; }
    NimbListBox* GetListBox() const { return iListBox; }
    QVPopup* GetKindMenu() const { return iPopup; }
    NimbTextField* GetTextField() const { return iTextField; }
    // Sends a command to the editor as its button would; the command's answer.
    bool Command(uint32_t code);
    // Import and export without the file dialogs. Import appends the file's
    // items; a file that cannot be read changes nothing.
    [[nodiscard]] NimbErr ImportFrom(const NimbWString& path);
    [[nodiscard]] NimbErr ExportTo(const NimbWString& path) const;

    // Whether a kind (with its kind-menu text) takes a text of the user's.
    static bool KindTakesText(int32_t kind, const NimbWString& menuText);

private:
    void FillListRow(NimbMessage& message);
    bool IsTextEditable() const;
    // The kind button's title is the chosen kind-menu entry.
    void ShowChosenKind();
    // The kind and key of the kind menu's chosen entry.
    int32_t ChosenKind(NimbString& outKey, NimbWString& outText) const;
    void Reload(int32_t select);
    bool SelectionChanged();
    bool MsgAdd(NimbMessage& message);
    bool MsgDelete(NimbMessage& message);
    bool MsgUpdate(NimbMessage& message);
    bool MsgKindChosen(NimbMessage& message);
    bool MsgImport(NimbMessage& message);
    bool MsgExport(NimbMessage& message);
    bool MsgMove(NimbMessage& message, int32_t step);
    bool MsgSort(NimbMessage& message);
    bool MsgRemoveAll(NimbMessage& message);

    NimbListBox* iListBox = nullptr;
    QVPopup* iPopup = nullptr;
    NimbTextField* iTextField = nullptr;
    NimbWindow* iWindow = nullptr;
    QVPopupItemList iItems;
    int32_t iCurrent = -1;
};
