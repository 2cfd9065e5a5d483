/*
 * Runs the thesaurus module: it owns the entry tree, answers the browser's questions about it and
 * hands keyword text to whatever receiver takes it. The browser knows entries only as index paths,
 * which are turned into tree entries and back here. An apply sends the module itself as the text
 * source, and the text is built only when GetApplyText is called, from the current mode and
 * subject. Menus and buttons reach the same code through HandleMessage, where a message with the
 * query flag only asks whether a command is enabled. Start must create the root before the browser
 * is attached, and FreeMembers detaches the browser before the root goes.
 */
#include "thesaurus/QVThesaurus2.h"

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>

#include "editor/QVEntry.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbGui.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "thesaurus/QVBrowserView.h"
#include "thesaurus/QVThesaurusLoader.h"
#include "thesaurus/QVThesaurusReceiver.h"
#include "thesaurus/QVThesaurusSearchHandler.h"
#include "thesaurus/QVThesaurusSelectionDialog.h"

NIMB_DEFINE_CLASS(QVThesaurus2, NimbModule)

namespace {

// Not owned. Set in Start and cleared in FreeMembers, so GetInstance returns null before the
// module has started and after it has been freed.
QVThesaurus2* gInstance = nullptr;

// The static inside the function is built on first use, so the folder can be set before the module
// exists. The reference lets SetLocalFolder assign to it.
QString& LocalFolder() {
    static QString folder;
    return folder;
}

// Empty until SetPasswordPrompt is called; while it is empty, AskPassword shows its own dialog.
QVThesaurus2::PasswordPrompt& Prompt() {
    static QVThesaurus2::PasswordPrompt prompt;
    return prompt;
}

constexpr const char* kKeyFoldView = "ThesaurusFoldView";
constexpr const char* kKeyRecursive = "ThesaurusRecursive";

// Apply commands and the modes they send, in order.
struct ApplyCommand {
    uint32_t code;
    // Only the first `count` entries are meant. The rest are zero-filled by the initializer and
    // must not be sent as modes.
    int32_t modes[4];
    int count;
};
// Each mode is sent as an apply of its own, so the order here is the order in which the receiver
// is offered the pieces. A new row needs a count that matches its modes: too small drops the last
// ones, too large sends filler.
constexpr ApplyCommand kApplyCommands[] = {
    {QVThesaurus2::kCmdApply, {QVThesaurus2::kModeSelection}, 1},
    {QVThesaurus2::kCmdApplyPath, {QVThesaurus2::kModePath}, 1},
    {QVThesaurus2::kCmdApplyChildren, {QVThesaurus2::kModeChildren}, 1},
    {QVThesaurus2::kCmdApplySynonyms, {QVThesaurus2::kModeSynonyms}, 1},
    {QVThesaurus2::kCmdApplyWithPath, {QVThesaurus2::kModeSelection, QVThesaurus2::kModePath}, 2},
    {QVThesaurus2::kCmdApplyWithChildren,
     {QVThesaurus2::kModeSelection, QVThesaurus2::kModeChildren},
     2},
    {QVThesaurus2::kCmdApplyWithSynonyms,
     {QVThesaurus2::kModeSelection, QVThesaurus2::kModeSynonyms},
     2},
    {QVThesaurus2::kCmdApplyWithPathAndChildren,
     {QVThesaurus2::kModeSelection, QVThesaurus2::kModePath, QVThesaurus2::kModeChildren},
     3},
    {QVThesaurus2::kCmdApplyAll,
     {QVThesaurus2::kModeSelection, QVThesaurus2::kModePath, QVThesaurus2::kModeChildren,
      QVThesaurus2::kModeSynonyms},
     4},
    {QVThesaurus2::kCmdApplySelectionDialog, {QVThesaurus2::kModeSelectionDialog}, 1},
};

// The rows of the choose-keywords window, top down.
constexpr int32_t kChooseKeywordsModes[] = {QVThesaurus2::kModeSelection, QVThesaurus2::kModePath,
                                            QVThesaurus2::kModeChildren,
                                            QVThesaurus2::kModeSynonyms};

// Also serves as the test for whether a code is an apply command. The pointer leads into the
// constant table, so it stays valid and must not be freed.
const ApplyCommand* FindApplyCommand(uint32_t code) {
    for (const ApplyCommand& command : kApplyCommands)
        if (command.code == code) return &command;
    return nullptr;
}

// A fixed text handed to a receiver the way the module hands its own.
class FixedTextSource : public QVApplyTextSource {
public:
    explicit FixedTextSource(const NimbWString& text) : iText(text) {}
    virtual ~FixedTextSource() = default;
    NimbWString GetApplyText(const NimbWString&) override { return iText; }

private:
    NimbWString iText;
};

// Returns an empty string both when nothing is marked and when the field's widget is not a
// QLineEdit.
QString SelectedText(NimbTextField* field) {
    auto* edit = qobject_cast<QLineEdit*>(field->GetWidget());
    return edit ? edit->selectedText() : QString();
}

// The message carries only a pointer to the source, so the source must live until this call
// returns; HandleAddButton passes one from its stack. With `query` set the message only asks
// whether a receiver would take the text.
bool SendTextSource(QVThesaurus2* sender, QVApplyTextSource* source, bool query) {
    NimbMessage message(QVEntry::kCmdApplyThesaurus, sender);
    message.SetPayload<QVApplyTextSource*>(source);
    message.SetEnableQuery(query);
    return sender->SendToReceiver(message);
}

}  // namespace

