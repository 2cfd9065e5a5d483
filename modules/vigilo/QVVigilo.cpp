/*
 * Drives the watch on the folders from one window and one single-shot timer. Start loads the
 * stored items, fills the list and arms the timer; CheckDueItems then checks the items that are
 * due, renews the system watch and arms the timer again. What an item finds comes back through
 * HandleMessage as an alert, which MsgItemAlert turns into a row, a beep, a notice or a run of the
 * tasks. The window's commands work on iCurrent, which SelectCurrent derives from the selected
 * row, and UiToItem and ItemToUi carry the settings between the two. Code that changes an item's
 * schedule calls ArmTimer afterwards.
 */
#include "modules/vigilo/QVVigilo.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVPathWatcher.h"
#include "modules/vigilo/QVVigiloItem.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/QVSplitView50.h"
#include "plugin/QVPluginHost.h"
#include "plugin/QVPluginModule.h"

NIMB_DEFINE_CLASS(QVVigilo, NimbModule)

namespace {

// The stored list: a signature, the form's version, the number of folders,
// then each folder's record.
constexpr char kSignature[8] = {'Q', 'V', 'V', 'i', 'g', 'i', 'l', 'o'};
// ItemsFromBytes refuses any other number, so raising this drops the folders users have stored,
// unless the reader learns the older form as well.
constexpr uint32_t kListVersion = 1;

// Columns of the list.
constexpr int32_t kColumnStatus = 0;
// FillRow and RedrawItem both write these columns, so a new column has to be added to each of
// them.
constexpr int32_t kColumnFiles = 1;
constexpr int32_t kColumnPath = 2;

// A change report brings the folder's check this close (milliseconds): a
// copy that has just begun is looked at once it had a moment.
constexpr int64_t kReportDelay = 1000;

NimbWString FolderChangedText(const NimbWString& name) {
    return NimbLocalizer::Localize("$$$/Folder=Folder") + QStringLiteral(" \"") + name +
           QStringLiteral("\" ") + NimbLocalizer::Localize("$$$/has changed.=has changed.");
}

// The text with "%s" in it gets the quoted name at that place: "%s is gone" and Scans give "Scans"
// in quotes, then "is gone". Only the first "%s" is replaced, by position, so a folder whose own
// name contains "%s" is not substituted again.
NimbWString FolderMissingText(const NimbWString& name) {
    NimbWString text =
        NimbLocalizer::Localize("$$$/Vigilo_CouldNotFindFolder=Could not find folder");
    const NimbWString quoted = QStringLiteral("\"") + name + QStringLiteral("\"");
    // A translation may place the name; without a place it follows the text.
    if (text.contains(QLatin1String("%s")))
        return text.replace(text.indexOf(QLatin1String("%s")), 2, quoted);
    return text + QLatin1Char(' ') + quoted;
}

}  // namespace

QVVigilo::QVVigilo() = default;

// Has to be called from this destructor: once the base's destructor runs, a virtual call no longer
// reaches this class's FreeMembers.
QVVigilo::~QVVigilo() { FreeMembersOnce(); }

NimbErr QVVigilo::AddResources() {
    return QVPluginModule::AddResources(QStringLiteral(":/vigilo"),
                                        QStringLiteral("Vigilo.zstrings"));
}

NimbWString QVVigilo::StateText(int32_t state) {
    switch (state) {
        case QVVigiloItem::kStateChanged:
            return NimbLocalizer::Localize("$$$/VigiloModule/state/Changed=Changed");
        case QVVigiloItem::kStateMissing:
            return NimbLocalizer::Localize("$$$/VigiloModule/state/Missing=Missing");
        // Every state other than changed and missing reads as watching, so a new item state needs
        // its own case here to be seen in the list.
        default:
            return NimbLocalizer::Localize("$$$/VigiloModule/state/Watching=Watching");
    }
}

// ---------------------------------------------------------------- life cycle

