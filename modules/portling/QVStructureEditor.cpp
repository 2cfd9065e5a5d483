/*
 * Runs the modal dialog in which the user arranges the columns of a batch line, and holds the
 * resulting structure. iStructure is the working copy: ReadPrefs fills it, ShowStructure puts it
 * into the controls, TakeControls reads them back, and the list asks for its rows through
 * messages. Row edits change it at once, while separators, date format and encoding wait in the
 * controls for TakeControls. The dialog stores it in the preferences only after OK and a passed
 * check; otherwise iHasItems is cleared, so the next use reads the preferences again. A date
 * format or encoding of -1 means that no choice has been made.
 */
#include "modules/portling/QVStructureEditor.h"

#include <algorithm>

#include "modules/portling/QVPortling.h"
#include "modules/portling/QVStructureFile.h"
#include "modules/portling/QVStructurePrefs.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "plugin/QVPluginHost.h"

NIMB_DEFINE_CLASS(QVStructureEditor, NimbMessageHandler)

namespace {

using Item = QVPortlingStructure::Item;

constexpr int32_t kExifRecord = 9999;

// The list's columns.
constexpr int32_t kColumnField = 0;
constexpr int32_t kColumnInclude = 1;
constexpr int32_t kColumnInsert = 2;

// Null without an application object. ReadPrefs then falls back to default columns, and WritePrefs
// does nothing.
NimbPrefSpace* AppPrefs() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

bool ControlHeld() { return (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0; }

QStringList ColumnTitles(bool withInsert) {
    QStringList titles{NimbLocalizer::Localize("$$$/PortlingModule/control/IPTC Field=IPTC Field"),
                       NimbLocalizer::Localize("$$$/PortlingModule/control/Include=Include")};
    if (withInsert)
        titles << NimbLocalizer::Localize("$$$/PortlingModule/control/Insert Option=Insert Option");
    return titles;
}

}  // namespace

QVStructureEditor::QVStructureEditor() = default;

// The members have to be freed here: once the base class's destructor runs, a virtual call no
// longer reaches this class's FreeMembers.
QVStructureEditor::~QVStructureEditor() { FreeMembersOnce(); }

// Each read is made only while no error has occurred, so the first failure is the one returned.
// The references are optional, which is why the methods below test a control for null before they
// use it.
NimbErr QVStructureEditor::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iListBox", iListBox);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iFileSeperatorTF", iFileSeperatorTF);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iIPTCSeperator", iIPTCSeperator);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iIncludeButton", iIncludeButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iWindow", iWindow);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iiPortlingModule", iiPortlingModule);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iDateFormat", iDateFormat);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iInsertPopup", iInsertPopup);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iEncodingPopup", iEncodingPopup);
    return err;
}

void QVStructureEditor::FreeMembers() {
    // The window and controls belong to the module's resource, which frees
    // them (the window, built after this editor, first).
    iListBox = nullptr;
    iFileSeperatorTF = iIPTCSeperator = nullptr;
    iIncludeButton = nullptr;
    iWindow = nullptr;
    iiPortlingModule = nullptr;
    iDateFormat = iInsertPopup = iEncodingPopup = nullptr;
    NimbMessageHandler::FreeMembers();
}