QVThesaurus2::QVThesaurus2() = default;

// The call belongs in this destructor: once a base class destructor runs, virtual calls no longer
// reach this class's overrides.
QVThesaurus2::~QVThesaurus2() { FreeMembersOnce(); }

QVThesaurus2* QVThesaurus2::GetInstance() { return gInstance; }

void QVThesaurus2::SetLocalFolder(const QString& folder) { LocalFolder() = folder; }

// An empty folder counts as not set and falls back to the platform's configuration directory for
// the application.
QString QVThesaurus2::GetLocalFolder() {
    if (!LocalFolder().isEmpty()) return LocalFolder();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

void QVThesaurus2::SetPasswordPrompt(PasswordPrompt prompt) { Prompt() = std::move(prompt); }

// No value means the user cancelled, which is different from an empty text: that one is an answer
// and goes on to the password check. A prompt set from outside replaces the dialog completely.
std::optional<QString> QVThesaurus2::AskPassword() {
    if (Prompt()) return Prompt()();
    bool ok = false;
    const QString text = NimbGui::AskText(
        NimbLocalizer::Localize("$$$/QVThesaurus2/Password=Thesaurus"),
        NimbLocalizer::Localize("$$$/QVThesaurus2/PasswordPrompt=Thesaurus password:"),
        QLineEdit::Password, {}, &ok);
    if (!ok) return std::nullopt;
    return text;
}

// Each read runs only if the ones before it succeeded, so the first error is the one returned. The
// references are optional, which is why the rest of the module tests each control for null before
// using it.
NimbErr QVThesaurus2::InitFromStream(NimbObjStream& stream) {
    if (const NimbErr err = NimbModule::InitFromStream(stream); err != kNoErr) return err;
    NimbErr err = stream.ReadOptionalReferenceAs("iWindow", iWindow);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iThesaurusView", iThesaurusView);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iTextField", iTextField);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iRecursiveButton", iRecursiveButton);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iDisableButton", iDisableButton);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iSynonymsTextField", iSynonymsTextField);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iEditSuperview", iEditSuperview);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iPasswordSuperview", iPasswordSuperview);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iSearchChapterView", iSearchChapterView);
    if (err == kNoErr) err = stream.ReadOptionalReferenceAs("iSearchNote", iSearchNote);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iChooseKeywordsWindow", iChooseKeywordsWindow);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iChooseKeywordsTextFieldItem",
                                             iChooseKeywordsTextFieldItem);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iChooseKeywordsTextFieldPath",
                                             iChooseKeywordsTextFieldPath);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iChooseKeywordsTextFieldChildren",
                                             iChooseKeywordsTextFieldChildren);
    if (err == kNoErr)
        err = stream.ReadOptionalReferenceAs("iChooseKeywordsTextFieldSynonyms",
                                             iChooseKeywordsTextFieldSynonyms);
    iEditingAllowed = !QVAppGlobals::GetInstance()->GetLockEditing();
    return err;
}

