/*
 * Runs a find-and-replace window as a module: it adds menu items, passes commands on to the search
 * functions, remembers options and recent searches, and shows progress. InitFromStream must have
 * linked the window and its fields before Start installs the menus, loads the preferences and
 * dresses the buttons; FreeMembers takes it all down again. HandleMessage sends a command back to
 * itself as an enable query before running it, so each command function both answers and acts.
 * Installed items belong to their menus, and the module keeps plain pointers to remove them later.
 */
#include "modules/tessily/QVTessily.h"

#include <QAbstractButton>
#include <array>

#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "plugin/QVPluginModule.h"

NIMB_DEFINE_CLASS(QVTessily, NimbModule)

namespace {
// The module object that installed the menu items; the next one to ask
// after it went installs them again.
QVTessily* gFirstInstance = nullptr;

// The run state in which the application takes no commands.
constexpr int32_t kStateBusy = 2;

// The Edit menu: the menu bar's second menu.
constexpr int32_t kEditMenuIndex = 1;

// The picture buttons carry only their command in the resource.
struct PictureButton {
    // The key by which DecorateButtons finds the entry for a button. The order of the table has no
    // meaning.
    uint32_t command;
    const char* icon;
    const char* tooltip;
};
constexpr std::array kPictureButtons = {
    PictureButton{QVTessily::kCmdFindNext, "FindNext",
                  "$$$/TessilyModule/tooltip/Find Next=Find Next"},
    PictureButton{QVTessily::kCmdFindAll, "FindAll", "$$$/TessilyModule/tooltip/Find All=Find All"},
    PictureButton{QVTessily::kCmdReplaceAndFindNext, "ReplaceAndFind",
                  "$$$/TessilyModule/tooltip/Replace and Find Next=Replace and Find Next"},
    PictureButton{QVTessily::kCmdReplaceAllInEditors, "ReplaceAll",
                  "$$$/TessilyModule/tooltip/Replace All in Editors=Replace All in Editors"},
    PictureButton{QVTessily::kCmdReplaceAllInFiles, "ReplaceAllAndSave",
                  "$$$/TessilyModule/tooltip/Replace All in Files=Replace All in Files"},
};

// The "-" text is what makes the item a separator.
NimbPtr<NimbMenuItem> NewSeparator() {
    auto item = MakeNimb<NimbMenuItem>();
    (void)item->InitItem(QStringLiteral("-"));
    return item;
}

// The index of the n-th separator of the menu (from 1), the last one when it
// has fewer, -1 when it has none.
int32_t FindSeparator(const NimbMenu& menu, int32_t n) {
    // With separators at 3 and 7, asking for the second gives 7. If only the one at 3 exists the
    // answer is 3, because the last find is kept when the menu ends early.
    int32_t found = -1;
    for (int32_t i = 0; i < menu.CountItems() && n > 0; ++i) {
        if (!menu.GetItem(i)->IsSeparator()) continue;
        found = i;
        --n;
    }
    return found;
}

// Gives null when there is no menu bar, no second menu or no submenu in it; callers have to be
// ready for that.
NimbMenu* EditMenu() {
    NimbMenuBar* bar = NimbMenuBar::GetMenuBar();
    NimbMenuItem* holder = bar ? bar->GetItem(kEditMenuIndex) : nullptr;
    return holder ? holder->GetSubmenu() : nullptr;
}

NimbMenu* ModulesMenu() {
    const QVPluginHost* host = QVPluginHost::Get();
    return host ? host->GetModulesMenu() : nullptr;
}

// Takes the item out of the menu that holds it (only when that menu still
// holds it: the pointer is never followed otherwise) and frees it.
void DeleteFrom(NimbMenu* menu, NimbMenuItem*& item) {
    if (menu && item) {
        const int32_t index = menu->IndexOf(item);
        if (index >= 0) menu->DeleteItem(index);
    }
    // The argument is the module's own pointer, and it is cleared even when the menu is gone or no
    // longer holds the item. A second call then does nothing.
    item = nullptr;
}

// Loading and saving both build their keys here. Index 0 gives the common prefix followed by
// "0string".
NimbString LastSearchKey(size_t index) {
    return NimbString(QVTessily::kPrefLastSearches) + std::to_string(index) + "string";
}
}  // namespace

QVTessily::QVTessily() = default;