// Connects the controls to this editor and fills their choices. This has to happen before
// RunDialog shows them.
void QVStructureEditor::SetUp() {
    if (iWindow) iWindow->SetNextHandler(this);
    if (iListBox) {
        iListBox->SetCommandTarget(this);
        iListBox->SetColumnTitles(ColumnTitles(true));
    }
    if (iInsertPopup) QVPluginHost::FillInsertModeMenu(*iInsertPopup, 0, this);
    if (iDateFormat) {
        QStringList names;
        // The names go in by ascending constant, because TakeControls takes the menu's value as
        // the format itself: the second entry, value 1, is kDateDotted. The encodings below follow
        // the same rule.
        for (int32_t f = 0; f < QVPortlingStructure::kDateFormatCount; ++f)
            names << QVPortlingStructure::DateFormatName(f);
        iDateFormat->SetChoices(names);
    }
    if (iEncodingPopup) {
        QStringList names;
        for (int32_t e = 0; e < QVPortlingStructure::kEncodingCount; ++e)
            names << QVPortlingStructure::EncodingName(e);
        iEncodingPopup->SetChoices(names);
    }
    if (iIncludeButton) {
        // The box sends this code to HandleMessage, which passes it to UpdateItem. There the code
        // tells a change of the box from a change of the insert menu.
        iIncludeButton->SetCommand(QVGalleryCodes::kCmdRefresh);
        iIncludeButton->SetCommandTarget(this);
        // Nothing is selected yet; SelectionChanged enables the box once a row is.
        iIncludeButton->SetEnabled(false);
    }
    if (iInsertPopup) iInsertPopup->SetEnabled(false);
    // Shows what iStructure holds at this point. The preferences are not read here but by
    // RunDialog or the first GetItems.
    ShowStructure();
}

bool QVStructureEditor::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case NimbListBox::kMsgCountItems:
            // GetItems reads the preferences when that has not happened yet, so the list may ask
            // for its rows before the dialog has run.
            if (iListBox) iListBox->SetRowCount(int32_t(GetItems().size()));
            return true;
        case NimbListBox::kMsgFillItem:
            FillRow(message);
            return true;
        case NimbListBox::kCmdSelect:
            // An enable query only asks whether the command is available, so it is answered before
            // SelectionChanged can alter the controls.
            return message.IsEnableQuery() || SelectionChanged();
        case QVGalleryCodes::kCmdRefresh:
        case QVInsertModeCodes::kCmdSetMode:
        case QVInsertModeCodes::kCmdSetAllModes:
            return UpdateItem(message);
        case QVPopupEditorCodes::kCmdMoveUp:
            return Move(message, -1);
        case QVPopupEditorCodes::kCmdMoveDown:
            return Move(message, 1);
        case kCmdLoad:
            return Load(message);
        case kCmdSave:
            return Save(message);
        case NimbWindow::kCmdOK:
            return Confirm(message);
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}

// ---- the structure ----

const std::vector<Item>& QVStructureEditor::GetItems() {
    // The flag is false before the first read and after a dialog that was cancelled or failed its
    // check. The returned reference is to the working copy itself, so later edits show through it.
    if (!iHasItems) ReadPrefs();
    return iStructure.items;
}

// Reads no preferences, unlike GetItems, and may return -1 while the user still has to choose.
int32_t QVStructureEditor::GetDateFormat() const { return iStructure.dateFormat; }

int32_t QVStructureEditor::GetEncoding() const { return iStructure.encoding; }

// Returns a copy, which later edits in the dialog do not reach. The call to GetItems makes sure
// that the structure has been read first.
QVPortlingStructure QVStructureEditor::GetStructure() {
    (void)GetItems();
    return iStructure;
}

std::vector<QVPortlingStructure::Field> QVStructureEditor::CurrentFields() {
    std::vector<QVPortlingStructure::Field> fields;
    QVPluginHost* host = QVPluginHost::Get();
    // With no fields, a stored structure still keeps its own columns and gets the file name, and a
    // default one consists of the file name alone.
    if (!host) return fields;
    host->LoadFieldDefinitions();
    for (const QVPluginField& definition : host->GetFields(false)) {
        QVPortlingStructure::Field field;
        field.record = definition.record;
        field.dataset = definition.dataset;
        fields.push_back(field);
    }
    return fields;
}

