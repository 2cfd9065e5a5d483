/*
 * Runs a modal dialog over a private copy of a popup's item list and hands the list back when the
 * user confirms. RunModal copies the items into iItems and blocks in the window, whose controls
 * reach HandleMessage through the handler link made in Start, so Start has to run first.
 * SelectionChanged copies the selected item into the text field and kind menu; MsgAdd and
 * MsgUpdate build an item from them. iCurrent is the selected index or -1, and commands that
 * change the number or order of items end in Reload, which brings list box, index and controls
 * back in step.
 */
#include "editor/QVPopupEditor.h"

#include <algorithm>

#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEntryControl.h"
#include "editor/QVPopup.h"
#include "editor/QVPopupFile.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbCursor.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(QVPopupEditor, NimbModule)

namespace {

// Set just around the modal loop in RunModal; FreeMembers clears it too, so that GetRunning does
// not hand out an editor whose members are gone.
QVPopupEditor* gRunning = nullptr;

// Null without an asset manager, for an empty key or when the lookup finds no column, so callers
// have to test the result.
const QVAssetInfoProvider* ColumnByKey(const NimbString& key) {
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    return assets && !key.empty() ? assets->FindInfoColumnByKey(key) : nullptr;
}

const QVAssetInfoProvider* ColumnByLabel(const NimbWString& label) {
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    return assets ? assets->FindInfoColumnByLabel(label) : nullptr;
}

bool IsEditItem(const QVPopupItem& item) { return item.GetKind() == QVPopupItem::kKindEdit; }

}  // namespace

QVPopupEditor::QVPopupEditor() = default;
QVPopupEditor::~QVPopupEditor() { FreeMembersOnce(); }

QVPopupEditor* QVPopupEditor::GetRunning() { return gRunning; }

// A failed read skips the ones after it, so err keeps the first failure. The references are
// optional, which is why the other methods test each control for null before using it.
NimbErr QVPopupEditor::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iListBox", iListBox);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iPopup", iPopup);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iTextField", iTextField);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iWindow", iWindow);
    return err;
}

NimbErr QVPopupEditor::Start() {
    const NimbErr err = NimbModule::Start();
    // A window named in the resource wins; the search covers resources that leave it out. RunModal
    // refuses to start while iWindow is null.
    if (!iWindow) iWindow = FindObject<NimbWindow>();
    // The window's controls send their commands up to the editor.
    if (iWindow) iWindow->SetNextHandler(this);
    // The menu has to be filled before ShowChosenKind, which takes the button's title from one of
    // its entries.
    if (iPopup) iPopup->BuildKindMenu(false);
    ShowChosenKind();
    return err;
}

void QVPopupEditor::ShowChosenKind() {
    // The kind button names the kind the next Add or Update uses; an arrow
    // alone would leave the user to open the menu to find out.
    if (iPopup) iPopup->SetTitle(iPopup->GetEntryText(iPopup->GetValue()));
}

// The pointers to the controls are dropped here, not deleted.
void QVPopupEditor::FreeMembers() {
    if (gRunning == this) gRunning = nullptr;
    iItems.clear();
    iListBox = nullptr;
    iPopup = nullptr;
    iTextField = nullptr;
    iWindow = nullptr;
    NimbModule::FreeMembers();
}

// True is returned only after SetItems has been called. Cancel, a refused overwrite and a popup
// without a definition all return false and pass no edited list on.
bool QVPopupEditor::RunModal(QVPopup* popup) {
    QVEntryControl* definition = popup ? popup->GetDefinition() : nullptr;
    if (!definition || !iWindow) return false;
    iItems = popup->CopyItems();
    // "Edit..." and the separator before it stay at the end, out of the edit.
    QVPopupItemList heldBack;
    // With five items ending in a separator and "Edit...", three are edited and two held back. The
    // size test keeps end() - 2 inside the list.
    if (iItems.size() >= 2 && IsEditItem(iItems.back())) {
        heldBack.assign(iItems.end() - 2, iItems.end());
        iItems.erase(iItems.end() - 2, iItems.end());
    }
    // The file's identity is taken before the dialog opens, so that the comparison after OK covers
    // the whole time the user was editing.
    QVFileIdentity opened;
    (void)QVFileIdentity::FromPath(definition->GetPopupFilePath(), opened);
    // Starts with nothing selected: the text field is emptied and the kind menu goes to its first
    // entry.
    Reload(-1);

    gRunning = this;
    // Blocks until the dialog closes. The handlers below run inside this call and work on iItems.
    const int32_t result = iWindow->RunModal();
    gRunning = nullptr;
    if (result != NimbWindow::kResultOK) {
        iItems.clear();
        return false;
    }
    // Asked only after OK, since a cancelled dialog replaces nothing.
    if (definition->PopupFileChangedSince(opened)) {
        const int32_t answer = NimbAlert::Ask(
            NimbLocalizer::Localize(
                "$$$/PopupEditorModule/alert/Changed=The popup list was changed on another "
                "workstation while you edited it. Replace it with your list?"),
            {}, NimbAlert::kButtonsYesNo);
        if (answer != NimbAlert::kAnswerYes) {
            // The other workstation's list stays; this one shows it too.
            popup->ReloadItems();
            iItems.clear();
            return false;
        }
    }
    iItems.insert(iItems.end(), heldBack.begin(), heldBack.end());
    popup->SetItems(std::move(iItems));
    // A moved-from list is valid but has unspecified contents, so it is cleared to leave the
    // editor empty for the next run.
    iItems.clear();
    return true;
}