NimbErr QVThesaurus2::Start() {
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    gInstance = this;
    // The root must exist before the browser gets its target below: Reload makes the browser ask
    // for child counts and cells at once, and AnswerBrowser reads them from this tree. The folder
    // icon is loaded before that for the same reason.
    iRootEntry =
        std::make_unique<QVThesaurusObj>(NimbLocalizer::Localize("$$$/Thesaurus=Thesaurus"));
    iRootEntry->SetObserver(this);
    // The callback captures this module, so the receiver must not outlive it; FreeMembers resets
    // it.
    iReceiver = std::make_unique<QVThesaurusReceiver>(
        [this](const NimbMessageHandler* handler) { return IsOwnHandler(handler); });
    iLock = std::make_unique<QVThesaurusLock>();
    NimbIcon folder;
    if (folder.Load("FolderClose")) iFolderIcon = folder.GetIcon();
    if (iThesaurusView) {
        iThesaurusView->SetTarget(this);
        iThesaurusView->Reload();
    }
    // The windows' controls send their commands up to the module.
    if (iWindow) iWindow->SetNextHandler(this);
    if (iChooseKeywordsWindow) iChooseKeywordsWindow->SetNextHandler(this);
    // Posted rather than sent, so the load begins after Start has finished setting up the menu
    // entry, view state and search panel.
    NimbMessage::Post(this, this, kMsgLoadAtStart);
    if (iWindow)
        NimbMenu::AddWindowEntry(NimbLocalizer::Localize("$$$/Thesaurus=Thesaurus"),
                                 QVEntry::kCmdOpenThesaurus, this, iMenuItem, iMenuSeparator);
    UpdateEditEnabling();
    ReadViewState();
    // Has to come after ReadViewState, which may set iFolded from the preferences.
    if (!iFolded) NimbMessage::Post(this, this, kMsgOpenEditArea);
    AddSearchPanel();
    // Comes last so that the lock has the final word over the fold state restored above: the edit
    // area ends up hidden even when the view is unfolded.
    if (QVAppGlobals::GetInstance()->GetLockEditing()) ShowPasswordPanel();
    return kNoErr;
}

void QVThesaurus2::FreeMembers() {
    // A load still running is waited for and dropped: nothing was changed.
    iLoader.reset();
    if (IsLockHeld()) {
        // What this session saved reaches the shared folder before the lock
        // goes; only a saved tree is exactly what the local file holds.
        if (iRootEntry && !iRootEntry->IsModified()) (void)SaveShared();
        UnlockSharedFile();
    }
    // A different instance may have registered itself since; its registration must survive the end
    // of this one.
    if (gInstance == this) gInstance = nullptr;
    NimbMenu::RemoveWindowEntry(iMenuItem, iMenuSeparator);
    FreeSearchAndDialog();
    iReceiver.reset();
    // Messages posted in Start, such as the one that begins the load, may still be waiting. They
    // are withdrawn so that none is delivered to a module already taken apart.
    if (NimbApplication* app = NimbApplication::GetApplication()) app->RemovePostedMessages(this);
    // The browser must lose its target before the root is deleted, or a repaint or refill could
    // ask about entries that are gone. iApplyEntry is cleared with it because it points into the
    // same tree.
    if (iThesaurusView) iThesaurusView->SetTarget(nullptr);
    iApplyEntry = nullptr;
    iRootEntry.reset();
    iLock.reset();
    iOtherRecords.clear();
    NimbModule::FreeMembers();
}

// ---- Applying ----

NimbWString QVThesaurus2::GetApplyText(const NimbWString& separator) {
    QVThesaurusObj* subject = ApplySubject();
    // A local copy, because the Alt key may change the mode for this one text while iApplyMode has
    // to stay as the sender set it.
    int32_t mode = iApplyMode;
    if (mode == kModeSelectionDialog)
        return iSelectionDialog ? iSelectionDialog->GetText(separator) : NimbWString();
    if (!subject || subject->IsRoot() || subject->IsDisabled()) return {};
    // Holding Alt turns a plain apply into one with the whole path. Only the selection mode
    // reacts; the other modes keep their meaning whatever keys are down.
    if (mode == kModeSelection && (NimbApplication::GetModifiers() & NimbApplication::kModAlt))
        mode = kModePathWithSelection;
    const bool synonyms = QVAppGlobals::GetInstance()->GetAlwaysApplySynonyms();
    QString text;
    // Puts the separator only between two non-empty pieces. With ", " as separator, adding "A",
    // then an empty piece, then "B" gives "A, B" and no doubled or trailing separator.
    auto addPiece = [&](const QString& piece) {
        if (!text.isEmpty() && !piece.isEmpty()) text += separator;
        text += piece;
    };
    switch (mode) {
        case kModeSelection:
            return synonyms ? subject->GetTitleAndSynonyms(separator) : subject->GetTitle();
        case kModePath:
        case kModePathWithSelection: {
            const bool withSelection = mode == kModePathWithSelection;
            // The path text comes first and the synonyms follow it, collected upward from the
            // nearest entry. For Animals > Dogs with the selection included, the synonyms of Dogs
            // come before those of Animals. A disabled entry adds no synonyms, but the walk goes
            // on to its ancestors; the root ends it and adds nothing.
            text = withSelection ? subject->GetPath(separator, false)
                                 : subject->GetParentPath(separator, false);
            if (synonyms)
                for (QVThesaurusObj* entry = withSelection ? subject : subject->GetParent();
                     entry && !entry->IsRoot(); entry = entry->GetParent())
                    if (!entry->IsDisabled()) addPiece(entry->GetSynonymsText(separator));
            return text;
        }
        case kModeChildren:
            // With synonyms on, those of the direct children are appended after this text in child
            // order, leaving out disabled children. Deeper levels are not visited by the loop.
            text = subject->GetChildrenText(separator);
            if (synonyms)
                for (int i = 0; i < subject->CountChildren(); ++i)
                    if (!subject->GetChild(i)->IsDisabled())
                        addPiece(subject->GetChild(i)->GetSynonymsText(separator));
            return text;
        case kModeSynonyms:
            return subject->GetSynonymsText(separator);
        default:
            return {};
    }
}