void QVStructureEditor::ReadPrefs() {
    // Handed to Read as the values for whatever the preferences lack. A -1 left by an earlier read
    // is therefore replaced by a known value first, or it would be passed on as a default.
    QVPortlingStructure current = iStructure;
    // What is not stored stays as the controls show it.
    if (!QVPortlingStructure::IsKnownDateFormat(current.dateFormat))
        current.dateFormat = QVPortlingStructure::kDateDotted;
    if (!QVPortlingStructure::IsKnownEncoding(current.encoding))
        current.encoding = QVPortlingStructure::kEncodingUtf8;
    const std::vector<QVPortlingStructure::Field> fields = CurrentFields();
    if (const NimbPrefSpace* prefs = AppPrefs()) {
        const QVStructurePrefs::Result read = QVStructurePrefs::Read(*prefs, fields, current);
        iStructure = read.structure;
        // Unknown values are no choice: the user must make one.
        if (read.unknownDateFormat) iStructure.dateFormat = -1;
        if (read.unknownEncoding) iStructure.encoding = -1;
    } else {
        // Without preferences the separators and choices stay as they are, and the columns start
        // with the file name and every field, all active.
        iStructure = current;
        iStructure.items = QVPortlingStructure::DefaultItems(fields);
    }
    iHasItems = true;
}

// Makes no check of its own. RunDialog calls it only when CheckStructure found no problem, so no
// -1 is stored from there.
void QVStructureEditor::WritePrefs() {
    if (NimbPrefSpace* prefs = AppPrefs()) QVStructurePrefs::Write(*prefs, iStructure);
}

// ---- the dialog ----

NimbErr QVStructureEditor::RunDialog(bool insertColumnShown) {
    // Only a missing window stops the run; a missing control is just skipped.
    if (!iWindow) return kErrParam;
    // Has to be set before Reload, because FillRow and SelectionChanged consult it.
    iInsertColumnShown = insertColumnShown;
    if (iInsertPopup) iInsertPopup->SetVisible(insertColumnShown);
    if (iListBox) iListBox->SetColumnTitles(ColumnTitles(insertColumnShown));
    // Read on every run, even when iHasItems is set, so the dialog starts from the stored state.
    // ShowStructure and Reload must follow, as both display iStructure.
    ReadPrefs();
    ShowStructure();
    // -1 selects no row, which also disables the Include box and the insert menu.
    Reload(-1);
    QStringList unknown;
    // Both notices are collected into one alert, shown before the dialog opens. The choice stays
    // at -1, so OK is refused until the user makes one.
    if (iStructure.dateFormat < 0)
        unknown << NimbLocalizer::Localize(
            "$$$/QVPortling_UnknownDateFormat=The stored date format is not one this program "
            "knows. Choose a date format.");
    if (iStructure.encoding < 0)
        unknown << NimbLocalizer::Localize(
            "$$$/QVPortling_UnknownEncoding=The stored encoding is not one this program knows. "
            "Choose an encoding.");
    if (!unknown.isEmpty()) NimbAlert::Caution(unknown.join(QLatin1Char('\n')));

    const int32_t result = iWindow->RunModal();
    if (result != NimbWindow::kResultOK) {
        // The edits of a cancelled dialog are not kept.
        iHasItems = false;
        return kErrUserCancelled;
    }
    // OK already checked the controls when it came from the button; a run
    // that ended otherwise is checked here.
    TakeControls();
    if (const NimbWString problems = CheckStructure(iStructure); !problems.isEmpty()) {
        NimbAlert::Caution(problems);
        // Treated like a cancel: nothing is stored, and the next use reads the preferences again.
        iHasItems = false;
        return kErrUserCancelled;
    }
    WritePrefs();
    return kNoErr;
}

// Measures the separators after unescaping, so a tab typed as two characters counts as one.
// Exactly 1024 characters pass and 1025 do not. SaveTo uses this check on its own, CheckStructure
// as part of the full one.
NimbWString QVStructureEditor::CheckSeparatorLengths(const QVPortlingStructure& structure) {
    // A longer separator would be stored and then read back as damaged.
    QStringList problems;
    const int32_t most = QVPortlingStructure::kMaxSeparatorChars;
    // What the user sees as the file separator is recordSeparator, and the IPTC separator is
    // fieldSeparator. ShowStructure and TakeControls pair the two text fields in the same way.
    if (structure.recordSeparator.size() > most)
        problems << NimbLocalizer::Localize(
                        "$$$/QVPortling_LongFileSeparator=The file separator must not be longer "
                        "than ^0 characters.")
                        .replace(QStringLiteral("^0"), QString::number(most));
    if (structure.fieldSeparator.size() > most)
        problems << NimbLocalizer::Localize(
                        "$$$/QVPortling_LongIptcSeparator=The IPTC separator must not be longer "
                        "than ^0 characters.")
                        .replace(QStringLiteral("^0"), QString::number(most));
    return problems.join(QLatin1Char('\n'));
}

