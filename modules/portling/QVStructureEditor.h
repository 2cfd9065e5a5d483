#pragma once
// The modal dialog "File Structure" in which the user edits the import/export
// structure: the columns (field, "Include", insert option) in their order,
// the record and field separators, the date format and the encoding; Load...
// and Save... read and write structure files in the settings folder's
// "PortlingSettings". The structure comes from the preferences each time the
// dialog opens and goes back to them only after OK, so a cancelled dialog
// keeps nothing.
//
// The include check box and the insert-option control always show the
// selected column's values; changing one of them changes only that value of
// the column (with Control held, of every column but the first). OK refuses
// an empty separator, one longer than a stored structure may bring, and a
// date format or encoding that is not chosen; Save... refuses a separator too
// long to be read back.
// Separators show CR, LF, TAB and the backslash as \r, \n, \t and \\, so the
// one-line fields can show and take them.
//
// Lives in the Portling module's resource; the module owns it and its window.
// Object resource members, references: iListBox, iFileSeperatorTF,
// iIPTCSeperator, iIncludeButton, iWindow, iiPortlingModule, iDateFormat,
// iInsertPopup, iEncodingPopup.

#include <vector>

#include "modules/portling/QVPortlingStructure.h"
#include "nimb/NimbMessageHandler.h"

class NimbCheckBox;
class NimbListBox;
class NimbPopupMenu;
class NimbTextField;
class NimbWindow;
class QVPortling;

class QVStructureEditor : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVStructureEditor)
public:
    static constexpr uint32_t kCmdLoad = FourCC("load");
    static constexpr uint32_t kCmdSave = FourCC("save");
    // The structure files' folder in the settings folder and the proposed name.
    static constexpr const char* kSettingsFolderName = "PortlingSettings";

    QVStructureEditor();
    ~QVStructureEditor() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Once the module's objects are all built: the controls get their
    // choices and the window sends its commands here.
    void SetUp();

    NimbWindow* GetWindow() const { return iWindow; }
    // The structure in use: from the preferences when there is none yet.
    const std::vector<QVPortlingStructure::Item>& GetItems();
    NimbWString GetIptcSeparator() const { return iStructure.fieldSeparator; }
    NimbWString GetFileSeparator() const { return iStructure.recordSeparator; }
    // The choices of the two controls; -1 when none is chosen.
    int32_t GetDateFormat() const;
    int32_t GetEncoding() const;
    // Everything in one value, as the import and export use it.
    QVPortlingStructure GetStructure();

    // Runs the dialog: 0 after OK (the structure went to the preferences),
    // kErrUserCancelled otherwise. The insert options are shown for the
    // import only.
    [[nodiscard]] NimbErr RunDialog(bool insertColumnShown);
    bool IsInsertColumnShown() const { return iInsertColumnShown; }

    // Reads the structure from the preferences again (the defaults when none
    // can be used); a stored date format or encoding this program does not
    // know leaves its control without a choice and is told.
    void ReadPrefs();
    void WritePrefs();

    // What keeps a structure from being used (an empty or too long
    // separator, a date format or encoding not chosen), one line each; empty
    // when nothing.
    static NimbWString CheckStructure(const QVPortlingStructure& structure);
    // The separators longer than a stored structure may bring, one line each;
    // empty when none is.
    static NimbWString CheckSeparatorLengths(const QVPortlingStructure& structure);
    // The fields of today's definitions, the picture field left out.
    static std::vector<QVPortlingStructure::Field> CurrentFields();
    // The column's name: "Filename", the field's title ("Exif: " before an
    // Exif field), or "undefined" for a field no definition names.
    static NimbWString GetItemTitle(const QVPortlingStructure::Item& item);
    // The mark of an insert mode in the list.
    static NimbWString InsertModeMark(int32_t mode);
    // The settings folder's "PortlingSettings", made when missing; empty
    // when the application keeps no settings folder.
    static NimbWString GetSettingsFolder();

    // Shown separators: CR, LF, TAB and the backslash escaped, and back.
    static NimbWString EscapeSeparator(const NimbWString& separator);
    static NimbWString UnescapeSeparator(const NimbWString& shown);

    // Structure files without the file dialogs: Load replaces the dialog's
    // structure (telling the user why a file was refused); Save answers the
    // code, and tells the user of a failure.
    bool LoadFrom(const NimbWString& path);
    [[nodiscard]] NimbErr SaveTo(const NimbWString& path);

    // The dialog's controls (tests drive them as the user would).
    NimbListBox* GetListBox() const { return iListBox; }
    NimbCheckBox* GetIncludeBox() const { return iIncludeButton; }
    NimbPopupMenu* GetInsertPopup() const { return iInsertPopup; }
    NimbPopupMenu* GetDateFormatPopup() const { return iDateFormat; }
    NimbPopupMenu* GetEncodingPopup() const { return iEncodingPopup; }
    NimbTextField* GetFileSeparatorField() const { return iFileSeperatorTF; }
    NimbTextField* GetIptcSeparatorField() const { return iIPTCSeperator; }
    int32_t GetSelectedRow() const { return iSelectedRow; }

private:
    void FillRow(NimbMessage& message);
    bool SelectionChanged();
    bool UpdateItem(NimbMessage& message);
    bool Move(NimbMessage& message, int32_t step);
    bool Save(NimbMessage& message);
    bool Load(NimbMessage& message);
    bool Confirm(NimbMessage& message);
    // Shows the structure in the controls.
    void ShowStructure();
    // Takes the separators and choices from the controls.
    void TakeControls();

    void Reload(int32_t select);

    NimbListBox* iListBox = nullptr;
    NimbTextField* iFileSeperatorTF = nullptr;
    NimbTextField* iIPTCSeperator = nullptr;
    NimbCheckBox* iIncludeButton = nullptr;
    NimbWindow* iWindow = nullptr;
    QVPortling* iiPortlingModule = nullptr;
    NimbPopupMenu* iDateFormat = nullptr;
    NimbPopupMenu* iInsertPopup = nullptr;
    NimbPopupMenu* iEncodingPopup = nullptr;

    QVPortlingStructure iStructure;
    bool iHasItems = false;
    int32_t iSelectedRow = -1;
    bool iInsertColumnShown = false;
};