NimbErr QVTessily::AddResources() {
    return QVPluginModule::AddResources(QStringLiteral(":/tessily"),
                                        QStringLiteral("Tessily.zstrings"));
}

// Has to happen in this destructor: by the time the base class is destroyed, the members that
// FreeMembers works with no longer exist.
QVTessily::~QVTessily() { FreeMembersOnce(); }

// ---------------------------------------------------------------- life cycle

NimbErr QVTessily::InitFromStream(NimbObjStream& stream) {
    // The base class reads its part first, as the stream is read in order. The results of the
    // single reads are dropped because the stream remembers an error, which is asked for once
    // after the last of them.
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iTessilyWin", iTessilyWin);
    (void)stream.ReadReferenceAs("iFindItem", iFindItem);
    (void)stream.ReadReferenceAs("iFindNextItem", iFindNextItem);
    (void)stream.ReadReferenceAs("iFindTextField", iFindTextField);
    (void)stream.ReadReferenceAs("iReplaceTextField", iReplaceTextField);
    (void)stream.ReadReferenceAs("iWholeWordButton", iWholeWordButton);
    (void)stream.ReadReferenceAs("iCaseSensitiveButton", iCaseSensitiveButton);
    (void)stream.ReadReferenceAs("iSearchInTextField", iSearchInTextField);
    (void)stream.ReadReferenceAs("iSearchSubfoldersButton", iSearchSubfoldersButton);
    // The search-in field and the subfolder box are missing from the check below, so a resource
    // may leave them out. Code that uses the subfolder box has to test it for null.
    if (stream.GetError() != kNoErr) return stream.GetError();
    // The window and the fields are what every command works with.
    if (!iTessilyWin || !iFindItem || !iFindNextItem || !iFindTextField || !iReplaceTextField ||
        !iWholeWordButton || !iCaseSensitiveButton)
        return kErrCorrupt;
    return kNoErr;
}

NimbErr QVTessily::Start() {
    NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    // Comes first because it moves the resource's items into the Edit menu. The objects stay the
    // same, so InstallModulesMenu can still read their texts and commands through the same
    // pointers.
    InstallMenuItems();
    InstallModulesMenu();
    LoadPrefs();
    // The local pointer frees the list if Init fails. The module then starts all the same, with
    // iImageList null, so users of the list have to check it.
    auto list = MakeNimb<QVAssetHandler>();
    if (list->Init() == kNoErr) {
        iImageList = list.release();
        // Matched by the Release in FreeMembers.
        iImageList->Retain();
    }
    DecorateButtons();
    return kNoErr;
}

// The order matters. The search ends before the things it uses are released, and the preferences
// are saved while the recent searches are still there: cleared first, an empty list would be
// stored. The base class comes last, since the steps before it still use the window's objects.
void QVTessily::FreeMembers() {
    EndSearch();
    SavePrefs();
    ClearLastSearches();
    StopProgress();
    ReleaseResult();
    SetSearchedHandler(nullptr);
    if (iImageList) (void)iImageList->Release();
    iImageList = nullptr;
    RemoveMenuItems();
    // Gives the role up, so that the next module object that asks can install the items again.
    if (gFirstInstance == this) gFirstInstance = nullptr;
    NimbModule::FreeMembers();
}

// Not a plain question: the first object to ask takes the role and keeps it until its FreeMembers.
bool QVTessily::IsFirstInstance() {
    if (!gFirstInstance) gFirstInstance = this;
    return gFirstInstance == this;
}

// ---------------------------------------------------------------- menus