// Gathers every problem, one to a line, so the user can mend them all in one go. An empty result
// means that the structure may be used.
NimbWString QVStructureEditor::CheckStructure(const QVPortlingStructure& structure) {
    QStringList problems;
    if (const NimbWString tooLong = CheckSeparatorLengths(structure); !tooLong.isEmpty())
        problems << tooLong;
    if (structure.recordSeparator.isEmpty())
        problems << NimbLocalizer::Localize(
            "$$$/QVPortling_EmptyFileSeparator=The file separator must not be empty.");
    if (structure.fieldSeparator.isEmpty())
        problems << NimbLocalizer::Localize(
            "$$$/QVPortling_EmptyIptcSeparator=The IPTC separator must not be empty.");
    if (!QVPortlingStructure::IsKnownDateFormat(structure.dateFormat))
        problems << NimbLocalizer::Localize(
            "$$$/QVPortling_ChooseDateFormat=Choose a date format.");
    if (!QVPortlingStructure::IsKnownEncoding(structure.encoding))
        problems << NimbLocalizer::Localize("$$$/QVPortling_ChooseEncoding=Choose an encoding.");
    return problems.join(QLatin1Char('\n'));
}

// Stands between the OK button and the window: the message goes on to the window only when the
// controls hold a usable structure.
bool QVStructureEditor::Confirm(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    TakeControls();
    if (const NimbWString problems = CheckStructure(iStructure); !problems.isEmpty()) {
        // The dialog stays open for the user to mend it.
        NimbAlert::Caution(problems);
        // True marks the message as handled although the window never got it, which is what keeps
        // the dialog open.
        return true;
    }
    return iWindow && iWindow->HandleMessage(message);
}

// Separators are shown escaped, since tabs and line ends could not be told apart in a text field.
// The default record separator appears as <---> followed by \r\n spelled out.
void QVStructureEditor::ShowStructure() {
    if (iFileSeperatorTF) iFileSeperatorTF->SetText(EscapeSeparator(iStructure.recordSeparator));
    if (iIPTCSeperator) iIPTCSeperator->SetText(EscapeSeparator(iStructure.fieldSeparator));
    if (iDateFormat) iDateFormat->SetValue(iStructure.dateFormat);
    if (iEncodingPopup) iEncodingPopup->SetValue(iStructure.encoding);
}

// The counterpart of ShowStructure. A value whose control is missing stays as it was.
void QVStructureEditor::TakeControls() {
    if (iFileSeperatorTF)
        iStructure.recordSeparator = UnescapeSeparator(iFileSeperatorTF->GetText());
    if (iIPTCSeperator) iStructure.fieldSeparator = UnescapeSeparator(iIPTCSeperator->GetText());
    if (iDateFormat) iStructure.dateFormat = iDateFormat->GetValue();
    if (iEncodingPopup) iStructure.encoding = iEncodingPopup->GetValue();
    // Any value outside the known range becomes -1, so SaveTo can recognise a missing choice by
    // testing for less than zero.
    if (!QVPortlingStructure::IsKnownDateFormat(iStructure.dateFormat)) iStructure.dateFormat = -1;
    if (!QVPortlingStructure::IsKnownEncoding(iStructure.encoding)) iStructure.encoding = -1;
}

// ---- the list ----

NimbWString QVStructureEditor::GetItemTitle(const Item& item) {
    // The file name is no field of the host, so it is answered before the lookup.
    if (item.record == QVPortlingStructure::kFileNameRecord)
        return item.offset == QVPortlingStructure::kFileNameOffset
                   ? NimbLocalizer::Localize("$$$/Filename=Filename")
                   : NimbWString();
    const QVPluginHost* host = QVPluginHost::Get();
    QVPluginField definition;
    // A column whose field no longer exists still gets a row, because it holds a place in the
    // batch line and can be moved like the others.
    if (!host || !host->FindField(item.record, item.offset, definition))
        return NimbLocalizer::Localize("$$$/PortlingModule/undefinded=undefined");
    NimbWString title = definition.title;
    // Sets these fields apart from others that may bear the same title.
    if (item.record == kExifRecord) title.prepend(NimbLocalizer::Localize("$$$/Exif: =Exif: "));
    return title;
}