bool QVThesaurus2::HasApplyReceiver() { return SendTextSource(this, this, true); }

// The command state behind apply menus and buttons. It is false while a load runs, whereas
// HandleApply, once called, completes the load first. The receiver is asked last, after the tests
// that need no message.
bool QVThesaurus2::CanApply() {
    if (IsLoading()) return false;
    QVThesaurusObj* subject = ApplySubject();
    if (!subject || subject->IsRoot() || subject->IsDisabled()) return false;
    return HasApplyReceiver();
}

// The mode has to be set before sending because the receiver calls back into GetApplyText during
// the send. Afterwards it returns to the selection mode, so a text requested outside an apply is
// that of the plain selection.
bool QVThesaurus2::SendApply(int32_t mode) {
    iApplyMode = mode;
    const bool taken = SendTextSource(this, this, false);
    iApplyMode = kModeSelection;
    return taken;
}

bool QVThesaurus2::HandleApply(uint32_t code) {
    // Never on a half tree: an apply waits for the load to end.
    (void)FinishLoad();
    if (code == kCmdChooseKeywords) {
        // Borrows GetApplyText to fill each row by switching the mode in turn, with a single space
        // as separator. Nothing is sent yet; the Add buttons send what the rows hold by then.
        for (int32_t mode : kChooseKeywordsModes) {
            iApplyMode = mode;
            if (NimbTextField* field = GetChooseKeywordsField(mode))
                field->SetText(GetApplyText(QStringLiteral(" ")));
        }
        iApplyMode = kModeSelection;
        if (iChooseKeywordsWindow) iChooseKeywordsWindow->Show();
        return true;
    }
    const ApplyCommand* command = FindApplyCommand(code);
    if (!command) return false;
    bool taken = false;
    for (int i = 0; i < command->count; ++i) taken = SendApply(command->modes[i]);
    return taken;
}

// The selection dialog's command is in the table but is excluded here. kCmdChooseKeywords is not
// in the table and gives false too.
bool QVThesaurus2::IsApplyCommand(uint32_t code) {
    return code != kCmdApplySelectionDialog && FindApplyCommand(code);
}

// Null has two causes, a mode that has no row in the window and a field that the resource left
// out, so callers must test the result either way.
NimbTextField* QVThesaurus2::GetChooseKeywordsField(int32_t mode) const {
    switch (mode) {
        case kModeSelection:
            return iChooseKeywordsTextFieldItem;
        case kModePath:
            return iChooseKeywordsTextFieldPath;
        case kModeChildren:
            return iChooseKeywordsTextFieldChildren;
        case kModeSynonyms:
            return iChooseKeywordsTextFieldSynonyms;
        default:
            return nullptr;
    }
}