void QVTessily::InstallMenuItems() {
    // A second module object leaves the Edit menu alone, otherwise the commands would appear there
    // twice.
    if (!IsFirstInstance()) return;
    NimbMenu* edit = EditMenu();
    if (!edit) return;
    const int32_t found = FindSeparator(*edit, 2);
    // The position is limited to the number of items, so a short menu without separators gets the
    // new items at its end.
    const int32_t position = found < 0 ? std::min(kDefaultMenuPosition, edit->CountItems()) : found;
    // The new separator takes the place of the one found, which moves down. If that was at 7, the
    // new one is at 7, the two commands at 8 and 9 and the old one at 10, so the commands form a
    // group of their own.
    iEditSeparator = edit->InsertItem(NewSeparator(), position);
    int32_t next = position + 1;
    for (NimbMenuItem* item : {iFindItem, iFindNextItem}) {
        // The resource's items belong to the module until a menu takes them.
        NimbPtr<NimbMenuItem> owned;
        // An item has exactly one owner, either a menu or the module, and it must be taken from
        // that owner before the Edit menu can own it. An item that neither gives up is skipped and
        // uses no position.
        if (NimbMenu* holder = item->GetMenu())
            owned = holder->RemoveItem(holder->IndexOf(item));
        else if (NimbPtr<NimbObject> taken = TakeObject(item))
            owned.reset(static_cast<NimbMenuItem*>(taken.release()));
        if (!owned) continue;
        // Sends the command to this module. Below, the item is still used through the plain
        // pointer: ownership moves to the menu, but the object stays where it is.
        owned->SetTarget(this);
        (void)edit->InsertItem(std::move(owned), next++);
        // The shortcuts work in the find window too.
        if (QWidget* top = iTessilyWin->GetTopLevel()) top->addAction(item->GetAction());
    }
    // Tells RemoveMenuItems that the Edit menu now owns the items. Without it, an object that
    // installed nothing would go looking for them there.
    iInstalledMenuItems = true;
}

// Adds copies of the two commands as a submenu. This does not depend on being the first instance,
// which is why RemoveMenuItems takes the submenu out whatever its flag says.
void QVTessily::InstallModulesMenu() {
    NimbMenu* modules = ModulesMenu();
    if (!modules) return;
    auto menu = MakeNimb<NimbMenu>();
    (void)menu->InitMenu(NimbLocalizer::Localize("$$$/Find and Replace=Find and Replace"));
    for (NimbMenuItem* item : {iFindItem, iFindNextItem}) {
        // Without shortcuts: a key given twice in one window reaches neither item.
        auto copy = MakeNimb<NimbMenuItem>();
        (void)copy->InitItem(item->GetText(), item->GetCommand(), this);
        copy->SetChecked(item->IsChecked());
        menu->AppendItem(std::move(copy));
    }
    // Only a menu that already has entries needs a line between them and the submenu; an empty one
    // would begin with a separator.
    if (modules->CountItems() > 0) iModulesSeparator = modules->AppendItem(NewSeparator());
    auto holder = MakeNimb<NimbMenuItem>();
    holder->SetSubmenu(std::move(menu));
    // The pointer to the holder is all that is kept, because the submenu and the copied items in
    // it belong to the holder and go with it.
    iModulesHolder = modules->AppendItem(std::move(holder));
}

void QVTessily::RemoveMenuItems() {
    // When they were not installed, the items still belong to whoever held them before and must
    // not be deleted here.
    if (iInstalledMenuItems) {
        NimbMenu* edit = EditMenu();
        DeleteFrom(edit, iFindItem);
        DeleteFrom(edit, iFindNextItem);
        DeleteFrom(edit, iEditSeparator);
        iInstalledMenuItems = false;
    }
    NimbMenu* modules = ModulesMenu();
    DeleteFrom(modules, iModulesHolder);
    DeleteFrom(modules, iModulesSeparator);
}

// ---------------------------------------------------------------- window

void QVTessily::DecorateButtons() {
    // Walks the whole tree of views with a list of those still to visit instead of recursion. The
    // order is of no importance, since each button is handled by itself.
    std::vector<NimbView*> views = iTessilyWin->GetSubviews();
    while (!views.empty()) {
        NimbView* view = views.back();
        views.pop_back();
        views.insert(views.end(), view->GetSubviews().begin(), view->GetSubviews().end());
        auto* button = dynamic_cast<NimbButton*>(view);
        if (!button) continue;
        for (const PictureButton& entry : kPictureButtons) {
            if (button->GetCommand() != entry.command) continue;
            auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget());
            if (!widget) break;
            NimbIcon icon;
            // A picture that cannot be loaded leaves the button as it is, and the tooltip is set
            // all the same.
            if (icon.Load(entry.icon)) widget->setIcon(icon.GetIcon());
            widget->setToolTip(NimbLocalizer::Localize(entry.tooltip));
            break;
        }
    }
}