NimbWString QVStructureEditor::InsertModeMark(int32_t mode) {
    switch (mode) {
        case QVPortlingStructure::kReplace:
            return QStringLiteral("=");
        case QVPortlingStructure::kInsertIfEmpty:
            return QStringLiteral("?");
        case QVPortlingStructure::kDontInsert:
            return QStringLiteral("X");
        case QVPortlingStructure::kAdd:
            return QStringLiteral("+");
        case QVPortlingStructure::kInsertAtTop:
            return QStringLiteral("^");
        default:
            return {};
    }
}

void QVStructureEditor::FillRow(NimbMessage& message) {
    const int32_t* row = message.GetPayload<int32_t>();
    const std::vector<Item>& items = GetItems();
    // A message without a row, or with one outside the list, fills nothing. The negative test must
    // come before the cast, which would turn -1 into a huge index.
    if (!iListBox || !row || *row < 0 || size_t(*row) >= items.size()) return;
    const Item& item = items[size_t(*row)];
    iListBox->SetCellText(*row, kColumnField, GetItemTitle(item));
    iListBox->SetCellText(*row, kColumnInclude,
                          item.active ? QStringLiteral("X") : QStringLiteral(" "));
    // With the insert option hidden, ColumnTitles gives the list only two columns, so there is no
    // third cell to fill.
    if (iInsertColumnShown)
        iListBox->SetCellText(*row, kColumnInsert,
                              *row > 0 ? InsertModeMark(item.insertFlag) : NimbWString());
}

// Redraws the rows and sets the selection, then calls SelectionChanged directly, so that
// iSelectedRow and the row controls are right whether or not the list sends a message of its own.
void QVStructureEditor::Reload(int32_t select) {
    if (!iListBox) return;
    iListBox->Reload();
    iListBox->SetValue(select);
    (void)SelectionChanged();
}

bool QVStructureEditor::SelectionChanged() {
    const std::vector<Item>& items = GetItems();
    iSelectedRow = iListBox ? iListBox->GetSelectedRow() : -1;
    // The list may have become shorter: with row 60 selected, a loaded structure of 50 columns
    // leaves nothing selected.
    if (iSelectedRow >= int32_t(items.size())) iSelectedRow = -1;
    if (iSelectedRow < 0) {
        if (iIncludeButton) {
            iIncludeButton->SetChecked(false);
            iIncludeButton->SetEnabled(false);
        }
        if (iInsertPopup) {
            iInsertPopup->SetValue(0);
            iInsertPopup->SetEnabled(false);
        }
        return true;
    }
    const Item& item = items[size_t(iSelectedRow)];
    if (iIncludeButton) {
        iIncludeButton->SetEnabled(true);
        iIncludeButton->SetChecked(item.active);
    }
    if (iInsertPopup) {
        // The file name has no insert option.
        iInsertPopup->SetEnabled(iInsertColumnShown && iSelectedRow > 0);
        // An unknown mode is shown as Replace, but the item itself is not changed by being
        // selected.
        iInsertPopup->SetValue(
            QVPortlingStructure::IsKnownInsertMode(item.insertFlag) ? item.insertFlag : 0);
    }
    return true;
}