bool QVThesaurus2::HandleAddButton(uint32_t code) {
    // Each Add button sends the text its row shows (as the user may have
    // edited it), with the receiver's rules for inserting.
    auto sendField = [this](int32_t mode) {
        NimbTextField* field = GetChooseKeywordsField(mode);
        // A missing or empty row sends nothing and counts as not taken.
        if (!field || field->GetText().isEmpty()) return false;
        FixedTextSource source(field->GetText());
        return SendTextSource(this, &source, false);
    };
    switch (code) {
        case kCmdAddItem:
            return sendField(kModeSelection);
        case kCmdAddPath:
            return sendField(kModePath);
        case kCmdAddChildren:
            return sendField(kModeChildren);
        case kCmdAddSynonyms:
            return sendField(kModeSynonyms);
        case kCmdAddAll: {
            bool taken = false;
            // sendField stands on the left on purpose. Written the other way round, `||` would
            // skip every row after the first one taken; this way all four are offered, and the
            // result is true if at least one was taken.
            for (int32_t mode : kChooseKeywordsModes) taken = sendField(mode) || taken;
            return taken;
        }
        case kCmdAddMarked: {
            // The part the user marked in any of the four rows.
            for (int32_t mode : kChooseKeywordsModes) {
                NimbTextField* field = GetChooseKeywordsField(mode);
                if (!field) continue;
                const QString selected = SelectedText(field);
                if (selected.isEmpty()) continue;
                FixedTextSource source(selected);
                return SendTextSource(this, &source, false);
            }
            return false;
        }
        default:
            return false;
    }
}

// ---- Menus ----

namespace {

QString Text(const char* text) { return NimbLocalizer::Localize(text); }

}  // namespace

// Each item pairs a text with its command code. A code of 0 stands for a separator, which both
// FillMenu and ShowMenu rely on, so no real command may use it.
QVThesaurus2::MenuItems QVThesaurus2::ApplyMenuItems() {
    return {
        {Text("$$$/QVThesaurus_TimedButton_Apply_Selection=Apply"), kCmdApply},
        {Text("$$$/QVThesaurus_TimedButton_Apply_PathOnly=Apply Path"), kCmdApplyPath},
        {Text("$$$/QVThesaurus_TimedButton_Apply_ChildrenOnly=Apply Children"), kCmdApplyChildren},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SynonymsOnly=Apply Synonyms"), kCmdApplySynonyms},
        {{}, 0},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SelectionAndPath=Apply with Path"),
         kCmdApplyWithPath},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SelectionAndChildren=Apply with Children"),
         kCmdApplyWithChildren},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SelectionAndSynonyms=Apply with Synonyms"),
         kCmdApplyWithSynonyms},
        {{}, 0},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SelectionAndPathAndChildren=Apply Selection, "
              "Path and Children"),
         kCmdApplyWithPathAndChildren},
        {Text("$$$/QVThesaurus_TimedButton_Apply_SelectionAndAll=Apply Selection, Path, "
              "Children and Synonyms"),
         kCmdApplyAll},
        {{}, 0},
        {Text("$$$/QVThesaurus_TimedButton_Apply_ChooseDialog=Open Selection Dialog..."),
         kCmdSelectionDialog},
    };
}

QVThesaurus2::MenuItems QVThesaurus2::ExchangeMenuItems() {
    return {
        {Text("$$$/QVThesaurus_Portling_Export=Export..."), kCmdExportBinary},
        {Text("$$$/QVThesaurus_Portling_Import=Import..."), kCmdImportBinary},
        {{}, 0},
        {Text("$$$/QVThesaurus_Portling_ExportAsText=Export as Text..."), kCmdExportText},
        {Text("$$$/QVThesaurus_Portling_ImportFromText=Import from Text..."), kCmdImportText},
        {{}, 0},
        {Text("$$$/QVThesaurus_Portling_ExportAsXML=Export as Xml"), kCmdExportXml},
        {Text("$$$/QVThesaurus_Portling_ImportFromXML=Import from Xml"), kCmdImportXml},
    };
}