// Calls the handler directly instead of sending the message through the window, so the caller gets
// the command's own answer.
bool QVPopupEditor::Command(uint32_t code) {
    NimbMessage message(code, this, this);
    return HandleMessage(message);
}

// Commands arrive here in two forms: as an enable query, which asks whether the control should be
// active and must change nothing, and as the command itself. The Msg methods therefore answer the
// query before they touch the list.
bool QVPopupEditor::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        // The list box holds no items of its own; it asks the editor for the row count and then
        // for the cells of a row.
        case NimbListBox::kMsgCountItems:
            if (iListBox) iListBox->SetRowCount(int32_t(iItems.size()));
            return true;
        case NimbListBox::kMsgFillItem:
            FillListRow(message);
            return true;
        case NimbListBox::kCmdSelect:
            return message.IsEnableQuery() || SelectionChanged();
        case kCmdMoveUp:
            return MsgMove(message, -1);
        case kCmdMoveDown:
            return MsgMove(message, 1);
        case kCmdAdd:
            return MsgAdd(message);
        case kCmdExport:
            return MsgExport(message);
        case kCmdImport:
            return MsgImport(message);
        case kCmdKindChosen:
            return MsgKindChosen(message);
        case kCmdRemoveAll:
            return MsgRemoveAll(message);
        case kCmdDelete:
            return MsgDelete(message);
        case kCmdSort:
            return MsgSort(message);
        case kCmdUpdate:
            return MsgUpdate(message);
        // Typing alone changes no item: the field is read when Add or Update runs.
        case kCmdText:
            return false;
        case NimbWindow::kCmdOK:
            return iWindow && iWindow->HandleMessage(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

// ---- the list ----

void QVPopupEditor::FillListRow(NimbMessage& message) {
    const int32_t* row = message.GetPayload<int32_t>();
    // The row number comes from the message, so it is checked against the list before it is used
    // as an index.
    if (!iListBox || !row || *row < 0 || size_t(*row) >= iItems.size()) return;
    const QVPopupItem& item = iItems[size_t(*row)];
    NimbWString text;
    bool systemCall = false;
    switch (item.GetKind()) {
        case QVPopupItem::kKindText:
            text = item.GetText();
            break;
        case QVPopupItem::kKindSeparator:
        case QVPopupItem::kKindEdit:
            text = QVPopup::KindName(item.GetKind());
            break;
        case QVPopupItem::kKindToday:
        case QVPopupItem::kKindTodayShort:
            text = QVPopup::KindName(item.GetKind());
            systemCall = true;
            break;
        case QVPopupItem::kKindAssetInfo:
            // The item stores the column's key, and the label is looked up for display. A label
            // "Width" with the item text "cm" shows as "Width cm"; a key without a column leaves
            // the cell empty.
            if (const QVAssetInfoProvider* column = ColumnByKey(item.GetKey())) {
                text = column->GetFullLabel();
                if (column->TakesText()) text += QLatin1Char(' ') + item.GetText();
            }
            systemCall = true;
            break;
        default:
            break;
    }
    // Only the displayed text is cut; the item keeps its full length.
    iListBox->SetCellText(*row, 0, text.left(kMaxRowText));
    // The second cell marks today, today short and asset-information items with an X.
    iListBox->SetCellText(*row, 1, systemCall ? QStringLiteral("X") : QStringLiteral(" "));
}

void QVPopupEditor::Reload(int32_t select) {
    // The index is checked against the list as it is now. After the last remaining item is
    // deleted, Reload(0) finds 0 < 0 false and selects nothing.
    iCurrent = select >= 0 && size_t(select) < iItems.size() ? select : -1;
    if (iListBox) {
        iListBox->Reload();
        iListBox->SetValue(iCurrent);
    }
    (void)SelectionChanged();
}

// Carries the selection from the list box to the text field and kind menu. It returns true in
// every case because it also serves as the answer to the list's select command.
bool QVPopupEditor::SelectionChanged() {
    // The list box has the last word on the selection; without one, the index set by Reload
    // stands.
    if (iListBox) iCurrent = iListBox->GetSelectedRow();
    if (iCurrent < 0 || size_t(iCurrent) >= iItems.size()) {
        iCurrent = -1;
        if (iTextField) iTextField->SetText({});
        if (iPopup) iPopup->SetValue(0);
    } else {
        const QVPopupItem& item = iItems[size_t(iCurrent)];
        NimbWString text;
        const QVAssetInfoProvider* column = nullptr;
        switch (item.GetKind()) {
            case QVPopupItem::kKindText:
                text = item.GetText();
                break;
            case QVPopupItem::kKindAssetInfo:
                column = ColumnByKey(item.GetKey());
                // A column without user text shows its label, in a field that is disabled further
                // down.
                if (column) text = column->TakesText() ? item.GetText() : column->GetFullLabel();
                break;
            default:
                text = QVPopup::KindName(item.GetKind());
                break;
        }
        if (iTextField) iTextField->SetText(text);
        if (iPopup) {
            // The first kind-menu entry of the item's kind (and column).
            for (int32_t i = 0; i < iPopup->CountEntries(); ++i) {
                int32_t kind = -1;
                NimbString key;
                QVPopup::KindFromMenuText(iPopup->GetEntryText(i), kind, key);
                // Asset-information entries share one kind, so the key has to match as well;
                // otherwise the first column in the menu would be picked for each of them.
                if (kind == item.GetKind() &&
                    (kind != QVPopupItem::kKindAssetInfo || key == item.GetKey())) {
                    iPopup->SetValue(i);
                    break;
                }
            }
        }
    }
    // Has to follow the change of the kind menu, because IsTextEditable reads the menu's chosen
    // entry and not the item.
    if (iTextField) iTextField->SetEnabled(IsTextEditable());
    ShowChosenKind();
    return true;
}

// ---- kinds ----

bool QVPopupEditor::KindTakesText(int32_t kind, const NimbWString& menuText) {
    // Custom text needs no lookup. Any other kind is decided by the menu text alone: it takes text
    // when it is the label of a column that does.
    if (kind == QVPopupItem::kKindText) return true;
    const QVAssetInfoProvider* column = ColumnByLabel(menuText);
    return column && column->TakesText();
}

// The kind stays -1 when the chosen entry names none or there is no kind menu. Callers pass an
// empty key, as KindFromMenuText may leave it untouched.
int32_t QVPopupEditor::ChosenKind(NimbString& outKey, NimbWString& outText) const {
    int32_t kind = -1;
    outText = iPopup ? iPopup->GetEntryText(iPopup->GetValue()) : NimbWString();
    QVPopup::KindFromMenuText(outText, kind, outKey);
    return kind;
}

bool QVPopupEditor::IsTextEditable() const {
    NimbString key;
    NimbWString menuText;
    const int32_t kind = ChosenKind(key, menuText);
    return KindTakesText(kind, menuText);
}

bool QVPopupEditor::MsgKindChosen(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbString key;
    NimbWString menuText;
    const int32_t kind = ChosenKind(key, menuText);
    ShowChosenKind();
    NimbWString text;
    if (kind == QVPopupItem::kKindAssetInfo)
        text = KindTakesText(kind, menuText) ? NimbWString() : menuText;
    else if (kind != QVPopupItem::kKindText)
        text = QVPopup::KindName(kind);
    if (iTextField) {
        // The field is set before the update is sent, because MsgUpdate reads the text from it.
        // With no item selected, choosing custom text adds nothing: the field is empty and MsgAdd
        // refuses an empty custom text.
        iTextField->SetText(text);
        iTextField->SetEnabled(IsTextEditable());
    }
    // The selected item takes the new kind at once (a new one when none is).
    return Command(kCmdUpdate);
}

// ---- editing ----

bool QVPopupEditor::MsgAdd(NimbMessage& message) {
    NimbString key;
    NimbWString menuText;
    const int32_t kind = ChosenKind(key, menuText);
    const bool takesText = KindTakesText(kind, menuText);
    const NimbWString text =
        takesText && iTextField ? QVPopupFile::CleanText(iTextField->GetText()) : NimbWString();
    // The button is stricter than the command: it also wants text for a column that takes some.
    // The command lets such a column through empty, because MsgKindChosen clears the field before
    // it asks for the update.
    if (message.IsEnableQuery()) return kind >= 0 && (!takesText || !text.isEmpty());
    if (kind < 0 || (kind == QVPopupItem::kKindText && text.isEmpty())) return false;
    iItems.emplace_back(kind, text, key);
    // Selects the new item, which is the last: with four items that is row 3.
    Reload(int32_t(iItems.size()) - 1);
    return true;
}

bool QVPopupEditor::MsgUpdate(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent >= 0;
    if (iCurrent < 0) {
        // A successful Add selects its new item through Reload. The second test covers a list box
        // that reports no selection afterwards, which would make the index below invalid.
        if (!Command(kCmdAdd) || iCurrent < 0) return false;
    }
    NimbString key;
    NimbWString menuText;
    const int32_t kind = ChosenKind(key, menuText);
    if (kind < 0) return false;
    const NimbWString text = KindTakesText(kind, menuText) && iTextField
                                 ? QVPopupFile::CleanText(iTextField->GetText())
                                 : NimbWString();
    iItems[size_t(iCurrent)] = QVPopupItem(kind, text, key);
    // Only this row is redrawn. A full Reload would run SelectionChanged, which writes the text
    // field again while the user may be working in it.
    if (iListBox) {
        NimbMessage fill(NimbListBox::kMsgFillItem, iListBox, this);
        fill.SetPayload<int32_t>(iCurrent);
        FillListRow(fill);
    }
    return true;
}

bool QVPopupEditor::MsgDelete(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent >= 0;
    if (iCurrent < 0 || size_t(iCurrent) >= iItems.size()) return false;
    iItems.erase(iItems.begin() + iCurrent);
    // Selects the item before the deleted one, or the new first item when row 0 was deleted.
    Reload(std::max(iCurrent - 1, 0));
    return true;
}

bool QVPopupEditor::MsgRemoveAll(NimbMessage& message) {
    if (message.IsEnableQuery()) return !iItems.empty();
    iItems.clear();
    Reload(-1);
    return true;
}

bool QVPopupEditor::MsgMove(NimbMessage& message, int32_t step) {
    const int32_t target = iCurrent + step;
    // iCurrent needs its own test: with nothing selected, -1 + 1 gives target 0, which looks like
    // a valid row.
    const bool possible = iCurrent >= 0 && target >= 0 && size_t(target) < iItems.size();
    if (message.IsEnableQuery() || !possible) return possible;
    std::swap(iItems[size_t(iCurrent)], iItems[size_t(target)]);
    // The selection follows the moved item, so that repeated clicks keep moving the same one.
    Reload(target);
    return true;
}

bool QVPopupEditor::MsgSort(NimbMessage& message) {
    if (message.IsEnableQuery()) return iItems.size() > 1;
    // Plain character codes of the upper-cased display texts; equal texts
    // keep their order.
    std::stable_sort(iItems.begin(), iItems.end(), [](const QVPopupItem& a, const QVPopupItem& b) {
        return QVPopup::ItemText(a).toUpper() < QVPopup::ItemText(b).toUpper();
    });
    // The old index would now point at some other item, so the selection is dropped.
    Reload(-1);
    return true;
}

// ---- files ----

NimbErr QVPopupEditor::ImportFrom(const NimbWString& path) {
    QVPopupItemList read;
    const NimbErr err = QVPopupFile::Load(path, read);
    if (err != kNoErr) return err;
    // The inner minimum keeps the unsigned subtraction from wrapping: a list at or over the limit
    // leaves room for 0 items.
    const size_t room = QVPopupFile::kMaxItems - std::min(iItems.size(), QVPopupFile::kMaxItems);
    // Items beyond the limit are cut from the end of the file's list; those already in the dialog
    // stay.
    if (read.size() > room) read.resize(room);
    iItems.insert(iItems.end(), read.begin(), read.end());
    Reload(iCurrent);
    return kNoErr;
}

// Writes the list as it is being edited, so a held-back "Edit..." and its separator are not in the
// exported file.
NimbErr QVPopupEditor::ExportTo(const NimbWString& path) const {
    return QVPopupFile::Save(path, iItems);
}

bool QVPopupEditor::MsgImport(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    const NimbPtr<NimbFile> file = NimbFileDialog::ChooseOpenFile(
        NimbLocalizer::Localize("$$$/Import Popup from:=Import Popup from:"));
    // A cancelled file dialog counts as handled, so the command goes no further.
    if (!file) return true;
    NimbCursor::WatchGuard wait;
    // A file that cannot be read changes nothing; there is nothing to tell.
    (void)ImportFrom(file->GetPath());
    return true;
}

bool QVPopupEditor::MsgExport(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    const NimbPtr<NimbFile> file = NimbFileDialog::ChooseSaveFile(
        NimbLocalizer::Localize("$$$/Save as:=Save as:"),
        NimbLocalizer::Localize("$$$/Popupitems.txt=Popupitems.txt"));
    if (!file) return true;
    NimbCursor::WatchGuard wait;
    if (ExportTo(file->GetPath()) != kNoErr)
        NimbAlert::Stop(NimbLocalizer::Localize(
            "$$$/PopupEditorModule/alert/ExportFailed=The popup items could not be saved."));
    return true;
}