bool QVStructureEditor::UpdateItem(NimbMessage& message) {
    // Refers to the member itself, so it stays valid when GetItems assigns a newly read structure.
    // The size is looked at only after that call.
    std::vector<Item>& items = iStructure.items;
    (void)GetItems();
    const bool selected = iSelectedRow >= 0 && size_t(iSelectedRow) < items.size();
    // Answers the enable query too: the commands are available only while a row is selected.
    if (message.IsEnableQuery() || !selected) return selected;
    // Each control changes only its own value.
    const bool include = message.GetCode() == QVGalleryCodes::kCmdRefresh;
    // While the insert column is hidden the modes must not change unseen; the message still counts
    // as handled.
    if (!include && !iInsertColumnShown) return true;
    const bool active = iIncludeButton && iIncludeButton->IsChecked();
    const int32_t mode = iInsertPopup ? iInsertPopup->GetValue() : 0;
    // A menu without a valid choice changes nothing, so no unknown mode gets into the items.
    if (!include && !QVPortlingStructure::IsKnownInsertMode(mode)) return true;
    auto change = [&](Item& item) {
        if (include)
            item.active = active;
        else
            item.insertFlag = mode;
    };
    // The Control key widens either control's change to the whole list, while the set-all command
    // does so for the insert mode alone.
    const bool toAll = ControlHeld() || message.GetCode() == QVInsertModeCodes::kCmdSetAllModes;
    // With five rows and row 3 selected, rows 1 to 4 take the value, the selected one included.
    if (toAll) {
        // The first column (the file name) keeps its own values.
        for (size_t i = 1; i < items.size(); ++i) change(items[i]);
        Reload(iSelectedRow);
        return true;
    }
    // The file name takes no insert option.
    if (!include && iSelectedRow == 0) return true;
    change(items[size_t(iSelectedRow)]);
    Reload(iSelectedRow);
    return true;
}

// Swaps the selected column with its neighbour: step -1 moves it up, 1 moves it down. The order of
// the items is the order of the values in a batch line.
bool QVStructureEditor::Move(NimbMessage& message, int32_t step) {
    std::vector<Item>& items = iStructure.items;
    (void)GetItems();
    const int32_t target = iSelectedRow + step;
    // The selection needs its own test: with no row selected, -1 plus a step of 1 gives target 0,
    // which looks valid. At either end the target falls outside the list, so the command is
    // disabled there.
    const bool possible = iSelectedRow >= 0 && target >= 0 && size_t(iSelectedRow) < items.size() &&
                          size_t(target) < items.size();
    if (message.IsEnableQuery() || !possible) return possible;
    std::swap(items[size_t(iSelectedRow)], items[size_t(target)]);
    // The selection follows the moved column, so repeated commands carry the same one further.
    Reload(target);
    return true;
}

// ---- structure files ----

NimbWString QVStructureEditor::GetSettingsFolder() {
    // Gives an empty path when there is no host or no folder; Save and Load hand it to the file
    // dialog as it is.
    QVPluginHost* host = QVPluginHost::Get();
    NimbPtr<NimbFile> folder =
        host ? host->GetFeatureFolder(QString::fromLatin1(kSettingsFolderName), true) : nullptr;
    return folder ? folder->GetPath() : NimbWString();
}

bool QVStructureEditor::Save(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseSaveFile(
        NimbLocalizer::Localize("$$$/Save as:=Save as:"),
        NimbLocalizer::Localize("$$$/Portling Settings.qv=Portling Settings.qv"),
        GetSettingsFolder());
    // No file means that the user cancelled. The result can be dropped because SaveTo has already
    // reported a failure.
    if (file) (void)SaveTo(file->GetPath());
    return true;
}

NimbErr QVStructureEditor::SaveTo(const NimbWString& path) {
    // The file holds what the fields show now.
    TakeControls();
    if (const NimbWString tooLong = CheckSeparatorLengths(iStructure); !tooLong.isEmpty()) {
        NimbAlert::Caution(tooLong);
        return kErrTooLarge;
    }
    // The substitutes go into a copy: the file gets the dotted date and UTF-8 for choices not
    // made, while the dialog goes on showing that they are open.
    QVPortlingStructure written = iStructure;
    if (written.dateFormat < 0) written.dateFormat = QVPortlingStructure::kDateDotted;
    if (written.encoding < 0) written.encoding = QVPortlingStructure::kEncodingUtf8;
    const NimbErr err = QVStructureFile::WriteFile(path, written);
    if (err != kNoErr) NimbAlert::Stop(QVPortling::CouldNotWriteText(path, err));
    return err;
}