QVThesaurus2::MenuItems QVThesaurus2::ContextMenuItems() {
    MenuItems items;
    // Each candidate is put to this module as a query first, so an apply that cannot act is left
    // out instead of being shown greyed. With no usable selection, for example, the four apply
    // entries disappear.
    for (const auto& item : ApplyMenuItems()) {
        // Only the plain and the "with" applies, and only when they can act.
        if (item.second == kCmdApply || item.second == kCmdApplyWithPath ||
            item.second == kCmdApplyWithChildren || item.second == kCmdApplyWithSynonyms ||
            item.second == kCmdSelectionDialog)
            if (NimbMessage::SendForResult(this, this, item.second, true)) items.push_back(item);
    }
    // While editing is locked the menu ends here, so it offers neither editing nor import and
    // export, and it can be empty.
    if (!iEditingAllowed) return items;
    // The separator is added only when apply items stand above it; otherwise the menu would begin
    // with a line.
    if (!items.empty()) items.push_back({{}, 0});
    const MenuItems editing = {
        {Text("$$$/QVThesaurus_New=New"), kCmdNewEntry},
        {Text("$$$/QVThesaurus_Cut=Cut"), kCmdCutEntry},
        {Text("$$$/QVThesaurus_Copy=Copy"), kCmdCopyEntry},
        {Text("$$$/QVThesaurus_Paste=Paste"), kCmdPasteEntry},
        {Text("$$$/QVThesaurus_Delete=Delete"), kCmdDeleteEntry},
        {{}, 0},
        {Text("$$$/QVThesaurus_SortUp=Sort ascending"), kCmdSortUp},
        {Text("$$$/QVThesaurus_SortDown=Sort descending"), kCmdSortDown},
        {{}, 0},
    };
    items.insert(items.end(), editing.begin(), editing.end());
    const MenuItems exchange = ExchangeMenuItems();
    items.insert(items.end(), exchange.begin(), exchange.end());
    return items;
}

// Separators are passed on as "-" with no target. Real items get this module as target, so
// UpdateEnabling can find out which of them are available.
void QVThesaurus2::FillMenu(NimbMenu& menu, const MenuItems& items) {
    for (const auto& [text, code] : items)
        (void)menu.AppendItem(code == 0 ? QStringLiteral("-") : text, code, code ? this : nullptr);
    menu.UpdateEnabling();
}

// Builds a menu of its own for callers that have none to fill. The command code travels in each
// action's data, and exec blocks until the user chooses or dismisses the menu. On dismissal it
// returns null and nothing is sent.
void QVThesaurus2::ShowMenu(const MenuItems& items) {
    QMenu menu;
    for (const auto& [text, code] : items) {
        if (code == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setEnabled(NimbMessage::SendForResult(this, this, code, true));
        action->setData(QVariant::fromValue(code));
    }
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen) (void)NimbMessage::Send(this, this, chosen->data().value<uint32_t>());
}

// ---- Messages ----

bool QVThesaurus2::HandleMessage(NimbMessage& message) {
    // The first handler to claim a message ends its journey: apply commands, then search, the
    // cases below, editing, files, window commands and finally the base class. Queries take the
    // same route, so a new command must answer its query without changing anything.
    const uint32_t code = message.GetCode();
    const bool query = message.IsEnableQuery();
    if (FindApplyCommand(code) || code == kCmdChooseKeywords) {
        // The dialog's command is enabled without looking at the selection, since its text comes
        // from the dialog and not from the browser's current entry.
        if (query) return code == kCmdApplySelectionDialog || CanApply();
        return HandleApply(code);
    }
    if (HandleSearchCommand(message)) return true;
    switch (code) {
        case kCmdAddAll:
        case kCmdAddItem:
        case kCmdAddPath:
        case kCmdAddChildren:
        case kCmdAddSynonyms:
        case kCmdAddMarked:
            if (query) return HasApplyReceiver();
            (void)HandleAddButton(code);
            return true;
        case kCmdCloseChooseKeywords:
            if (!query && iChooseKeywordsWindow) iChooseKeywordsWindow->Close();
            return false;
        case QVBrowserView::kMsgDoubleClick: {
            if (query) return true;
            // Also reached by pressing Return on a row. A disabled entry sends nothing, yet the
            // message still counts as handled.
            QVThesaurusObj* subject = ApplySubject();
            if (subject && !subject->IsRoot() && !subject->IsDisabled())
                (void)SendApply(kModeSelection);
            return true;
        }
        case kCmdApplyPopup:
        case kCmdApplyPopupTimed:
            if (query) return CanApply();
            ShowMenu(ApplyMenuItems());
            return true;
        case QVEntry::kCmdContextMenu:
            if (query) return CanApply();
            ShowMenu(ExchangeMenuItems());
            return true;
        case QVBrowserView::kMsgContextMenu:
            if (query) return true;
            // The browser's own menu is filled; without one the module shows its own.
            if (NimbMenu** menu = message.GetPayload<NimbMenu*>(); menu && *menu)
                FillMenu(**menu, ContextMenuItems());
            else
                ShowMenu(ContextMenuItems());
            return true;
        case QVBrowserView::kMsgSelectionChanged:
        case kMsgSeparatorChanged:
            if (!query) UpdateEditFields();
            return true;
        case QVBrowserView::kMsgChildCount:
        case QVBrowserView::kMsgCell:
        case QVBrowserView::kMsgGetData:
            // The answer does not travel in the return value: it is written into the browser that
            // sent the question, through its setters.
            if (!query) AnswerBrowser(code, message.GetSender());
            return true;
        case QVBrowserView::kMsgTabKey:
            if (!query) FocusSearchField();
            return true;
        default:
            break;
    }
    if (HandleEditCommand(message)) return true;
    if (HandleFileCommand(message)) return true;
    if (HandleWindowCommand(message)) return true;
    return NimbModule::HandleMessage(message);
}