// One command with two meanings: it opens the window when that is hidden and starts a find when it
// is already showing. The enable query follows the same split, so the menu item can be disabled
// with the window open and enabled with it closed.
bool QVTessily::OpenWindow(NimbMessage& message) {
    const bool shown = iTessilyWin->IsVisible();
    if (message.IsEnableQuery()) {
        if (shown) return CanFind();
        NimbApplication* app = NimbApplication::GetApplication();
        return !app || app->GetState() != kStateBusy;
    }
    if (shown) {
        // Goes through HandleMessage rather than straight to FindFirst, so that the find gets the
        // same enabled check as one started by a button.
        NimbMessage find(kCmdFind, this, this);
        (void)HandleMessage(find);
        return true;
    }
    iTessilyWin->Show();
    iTessilyWin->BringToFront();
    iFindTextField->Focus();
    // With the old text selected, typing replaces it at once.
    iFindTextField->SelectAll();
    return true;
}

// ---------------------------------------------------------------- messages

bool QVTessily::IsEnabled(uint32_t command) {
    // Asks by sending the command itself, marked as a query. A command function must therefore
    // look for the query first and answer without searching or changing anything.
    NimbMessage query(command, this, this);
    query.SetEnableQuery(true);
    return HandleMessage(query);
}

bool QVTessily::HandleMessage(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    // The cases below only choose the function, so that the query and the enabled check are
    // written once for all of these commands.
    bool (QVTessily::*command)(NimbMessage&) = nullptr;
    switch (code) {
        case kCmdOpen:
            return OpenWindow(message);
        case kCmdFind:
            command = &QVTessily::FindFirst;
            break;
        case kCmdFindNext:
            command = &QVTessily::FindNext;
            break;
        case kCmdFindAll:
            command = &QVTessily::FindAll;
            break;
        case kCmdReplace:
            command = &QVTessily::Replace;
            break;
        case kCmdReplaceAndFindNext:
            command = &QVTessily::ReplaceAndFindNext;
            break;
        case kCmdReplaceAllInEditors:
            command = &QVTessily::ReplaceAllInEditors;
            break;
        case kCmdReplaceAllInFiles:
            command = &QVTessily::ReplaceAllInFiles;
            break;
        case kCmdSavePrefs:
            // Returns false even after saving, so the message does not count as used up here.
            if (message.IsEnableQuery()) return false;
            SavePrefs();
            EndSearch();
            return false;
        default:
            return NimbModule::HandleMessage(message);
    }
    // Must stand before the IsEnabled call, which comes back into this function with a query.
    // Returning here is what keeps the two from calling each other without end.
    if (message.IsEnableQuery()) return (this->*command)(message);
    // A button sends its command whatever the state; only an enabled one acts.
    if (!IsEnabled(code)) return true;
    return (this->*command)(message);
}

// ---------------------------------------------------------------- preferences

void QVTessily::LoadPrefs() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs) return;
    for (auto [box, key] : {std::pair{iWholeWordButton, kPrefWholeWord},
                            std::pair{iCaseSensitiveButton, kPrefCaseSensitive},
                            std::pair{iSearchSubfoldersButton, kPrefSubfolders}}) {
        if (!box) continue;
        // The state the box already has serves as the default, so an option that was never stored
        // keeps what the resource set.
        box->SetChecked(prefs->GetBool(key, box->IsChecked()));
        box->Refresh();
    }
    // Emptied first, so that loading again replaces the list instead of adding to it.
    ClearLastSearches();
    // A missing count is 0 and a negative one ends the loop before it begins, so in both cases the
    // list stays empty.
    const int32_t count = prefs->GetInt(NimbString(kPrefLastSearches) + "count", 0);
    // A damaged count never makes the list longer than it may be.
    for (int32_t i = 0; i < std::min(count, kMaxLastSearches); ++i)
        iLastSearches.push_back(prefs->GetWString(LastSearchKey(size_t(i))));
    // With nothing stored this is an empty text, which clears the field.
    iFindTextField->SetText(GetLastSearch(0));
}