bool QVStructureEditor::Load(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbPtr<NimbFile> file = NimbFileDialog::ChooseOpenFile(
        NimbLocalizer::Localize("$$$/Load from:=Load from:"), GetSettingsFolder());
    if (file) (void)LoadFrom(file->GetPath());
    return true;
}

bool QVStructureEditor::LoadFrom(const NimbWString& path) {
    QByteArray bytes;
    const NimbErr err = QVStructureFile::ReadFile(path, bytes);
    // Two failures are told apart: the file could not be read, or its contents are not a usable
    // structure. iStructure is untouched until both tests have passed, so a failed load leaves the
    // dialog as it was.
    if (err != kNoErr) {
        NimbAlert::Note(QVPortling::CouldNotReadText(path, err, QVStructureFile::kMaxFileBytes));
        return false;
    }
    const QVStructureFile::Result read = QVStructureFile::Read(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    if (!read.Ok()) {
        NimbAlert::Note(QVStructureFile::ProblemText(read.problem));
        return false;
    }
    // Fetches the encoding now chosen in the menu. Without this, a file that has none would make
    // ShowStructure below put back an older value.
    TakeControls();
    const QVPortlingStructure& loaded = read.structure;
    // Matching drops repeated columns and adds the fields the file does not name as inactive ones,
    // as for a structure from elsewhere.
    iStructure.items = QVPortlingStructure::MatchToFields(loaded.items, CurrentFields());
    iStructure.fieldSeparator = loaded.fieldSeparator;
    iStructure.recordSeparator = loaded.recordSeparator;
    iStructure.dateFormat = loaded.dateFormat;
    // A file without an encoding keeps the chosen one.
    if (read.hasEncoding) iStructure.encoding = loaded.encoding;
    // Must be set before Reload, whose call to GetItems would otherwise read the preferences over
    // the loaded columns.
    iHasItems = true;
    ShowStructure();
    // Keeps the row number, not the column: after loading, another field may stand in that row.
    Reload(iSelectedRow);
    return true;
}

// ---- separators as shown ----

NimbWString QVStructureEditor::EscapeSeparator(const NimbWString& separator) {
    // UnescapeSeparator turns the result back into the same separator. For that the backslash has
    // to be doubled: otherwise a backslash followed by the letter t would look like a tab and come
    // back as one.
    NimbWString shown;
    shown.reserve(separator.size());
    for (QChar c : separator) {
        switch (c.unicode()) {
            case '\\':
                shown += QStringLiteral("\\\\");
                break;
            case '\t':
                shown += QStringLiteral("\\t");
                break;
            case '\r':
                shown += QStringLiteral("\\r");
                break;
            case '\n':
                shown += QStringLiteral("\\n");
                break;
            default:
                shown += c;
                break;
        }
    }
    return shown;
}

// Reads the typed form from left to right. The default field separator, <--> and a spelled-out \t,
// goes in as six characters and comes out as five.
NimbWString QVStructureEditor::UnescapeSeparator(const NimbWString& shown) {
    NimbWString separator;
    separator.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        // A backslash at the very end has no partner and is kept as it is; the test also keeps the
        // look at the next character within the text.
        if (c != QLatin1Char('\\') || i + 1 == shown.size()) {
            separator += c;
            continue;
        }
        const QChar next = shown.at(i + 1);
        switch (next.unicode()) {
            case '\\':
                separator += QLatin1Char('\\');
                break;
            case 't':
                separator += QLatin1Char('\t');
                break;
            case 'r':
                separator += QLatin1Char('\r');
                break;
            case 'n':
                separator += QLatin1Char('\n');
                break;
            default:
                // Any other backslash is the character itself.
                separator += c;
                // Skips the extra step below, so the next character is read in its own right: \x
                // stays a backslash and an x. Shown again, it appears with the backslash doubled.
                continue;
        }
        // Passes over the second character of the pair, which would otherwise be added as plain
        // text.
        ++i;
    }
    return separator;
}