NimbErr QVVigilo::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iListBox", iListBox);
    (void)stream.ReadReferenceAs("iWarnIfAddedButton", iWarnIfAddedButton);
    (void)stream.ReadReferenceAs("iWarnIfRemovedButton", iWarnIfRemovedButton);
    (void)stream.ReadReferenceAs("iWarnIfChangedButton", iWarnIfChangedButton);
    (void)stream.ReadReferenceAs("iWarnByBlinkingButton", iWarnByBlinkingButton);
    (void)stream.ReadReferenceAs("iWarnbySysBeepButton", iWarnbySysBeepButton);
    (void)stream.ReadReferenceAs("iWarnByAlertButton", iWarnByAlertButton);
    (void)stream.ReadReferenceAs("iiFolderStaticText", iiFolderStaticText);
    (void)stream.ReadReferenceAs("iIntervalTextField", iIntervalTextField);
    (void)stream.ReadReferenceAs("iVigiloWin", iVigiloWin);
    (void)stream.ReadReferenceAs("iFoldviewButton", iFoldviewButton);
    (void)stream.ReadReferenceAs("iSplitView", iSplitView);
    (void)stream.ReadReferenceAs("iApplyActions", iApplyActions);
    (void)stream.ReadReferenceAs("iTasksWindow", iTasksWindow);
    (void)stream.ReadReferenceAs("iPathTextField", iPathTextField);
    (void)stream.ReadReferenceAs("iInsertTextField", iInsertTextField);
    (void)stream.ReadReferenceAs("iNoticeText", iNoticeText);
    // The results of the single reads are dropped because the stream is asked once for its error
    // here. Of the references read, the fold button and the split view are the two that may stay
    // null; code using iSplitView therefore tests it first.
    if (stream.GetError() != kNoErr) return stream.GetError();
    // Every command works with these.
    if (!iListBox || !iWarnIfAddedButton || !iWarnIfRemovedButton || !iWarnIfChangedButton ||
        !iWarnByBlinkingButton || !iWarnbySysBeepButton || !iWarnByAlertButton ||
        !iiFolderStaticText || !iIntervalTextField || !iVigiloWin || !iApplyActions ||
        !iTasksWindow || !iPathTextField || !iInsertTextField || !iNoticeText)
        return kErrCorrupt;
    return kNoErr;
}

// The order matters: the timer has to exist before ArmTimer can do anything, and the items have to
// be read before the list is built from them. A failed read is no error here; the module then
// starts with an empty list.
NimbErr QVVigilo::Start() {
    NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    iTimer = std::make_unique<QTimer>();
    iTimer->setSingleShot(true);
    QObject::connect(iTimer.get(), &QTimer::timeout, [this] { CheckDueItems(); });
    AddToWindowMenu();
    // The button is looked up by its command. Without one iTasksOkButton stays null, and
    // HandleMessage passes every kCmdOK on to the base.
    iTasksOkButton = dynamic_cast<NimbButton*>(iTasksWindow->FindSubview(NimbWindow::kCmdOK));
    if (iTasksOkButton) iTasksOkButton->SetCommandTarget(this);
    {
        // Until a folder is chosen the window shows a new folder's settings.
        QVVigiloItem defaults;
        (void)defaults.Init();
        // iCurrent is still null, so this fills in the controls but leaves the path empty. MsgAdd
        // takes its settings from these controls, which gives the first folder added the defaults.
        ItemToUi(&defaults);
    }
    (void)ReadItems();
    ReadSplitPrefs();
    // Selects the last folder. An empty list gives -1, which RebuildList treats as no selection.
    RebuildList(CountItems() - 1);
    if (QVPluginHost* host = QVPluginHost::Get()) host->KeepVigiloModule(this);
    ArmTimer();
    return kNoErr;
}

// Takes the sources of callbacks away first: the timer's and the watcher's both hold this and walk
// iItems, so they must be gone before the items are disposed of. The base comes last, since the
// steps before it still use the module.
void QVVigilo::FreeMembers() {
    iTimer.reset();
    QVPathWatcher::Unwatch(this);
    RemoveFromWindowMenu();
    // Points into iItems and owns nothing, so it is cleared before its item goes.
    iCurrent = nullptr;
    for (QVVigiloItem* item : iItems) item->Dispose();
    iItems.clear();
    iWorkflowMenu.reset();
    NimbModule::FreeMembers();
}

void QVVigilo::AddToWindowMenu() {
    NimbMenu::AddWindowEntry(NimbLocalizer::Localize("$$$/VigiloModule/menu/Vigilo=Vigilo"),
                             kCmdShowWindow, this, iMenuItem, iMenuSeparator);
}

void QVVigilo::RemoveFromWindowMenu() { NimbMenu::RemoveWindowEntry(iMenuItem, iMenuSeparator); }

// ---------------------------------------------------------------- stored settings