bool QVThesaurus2::HandleWindowCommand(NimbMessage& message) {
    const bool query = message.IsEnableQuery();
    switch (message.GetCode()) {
        case QVEntry::kCmdOpenThesaurus:
            if (!query) ShowWindow();
            return true;
        case kMsgSaveSettings:
            if (!query) {
                WriteViewState();
                if (iSearchHandler) iSearchHandler->WritePrefs();
                if (iSelectionDialog) iSelectionDialog->WritePrefs();
                if (iWindow) iWindow->WritePrefs();
            }
            return true;
        case kMsgOpenEditArea:
            if (!query) OpenEditArea();
            return true;
        case kCmdToggleEditArea:
        case QVGallery::kCmdFavorites:
            if (!query) {
                // The edit area needs both an unfolded view and permission to edit, while the
                // search chapter follows the fold alone. Unfolding a locked thesaurus therefore
                // brings back the search chapter but leaves the edit area hidden.
                iFolded = !iFolded;
                if (iEditSuperview) iEditSuperview->SetVisible(!iFolded && iEditingAllowed);
                if (iSearchChapterView) iSearchChapterView->SetVisible(!iFolded);
                // The fold button also ends or begins the edit session.
                if (message.GetCode() == QVGallery::kCmdFavorites) {
                    if (iFolded)
                        CloseEditArea();
                    else
                        OpenEditArea();
                }
            }
            return true;
        case QVBrowserView::kMsgFontChanged:
            return true;
        case kCmdUnlockEditing:
            if (!query) (void)UnlockEditing();
            return true;
        default:
            return false;
    }
}

// ---- Selection and window ----

QVThesaurusObj* QVThesaurus2::EntryAtPath(const std::vector<int>& path) const {
    // Each index picks a child of the entry reached so far: {2, 0} leads to the root's third child
    // and then to that child's first. An empty path gives the root itself, so callers that need a
    // real entry must test IsRoot. Null means the path leads nowhere.
    QVThesaurusObj* entry = iRootEntry.get();
    for (int index : path) {
        if (!entry) return nullptr;
        entry = entry->GetChild(index);
    }
    return entry;
}

// The inverse of EntryAtPath. It climbs from the entry and puts each index in front: for the first
// child of the root's third child the path grows from {0} to {2, 0}. The root and null both give
// an empty path.
std::vector<int> QVThesaurus2::PathOf(const QVThesaurusObj* entry) {
    std::vector<int> path;
    for (; entry && entry->GetParent(); entry = entry->GetParent())
        path.insert(path.begin(), entry->GetParent()->IndexOfChild(entry));
    return path;
}

QVThesaurusObj* QVThesaurus2::GetSelectedEntry() const {
    // With a browser present its selection is the one that counts, because the user changes it
    // there directly. iSelection serves only when there is no view.
    if (iThesaurusView) return EntryAtPath(iThesaurusView->GetSelection());
    return EntryAtPath(iSelection);
}

void QVThesaurus2::SetSelectionPath(const std::vector<int>& path) {
    iSelection = path;
    if (iThesaurusView) iThesaurusView->SetSelection(path);
    // Needed because the browser does not report a selection set by its target, so no
    // kMsgSelectionChanged will arrive to refresh the fields.
    UpdateEditFields();
}

void QVThesaurus2::SelectEntry(const QVThesaurusObj* entry) { SetSelectionPath(PathOf(entry)); }

void QVThesaurus2::RefreshView() {
    if (!iThesaurusView) return;
    // A path that no longer leads to an entry is cut back to where it still does.
    std::vector<int> path = iThesaurusView->GetSelection();
    while (!path.empty() && !EntryAtPath(path)) path.pop_back();
    iThesaurusView->SetSelection(path);
}

// ---- The browser's questions ----