void QVTessily::SavePrefs() {
    NimbPrefSpace* prefs = QVPluginModule::Prefs();
    if (!prefs || !iWholeWordButton) return;
    prefs->SetBool(kPrefWholeWord, iWholeWordButton->IsChecked());
    prefs->SetBool(kPrefCaseSensitive, iCaseSensitiveButton->IsChecked());
    if (iSearchSubfoldersButton)
        prefs->SetBool(kPrefSubfolders, iSearchSubfoldersButton->IsChecked());
    // The count limits what LoadPrefs reads. If the list has become shorter, entries with higher
    // numbers may still be stored, but they are not read.
    prefs->SetInt(NimbString(kPrefLastSearches) + "count", int32_t(iLastSearches.size()));
    for (size_t i = 0; i < iLastSearches.size(); ++i)
        prefs->SetWString(LastSearchKey(i), iLastSearches[i]);
}

void QVTessily::ClearLastSearches() { iLastSearches.clear(); }

// Keeps the newest text first and each text once: adding b to a, b, c gives b, a, c. What goes
// beyond the limit is cut from the end, where the oldest are.
void QVTessily::AddLastSearch(const NimbWString& text) {
    std::erase(iLastSearches, text);
    iLastSearches.insert(iLastSearches.begin(), text);
    if (iLastSearches.size() > size_t(kMaxLastSearches)) iLastSearches.resize(kMaxLastSearches);
}

// An index outside the list gives an empty text, so callers can ask for entry 0 without checking
// the count.
NimbWString QVTessily::GetLastSearch(int32_t index) const {
    if (index < 0 || index >= GetLastSearchCount()) return {};
    return iLastSearches[size_t(index)];
}

// ---------------------------------------------------------------- progress

bool QVTessily::StartTimer() {
    // A start tick of -1 means that no timer runs. Only the call that really starts it gets true;
    // a nested call gets false and leaves the running time alone.
    if (iStartTick >= 0) return false;
    iStartTick = NimbSystem::GetTicks();
    iProgressImage = nullptr;
    return true;
}

// Can be called when nothing is running, as FreeMembers does: the tick is simply set back to -1
// and a missing progress display is skipped.
void QVTessily::StopProgress() {
    iStartTick = -1;
    iProgressImage = nullptr;
    if (iProgress) iProgress->End();
    iProgress.reset();
}

bool QVTessily::UpdateProgress() {
    // The result says whether the search may go on. Without a running timer there is nothing to
    // show and nothing that could stop it.
    if (iStartTick < 0) return true;
    if (iProgress) {
        // The text is changed only when another image is reached, not on each call, and
        // iProgressImage remembers the one last shown.
        if (iCurrentImage != iProgressImage) {
            iProgressImage = iCurrentImage;
            if (iCurrentImage) iProgress->SetItemText(iCurrentImage->GetName());
        }
        // From here the answer of the progress display is passed on, so the caller has to stop
        // when it is false.
        return iProgress->AdvanceBusy();
    }
    // Short searches end before this time is up and never create a display.
    if (NimbSystem::GetTicks() - uint32_t(iStartTick) <= kBusyAfterTicks) return true;
    iProgress = FQProgressMgr::Create(kProgressSeconds);
    // Without a display the search goes on, and the next call tries again.
    if (!iProgress) return true;
    iProgress->SetShowDelay(kProgressSeconds);
    // Puts the title together from separate texts, the quotation marks among them: a search for
    // cat gives Finding "cat", and with replacing Replacing "cat".
    const NimbWString title =
        NimbLocalizer::Localize(iRequest.replace ? "$$$/Tessily_ProgressTitleReplacing=Replacing"
                                                 : "$$$/Tessily_ProgressTitleFinding=Finding") +
        NimbLocalizer::Localize("$$$/Tessily_Space_Hyphen= \"") + iRequest.searchText +
        NimbLocalizer::Localize("$$$/Tessily_Hyphen=\"");
    iProgress->BeginBusy(title, {});
    iProgress->SetTitleText(NimbLocalizer::Localize("$$$/Tessily_ProgressTextSearching=Searching"));
    return true;
}

// Only a clear yes lets the files be changed. Whatever else the alert returns counts as no.
bool QVTessily::AskReplaceInFiles() {
    return NimbAlert::Ask(
               NimbLocalizer::Localize(
                   "$$$/QVTessily_Ask_To_Replace_And_Save_Multiple_Files=Do you really want to "
                   "replace and save into multiple images?"),
               NimbLocalizer::Localize("$$$/QVTessily_Replace_AndSave?=Replace and Save?"),
               NimbAlert::kButtonsYesNo, NimbAlert::kIconWarning) == NimbAlert::kAnswerYes;
}