QByteArray QVVigilo::EncodeItems(const std::vector<QVVigiloItem*>& items) {
    // The buffer starts as the signature: appending those eight bytes to an
    // empty vector made g++ 12 warn of a write past an allocation it could
    // not size (a false report of its range insert), in the release build.
    std::vector<uint8_t> bytes(std::begin(kSignature), std::end(kSignature));
    QVByteWriter out(bytes);
    // Written in the order ItemsFromBytes reads it, with the same flag for the number format. An
    // empty list is 16 bytes: eight of signature, four of version and four of count.
    out.PutU32(kListVersion, false);
    out.PutU32(uint32_t(items.size()), false);
    for (const QVVigiloItem* item : items) item->Write(out);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Works in two phases: it parses into a local list that owns its items, then swaps that list in.
// Any return before the swap frees what was read and leaves iItems and the selection untouched.
// The list box is not refreshed here, so a caller with the window in use has to rebuild it.
bool QVVigilo::ItemsFromBytes(const QByteArray& bytes) {
    QVByteReader in(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    uint32_t version = 0, count = 0;
    // The count is checked against kMaxItems before the loop, so a damaged number such as
    // 4000000000 is refused before any item is made for it.
    if (!in.Matches(kSignature, sizeof kSignature) || !in.Skip(sizeof kSignature) ||
        !in.ReadU32(version, false) || version != kListVersion || !in.ReadU32(count, false) ||
        count > uint32_t(kMaxItems))
        return false;
    // Everything is read before anything changes.
    std::vector<NimbPtr<QVVigiloItem>> read;
    for (uint32_t i = 0; i < count; ++i) {
        auto item = MakeNimb<QVVigiloItem>();
        if (item->Init() != kNoErr || !item->Read(in)) return false;
        // Each item needs its module set here, because the record read back cannot carry a
        // pointer.
        item->SetModule(this);
        read.push_back(std::move(item));
    }
    // Bytes left over after the last record mean that the count and the data disagree, and the
    // whole list is refused.
    if (!in.AtEnd()) return false;
    // From here on nothing can be refused. The selection is dropped first because it points to an
    // item about to be disposed of.
    iCurrent = nullptr;
    iSelectedRow = -1;
    for (QVVigiloItem* item : iItems) item->Dispose();
    iItems.clear();
    // Ownership passes from the smart pointers to iItems, whose items are freed by Dispose in
    // MsgRemove, FreeMembers and the swap above.
    for (NimbPtr<QVVigiloItem>& item : read) iItems.push_back(item.release());
    return true;
}

bool QVVigilo::ReadItems() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs) return false;
    const QByteArray stored = prefs->GetBytes(kPrefItems);
    // Nothing stored, as on a first start, ends here without an attempt to parse.
    return !stored.isEmpty() && ItemsFromBytes(stored);
}

bool QVVigilo::WriteItems() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs) return false;
    prefs->SetBytes(kPrefItems, ItemsToBytes());
    return true;
}

void QVVigilo::ReadSplitPrefs() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs || !iSplitView) return;
    // The view's present percentage is the fallback, so without a stored value the split from the
    // resource stays.
    iSplitView->SetPercent(prefs->GetFloat(kPrefSplitPercent, iSplitView->GetPercent()));
    if (NimbView* second = iSplitView->GetSecond())
        second->SetVisible(prefs->GetBool(kPrefSplitVisible, true));
    // The size is unchanged; laying out again is what brings the new percentage and visibility to
    // the two panes.
    iSplitView->LayOut(iSplitView->GetSize());
}

void QVVigilo::WriteSplitPrefs() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs || !iSplitView) return;
    prefs->SetFloat(kPrefSplitPercent, iSplitView->GetPercent());
    NimbView* second = iSplitView->GetSecond();
    // Without a second pane this stores visible, the same value ReadSplitPrefs falls back to.
    prefs->SetBool(kPrefSplitVisible, !second || second->IsVisible());
}

// ---------------------------------------------------------------- commands