QVThesaurusObj* QVThesaurus2::BrowserSubject(NimbObject* sender) const {
    // From the browser, the item it asks about; from anywhere else, the selection.
    if (iThesaurusView && sender == iThesaurusView)
        return EntryAtPath(iThesaurusView->GetQueryPath());
    return GetSelectedEntry();
}

// The query path is meaningful only while the browser is asking, so this must run during its
// message and not later. When the path leads to no entry the count is 0, the data is null and the
// cell is left as the browser prepared it.
void QVThesaurus2::AnswerBrowser(uint32_t code, NimbObject* sender) {
    auto* browser = dynamic_cast<QVBrowserView*>(sender);
    if (!browser) return;
    QVThesaurusObj* entry = EntryAtPath(browser->GetQueryPath());
    switch (code) {
        case QVBrowserView::kMsgChildCount:
            browser->SetChildCount(entry ? entry->CountChildren() : 0);
            break;
        case QVBrowserView::kMsgCell:
            if (entry)
                browser->SetCell(entry->GetTitle(),
                                 entry->CountChildren() > 0 ? iFolderIcon : QIcon(),
                                 entry->IsDisabled());
            break;
        case QVBrowserView::kMsgGetData:
            // The browser receives a bare pointer into the tree and does not own it, so a value it
            // keeps is valid only as long as the entry exists.
            browser->SetCellValue(entry);
            break;
        default:
            break;
    }
}

void QVThesaurus2::FocusSearchField() {
    // Focus moves only when the search panel sits in the same window as the module; otherwise Tab
    // in the browser would pull the user into another window.
    if (iSearchHandler && iSearchHandler->GetAllContainingView() &&
        iSearchHandler->GetAllContainingView()->GetWindow() == GetWindow())
        iSearchHandler->FocusSearchField();
}

void QVThesaurus2::ShowWindow() {
    if (!iWindow) return;
    iWindow->Show();
    // Open behind other windows, it comes forward as the others do.
    iWindow->BringToFront();
}

void QVThesaurus2::ReadViewState() {
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    if (!store) return;
    // Only a stored "folded" changes anything; with no stored value the view stays as the resource
    // made it. The recursive box likewise falls back to its own initial state.
    if (store->GetBool(kKeyFoldView, false)) {
        iFolded = true;
        if (iEditSuperview) iEditSuperview->Hide();
        if (iSearchChapterView) iSearchChapterView->Hide();
    }
    if (iRecursiveButton)
        iRecursiveButton->SetChecked(store->GetBool(kKeyRecursive, iRecursiveButton->IsChecked()));
}

void QVThesaurus2::WriteViewState() {
    NimbApplication* app = NimbApplication::GetApplication();
    NimbPrefSpace* store = app ? app->GetPrefSpace() : nullptr;
    if (!store) return;
    store->SetBool(kKeyFoldView, iFolded);
    store->SetBool(kKeyRecursive, IsRecursiveSort());
}

// Without the check box, sorting counts as recursive.
bool QVThesaurus2::IsRecursiveSort() const {
    return !iRecursiveButton || iRecursiveButton->IsChecked();
}

// ---- Password panel ----

void QVThesaurus2::ShowPasswordPanel() {
    // The flag does the locking, not the hidden panel: it takes the editing entries out of the
    // context menu and keeps the edit area hidden when the view is unfolded.
    iEditingAllowed = false;
    if (iEditSuperview) iEditSuperview->Hide();
    if (iPasswordSuperview) iPasswordSuperview->Show();
    UpdateEditEnabling();
}

void QVThesaurus2::ShowEditPanel() {
    iEditingAllowed = true;
    if (iPasswordSuperview) iPasswordSuperview->Hide();
    // Unlocking respects the fold state: in a folded view the edit area stays hidden until the
    // user unfolds it.
    if (iEditSuperview) iEditSuperview->SetVisible(!iFolded);
    UpdateEditEnabling();
}

// Cancelling ends quietly, while a wrong password shows an alert. Both return false and leave the
// panels and the permission as they were, and each call asks only once.
bool QVThesaurus2::UnlockEditing() {
    const std::optional<QString> answer = AskPassword();
    if (!answer) return false;
    if (!QVAppGlobals::GetInstance()->CheckThesaurusPassword(*answer)) {
        NimbAlert::Caution(
            NimbLocalizer::Localize("$$$/Password wrong. Try again.=Password wrong. Try again."));
        return false;
    }
    ShowEditPanel();
    return true;
}