bool QVVigilo::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case NimbListBox::kMsgCountItems:
            // The row count is set for this module's own list only; a count request from another
            // sender is answered as handled without touching it.
            if (message.GetSender() == iListBox) iListBox->SetRowCount(CountItems());
            return true;
        case NimbListBox::kMsgFillItem:
            FillRow(message);
            return true;
        case NimbListBox::kCmdSelect:
            SelectCurrent();
            ItemToUi(iCurrent);
            return true;
        case NimbListBox::kCmdDoubleClick:
            // The query that asks whether the command is available must stop here, or merely
            // asking would open the gallery and reset the folder.
            if (message.IsEnableQuery()) return true;
            SelectCurrent();
            ItemToUi(iCurrent);
            OpenInGallery();
            return true;
        case QVThesaurusCodes::kMsgSaveSettings:  // the program quits
            (void)WriteItems();
            WriteSplitPrefs();
            return true;
        case kCmdShowWindow:
            if (!message.IsEnableQuery()) {
                iVigiloWin->Show();
                iVigiloWin->BringToFront();
            }
            return true;
        case QVGalleryCodes::kCmdFavorites:  // the fold button: the tasks pane
            return MsgToggleTasksPane(message);
        case QVVigiloItem::kMsgAlert:
            return MsgItemAlert(message);
        case QVVigiloItem::kMsgUpdated:
            RedrawItem(dynamic_cast<QVVigiloItem*>(message.GetSender()));
            return true;
        case kCmdAdd:
            return MsgAdd(message);
        case kCmdDefineActions:
            return MsgDefineActions(message);
        case NimbWindow::kCmdOK:
            // Several windows can send the OK command. Only the tasks window's button is taken
            // here, since MsgConfirmTasks ends that window's modal run.
            if (iTasksOkButton && message.GetSender() == iTasksOkButton)
                return MsgConfirmTasks(message);
            return NimbModule::HandleMessage(message);
        case kCmdRemove:
            return MsgRemove(message);
        case kCmdReset:
            return MsgReset(message);
        case kCmdUpdate:
            return MsgUpdate(message);
        case QVEditorCodes::kMsgInsertClipboardMenu:
            return MsgDescriptionFlyout(message);
        case kCmdWorkflowFlyout:
            return MsgWorkflowFlyout(message);
        case QVGalleryCodes::kCmdChooseFolder:
            return MsgChooseFolder(message);
        case kCmdWorkflowChosen:
            return MsgWorkflowChosen(message);
        case QVClipboardCodes::kMsgClip:
            return MsgDescriptionChosen(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

// An index out of range gives null, so the list's -1 for no selection becomes a null iCurrent
// without a test at the caller.
QVVigiloItem* QVVigilo::GetItem(int32_t index) const {
    return index >= 0 && index < CountItems() ? iItems[size_t(index)] : nullptr;
}

// Compares addresses and never looks into the item, so it can be asked about a pointer whose item
// may already be disposed of. Callers use it that way after modal windows, tasks and checks, where
// -1 means the folder was removed meanwhile.
int32_t QVVigilo::IndexOf(const QVVigiloItem* item) const {
    auto found = std::find(iItems.begin(), iItems.end(), item);
    return found == iItems.end() ? -1 : int32_t(found - iItems.begin());
}

void QVVigilo::FillRow(NimbMessage& message) {
    const int32_t* row = message.GetPayload<int32_t>();
    QVVigiloItem* item = row ? GetItem(*row) : nullptr;
    if (!item || message.GetSender() != iListBox) return;
    iListBox->SetCellText(*row, kColumnStatus, StateText(item->GetState()));
    iListBox->SetCellText(*row, kColumnFiles, QString::number(item->GetCount()));
    iListBox->SetCellText(*row, kColumnPath, item->GetFolderName());
}

void QVVigilo::RedrawItem(QVVigiloItem* item) {
    const int32_t row = IndexOf(item);
    // The list box can hold fewer rows than iItems until it is reloaded; such an item gets its
    // texts when its row is filled.
    if (row < 0 || row >= iListBox->GetRowCount()) return;
    iListBox->SetCellText(row, kColumnStatus, StateText(item->GetState()));
    iListBox->SetCellText(row, kColumnFiles, QString::number(item->GetCount()));
    iListBox->SetCellText(row, kColumnPath, item->GetFolderName());
}

void QVVigilo::RebuildList(int32_t selectRow) {
    iListBox->Reload();
    // With a valid row, taking over the selection is left to the kCmdSelect handling. Without one,
    // as after the last folder is removed, iCurrent and the path line have to be brought up to
    // date directly below.
    if (selectRow >= 0 && selectRow < CountItems())
        iListBox->ChooseRow(selectRow);
    else {
        SelectCurrent();
        ItemToUi(iCurrent);
    }
}

QVVigiloItem* QVVigilo::SelectCurrent() {
    iSelectedRow = iListBox->GetSelectedRow();
    iCurrent = GetItem(iSelectedRow);
    return iCurrent;
}

void QVVigilo::OpenInGallery() {
    if (!iCurrent) return;
    const NimbWString path = iCurrent->GetFolderPath();
    QVPluginHost* host = QVPluginHost::Get();
    if (!path.isEmpty() && host) host->OpenFolderGallery(NimbFile(path));
    // Opening the folder counts as having seen the change, so it is reset here just as MsgReset
    // does.
    iCurrent->Reset();
    RedrawItem(iCurrent);
    ArmTimer();
}

void QVVigilo::ShowFolderPath() {
    iiFolderStaticText->SetText(iCurrent ? iCurrent->GetFolderPath() : NimbWString());
}

// Copies every control into the item, whichever one the user touched. MsgAdd, MsgUpdate and
// MsgChooseFolder share it, so a new setting needs a line here and one in ItemToUi.
void QVVigilo::UiToItem(QVVigiloItem& item) {
    item.SetWarnIfAdded(iWarnIfAddedButton->IsChecked());
    item.SetWarnIfRemoved(iWarnIfRemovedButton->IsChecked());
    item.SetWarnIfChanged(iWarnIfChangedButton->IsChecked());
    item.SetWarnByBlinking(iWarnByBlinkingButton->IsChecked());
    item.SetWarnBySysBeep(iWarnbySysBeepButton->IsChecked());
    item.SetWarnByAlert(iWarnByAlertButton->IsChecked());
    item.SetApplyActions(iApplyActions->IsChecked());
    bool ok = false;
    const int32_t seconds = iIntervalTextField->GetText().trimmed().toInt(&ok);
    const int32_t before = item.GetInterval();
    // Text that is no number, such as "abc" or an empty field, is passed on as 0 and the item
    // decides what interval that gives. The comparison below therefore uses the item's own
    // interval and not the typed one.
    item.SetInterval(ok ? seconds : 0);
    // A shorter interval counts from now.
    if (item.GetInterval() < before)
        item.ScheduleCheck(QVVigiloItem::Now() + int64_t(item.GetInterval()) * 1000);
}

// With a null item the settings stay as shown and only the path line is renewed. That line follows
// iCurrent, not the item passed in, so callers set iCurrent first.
void QVVigilo::ItemToUi(QVVigiloItem* item) {
    if (item) {
        // Setting the controls can send kCmdUpdate. MsgUpdate does nothing while this flag is set;
        // otherwise the first control set would write the others, still showing the previous
        // folder, into the current item.
        iFilling = true;
        iWarnIfAddedButton->SetChecked(item->GetWarnIfAdded());
        iWarnIfRemovedButton->SetChecked(item->GetWarnIfRemoved());
        iWarnIfChangedButton->SetChecked(item->GetWarnIfChanged());
        iWarnByBlinkingButton->SetChecked(item->GetWarnByBlinking());
        iWarnbySysBeepButton->SetChecked(item->GetWarnBySysBeep());
        iWarnByAlertButton->SetChecked(item->GetWarnByAlert());
        iIntervalTextField->SetText(QString::number(item->GetInterval()));
        iApplyActions->SetChecked(item->GetApplyActions());
        iFilling = false;
    }
    ShowFolderPath();
}

bool QVVigilo::MsgAdd(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbPtr<NimbFile> folder = NimbFileDialog::ChooseFolder(
        NimbLocalizer::Localize("$$$/VigiloModule/control/Add...=Add..."));
    // Null means the dialog gave no folder, and nothing has been changed yet.
    if (!folder) return true;
    auto item = MakeNimb<QVVigiloItem>();
    item->InitWith(folder->GetPath(), this);
    // The settings shown (those of the folder selected before), without its tasks.
    UiToItem(*item);
    // Has to follow UiToItem, which has just copied the tasks' check box into the new item.
    item->SetApplyActions(false);
    iItems.push_back(item.release());
    RebuildList(CountItems() - 1);
    ArmTimer();
    return true;
}

bool QVVigilo::MsgRemove(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    const int32_t row = IndexOf(iCurrent);
    if (row < 0) return true;
    QVVigiloItem* item = iCurrent;
    // The item leaves iCurrent and iItems before it is disposed of, so a message handled during
    // Dispose cannot find it.
    iCurrent = nullptr;
    iItems.erase(iItems.begin() + row);
    item->Dispose();
    // Selects the row above the removed one: removing row 3 selects 2, removing row 0 selects the
    // new row 0, and an emptied list selects nothing.
    RebuildList(CountItems() == 0 ? -1 : std::max(0, row - 1));
    ArmTimer();
    return true;
}

bool QVVigilo::MsgReset(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    if (!iCurrent) return true;
    iCurrent->Reset();
    RedrawItem(iCurrent);
    ArmTimer();
    return true;
}

bool QVVigilo::MsgUpdate(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    // Setting the window from an item is not the user's change.
    if (iFilling || !iCurrent || iSelectedRow < 0) return true;
    UiToItem(*iCurrent);
    RedrawItem(iCurrent);
    ArmTimer();
    return true;
}

bool QVVigilo::MsgChooseFolder(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    if (!iCurrent) return true;
    NimbPtr<NimbFile> folder = NimbFileDialog::ChooseFolder(
        NimbLocalizer::Localize("$$$/VigiloModule/control/Folder...=Folder..."),
        iCurrent->GetFolderPath());
    if (!folder) return true;
    // The item keeps its place in the list and is given another folder; the settings shown are
    // then written to it again.
    iCurrent->SetFolder(folder->GetPath());
    ShowFolderPath();
    UiToItem(*iCurrent);
    RedrawItem(iCurrent);
    ArmTimer();
    return true;
}

// The flyouts change iTaskDescription and iTaskWorkflowId, not the item, so leaving the window
// without OK discards the choices. The item is held in a local because messages are handled while
// the window runs, and the selection may change or the folder be removed.
bool QVVigilo::MsgDefineActions(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    if (!iCurrent) return true;
    QVVigiloItem* item = iCurrent;
    iTaskDescription = item->GetDescriptionPath();
    iTaskWorkflowId = item->GetWorkflowId();
    ShowTaskTexts();
    if (iTasksWindow->RunModal() != NimbWindow::kResultOK || IndexOf(item) < 0) return true;
    // However the window was ended, tasks that cannot run are not taken.
    if (const NimbWString refusal = TasksRefusal(); !refusal.isEmpty()) {
        NimbAlert::Stop(refusal);
        return true;
    }
    // Has to be worked out before the new path is stored, as the two would be equal afterwards.
    // Another workflow button alone, or taking the description away, does not count as new tasks.
    const bool newTasks =
        !iTaskDescription.isEmpty() && iTaskDescription != item->GetDescriptionPath();
    item->SetDescriptionPath(iTaskDescription);
    item->SetWorkflowId(iTaskWorkflowId);
    // Files already there get new tasks only when the user says so, here.
    if (newTasks && item->GetApplyActions() && item->GetCount() > 0 &&
        NimbAlert::Ask(NimbLocalizer::Localize(
            "$$$/Vigilo_ApplyToPresentFiles=Should the files already in the folder get "
            "these tasks too?")) == NimbAlert::kAnswerYes) {
        item->TreatPresentFilesAsNew();
        ArmTimer();
    }
    return true;
}

NimbWString QVVigilo::TasksRefusal() const {
    // The workflow button acts on the pictures the description went into:
    // without a description it would never run.
    if (iTaskWorkflowId != 0 && iTaskDescription.isEmpty())
        return NimbLocalizer::Localize(
            "$$$/Vigilo_WorkflowNeedsDescription=A workflow button runs on the pictures a "
            "description was inserted into. Choose a description to insert, or no workflow "
            "button.");
    return {};
}

bool QVVigilo::MsgConfirmTasks(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    if (const NimbWString refusal = TasksRefusal(); !refusal.isEmpty()) {
        NimbAlert::Stop(refusal);
        return true;
    }
    // Reached only with tasks that can run. On a refusal the modal run goes on, so the user can
    // correct the choice.
    iTasksWindow->EndModal(NimbWindow::kResultOK);
    return true;
}

void QVVigilo::ShowTaskTexts() {
    const QVPluginHost* host = QVPluginHost::Get();
    NimbWString folder = host ? host->GetDescriptionsFolder() : NimbWString();
    // The closing slash keeps a sibling folder from matching: with "/data/texts" a file in
    // "/data/texts2" would otherwise be taken for one inside and be cut in the middle of its path.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // The description's path inside the descriptions folder; a description
    // elsewhere shows its whole path.
    iInsertTextField->SetText(iTaskDescription.startsWith(folder)
                                  ? iTaskDescription.mid(folder.size())
                                  : iTaskDescription);
    // Stays empty when no button has the stored id, for instance after that button was deleted, so
    // the field then shows no workflow.
    NimbWString name;
    QVWorkflowButton button;
    if (host && host->FindWorkflowButton(iTaskWorkflowId, button)) name = button.label;
    iPathTextField->SetText(name);
}

bool QVVigilo::MsgDescriptionFlyout(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    QVPluginHost* host = QVPluginHost::Get();
    auto* button = dynamic_cast<NimbView*>(message.GetSender());
    // The choice is not known on return; it arrives as kMsgClip and is taken by
    // MsgDescriptionChosen.
    if (host && button) host->ShowDescriptionFlyout(button, this);
    return true;
}

bool QVVigilo::MsgDescriptionChosen(NimbMessage& message) {
    if (message.IsEnableQuery()) return iCurrent != nullptr;
    const QVPluginHost* host = QVPluginHost::Get();
    if (const std::optional<NimbWString> path =
            host ? host->GetChosenDescription(message) : std::nullopt)
        iTaskDescription = *path;
    ShowTaskTexts();
    return true;
}

bool QVVigilo::MsgWorkflowFlyout(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    auto* button = dynamic_cast<NimbView*>(message.GetSender());
    if (!iWorkflowMenu) {
        iWorkflowMenu = MakeNimb<NimbMenu>();
        (void)iWorkflowMenu->InitMenu(
            NimbLocalizer::Localize("$$$/Folder Task Workflow Flyout=Folder Task Workflow Flyout"));
    }
    // The menu object is kept but refilled at each opening, so it shows the buttons defined now.
    iWorkflowMenu->DeleteAllItems();
    const QVPluginHost* host = QVPluginHost::Get();
    // Runs parallel to the menu: ids[i] belongs to entry i. An entry added to the menu in front of
    // or between the buttons would shift this match.
    std::vector<uint32_t> ids;
    for (const QVWorkflowButton& workflow :
         host ? host->GetWorkflowButtons() : std::vector<QVWorkflowButton>()) {
        (void)iWorkflowMenu->AppendItem(workflow.label, kCmdWorkflowChosen, this);
        ids.push_back(workflow.command);
    }
    if (ids.empty()) {
        NimbMenuItem* none = iWorkflowMenu->AppendItem(
            NimbLocalizer::Localize(
                "$$$/Vigilo_NoWorkflowButtonsDefined=No workflow buttons are defined"),
            NimbMessageHandler::kCmdPlaceholder, this);
        none->SetEnabled(false);
    }
    const QPoint where =
        button && button->GetWidget()
            ? button->GetWidget()->mapToGlobal(QPoint(0, button->GetSize().height()))
            : QPoint();
    NimbMenuItem* chosen = iWorkflowMenu->PopUp(where);
    const int32_t index = chosen ? iWorkflowMenu->IndexOf(chosen) : -1;
    // Index -1 means nothing was chosen. The placeholder entry has index 0 while ids is empty, so
    // the size test keeps it from being taken for a button.
    if (index >= 0 && size_t(index) < ids.size()) {
        iTaskWorkflowId = ids[size_t(index)];
        ShowTaskTexts();
    }
    return true;
}

bool QVVigilo::MsgWorkflowChosen(NimbMessage& message) {
    // The flyout itself takes the chosen button (its menu answers which).
    return message.IsEnableQuery() ? iCurrent != nullptr : true;
}

bool QVVigilo::MsgToggleTasksPane(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbView* second = iSplitView ? iSplitView->GetSecond() : nullptr;
    if (!second) return true;
    second->SetVisible(!second->IsVisible());
    // Lays out at the same size so that the space is shared out anew after the pane appears or
    // goes.
    iSplitView->LayOut(iSplitView->GetSize());
    return true;
}

// ---------------------------------------------------------------- watching

bool QVVigilo::MsgItemAlert(NimbMessage& message) {
    auto* item = dynamic_cast<QVVigiloItem*>(message.GetSender());
    // Covers both a sender that is no item, where the cast gives null, and an item no longer in
    // the list.
    if (IndexOf(item) < 0) return true;
    RedrawItem(item);
    const QVVigiloItem::Findings& found = item->GetFindings();
    // Just the kinds the user ticked lead to a warning. The tasks further down do not depend on
    // this: waiting files are handled even when added files are not to be told.
    const bool warn = (item->GetWarnIfAdded() && !found.added.isEmpty()) ||
                      (item->GetWarnIfRemoved() && !found.removed.isEmpty()) ||
                      (item->GetWarnIfChanged() && !found.changed.isEmpty());
    // Told once per change of state: a changed folder stays changed (its row
    // says so) until it is reset.
    if (found.missingNow || (warn && !item->WasAlerted())) {
        // A folder found missing is told whatever kinds are ticked and even if a change was told
        // before, and its text goes before that of a change.
        const NimbWString text = found.missingNow ? FolderMissingText(item->GetFolderName())
                                                  : FolderChangedText(item->GetFolderName());
        if (item->GetWarnBySysBeep()) QApplication::beep();
        if (item->GetWarnByAlert()) ShowNotice(text);
        // Set even when neither beep nor notice is on, so ticking one later does not bring up this
        // change again while the mark stands.
        item->SetAlerted(true);
    }
    if (item->GetApplyActions() && !item->GetWaitingFiles().isEmpty()) {
        // Remembered so that the notice appears when the description goes missing, not again on
        // every later run while it stays missing.
        const bool wasMissing = item->DescriptionMissing();
        const bool done = item->RunTasks();
        // This test has to come before any further use of the item or of found, which refers into
        // it.
        if (IndexOf(item) < 0) return true;  // removed meanwhile
        if (item->DescriptionMissing() && !wasMissing)
            ShowNotice(NimbLocalizer::Localize(
                "$$$/Vigilo_ClipboardDoesNotExists=The clipboard does not exist"));
        // With two files added and nothing else, the change ends here and the row goes back to
        // watching. With one file removed as well it stays, since the tasks settle arrivals only.
        if (done) {
            // The arrivals are dealt with: the folder watches on.
            if (found.removed.isEmpty() && found.changed.isEmpty()) item->EndChange();
        }
        RedrawItem(item);
    }
    return true;
}

void QVVigilo::ShowNotice(const NimbWString& text) {
    // Set before the visibility test, so that a window already open shows the new text too.
    iNoticeText->SetText(text);
    // Shown, never modal, and without taking the keys from the window the
    // user is typing in.
    if (iVigiloWin->IsVisible()) return;
    QWidget* top = iVigiloWin->GetTopLevel();
    if (top) top->setAttribute(Qt::WA_ShowWithoutActivating, true);
    iVigiloWin->Show();
    // Taken back at once, so that the window comes up with the keyboard as usual when the user
    // opens it from the menu.
    if (top) top->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

NimbWString QVVigilo::GetNotice() const { return iNoticeText->GetText(); }

void QVVigilo::CheckDueItems() {
    // A task's progress window lets events in: a check that comes due then
    // waits for this round to end.
    if (iChecking) return;
    iChecking = true;
    // Read once for the whole round. An item that comes due during a long check is left to the
    // timer armed at the end.
    const int64_t now = QVVigiloItem::Now();
    // A copy, because a check can run tasks that let events in, and the user may add or remove
    // folders then. The loop asks IndexOf before it touches an item, as the copy can hold some
    // already disposed of.
    const std::vector<QVVigiloItem*> items = iItems;
    for (QVVigiloItem* item : items)
        if (IndexOf(item) >= 0 && item->GetNextCheck() <= now) item->Check();
    // Has to be cleared before ArmTimer, which does nothing while it is set. The timer is
    // single-shot, so without arming it here the checks would end with this round.
    iChecking = false;
    WatchFolders();
    ArmTimer();
}

// Can be called at any time, as it works out the delay from all items and replaces the one
// running. During a round it leaves the timer alone, because CheckDueItems arms it at the end.
void QVVigilo::ArmTimer() {
    if (!iTimer || iChecking) return;
    if (iItems.empty()) {
        iTimer->stop();
        return;
    }
    int64_t next = iItems.front()->GetNextCheck();
    for (const QVVigiloItem* item : iItems) next = std::min(next, item->GetNextCheck());
    // Checks due in 5000 and 1200 milliseconds give 1200; one overdue by 300 gives 0 and runs as
    // soon as events are handled again.
    const int64_t delay = std::max<int64_t>(0, next - QVVigiloItem::Now());
    // The upper bound keeps the value within what the timer takes. Should it cut a delay short,
    // the round finds nothing due and arms the timer again.
    iTimer->start(int(std::min<int64_t>(delay, int64_t(QVVigiloItem::kMaxInterval) * 1000)));
}

int QVVigilo::GetTimerDelay() const {
    return iTimer && iTimer->isActive() ? iTimer->remainingTime() : -1;
}

// Called at the end of each round, so a folder added, removed or replaced reaches the system watch
// with the next one. A missing folder is left out and is looked for by its interval checks alone.
void QVVigilo::WatchFolders() {
    QStringList wanted;
    for (const QVVigiloItem* item : iItems)
        if (item->GetState() != QVVigiloItem::kStateMissing && !item->GetFolderPath().isEmpty())
            wanted << item->GetFolderPath();
    // The program's one system watch serves the galleries too; where it gives
    // no reports the interval stays the bound.
    // A file closed after writing brings the check forward, as an entry does.
    (void)QVPathWatcher::Watch(
        this, wanted, [this](const QString& path) { FolderChanged(path); },
        QVPathWatcher::Events::kEntriesAndWrites);
}

// The path is compared as text with the one given to the watch. All items on the same folder are
// scheduled, and a report for a folder no longer in the list matches none.
void QVVigilo::FolderChanged(const QString& path) {
    const int64_t at = QVVigiloItem::Now() + QVVigiloItem::Scaled(kReportDelay);
    for (QVVigiloItem* item : iItems)
        if (item->GetFolderPath() == path) item->ScheduleCheck(at);
    ArmTimer();
}
