/*
 * Keeps the list of caption editors and runs the commands that reach beyond a single one. An
 * editor is built from the editor module and a mask module whose views move into it; it then joins
 * iEditors and leaves through DeleteEditor at once, or through CloseLater and the next Idle.
 * Commands arrive in HandleMessage and go to the front editor, to the description manager or over
 * a set of pictures, where ApplyToEach changes open editors in place and opens, saves and closes
 * hidden ones for the rest. FinishCreate has to run before Start, because the preferences fall
 * back on the defaults it sets.
 */
#include "editor/QVEditorMgr.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVRunReadAhead.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMaskModule.h"
#include "editor/QVEditorWin.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHiddenEditorRun.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbList.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbCursor.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbPictureView.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"

NIMB_DEFINE_CLASS(QVEditorMgr, NimbModule)

namespace {

// The view's widget when widgets can exist (a GUI application runs); null
// otherwise, so headless callers never make one.
QWidget* WidgetOf(NimbView* view) {
    if (!view || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return view->GetWidget();
}

// Not owned here. The constructor and Start set it; FreeMembers and the destructor clear it only
// while it still names their own manager, so the end of an older manager does not unseat a newer
// one.
QVEditorMgr* gInstance = nullptr;

// The one manager is also the editors the asset manager asks.
void BecomeInstance(QVEditorMgr* manager) {
    gInstance = manager;
    QVAssetMgr::SetEditors(manager);
}
// Zero means that no custom mask was set; CreateEditorModule then goes straight to the installed
// custom mask.
uint32_t gCustomMaskId = 0;

constexpr const char* kCustomMaskModule = "EditorMaskCustomModule";
constexpr const char* kDefaultMaskModule = "EditorMaskModule";
constexpr uint32_t kInstalledCustomMask = FourCC("mkcu");
// Side of the white square that GetEmptyPicture paints when the stored picture cannot be loaded.
constexpr int32_t kEmptyPictureSide = 114;

// Such a message only asks whether a command is available, so a handler has to answer it without
// carrying the command out.
bool IsQuery(const NimbMessage& message) { return message.IsEnableQuery(); }

// A picture whose open editor took the description: it waits there unsaved.
NimbWString WaitsInEditorText(const NimbWString& name) {
    return QStringLiteral("%1 (%2)").arg(
        name, NimbLocalizer::Localize("$$$/QVEditorMgr_WaitsInEditor=changed in its open editor, "
                                      "not saved yet"));
}

// Goes through the pictures in order, each a step of the run's progress: a
// picture open in an editor gets the change there, for its user to see and
// save (`applyOpen`); any other is opened hidden, changed (`applyHidden`),
// saved and closed. Answers how many Stop left unreached.
int32_t ApplyToEach(const QVEditorMgr& manager, QVHiddenEditorRun& run, QVAssetHandler* handler,
                    const std::vector<QVAsset*>& pictures,
                    const std::function<void(QVEditor&)>& applyOpen,
                    const std::function<void(QVEditor&)>& applyHidden) {
    const int32_t total = int32_t(pictures.size());
    QVRunReadAhead ahead(pictures);
    // With 4 pictures the third pass has i = 2: Step is told that 2 remain and that the run is at
    // 0.5. If it answers false, 2 is returned, and pictures 0 and 1 count as reached.
    for (int32_t i = 0; i < total; ++i) {
        // Stop ends the run before the next picture; the current one was finished.
        if (!run.Step(total - i, double(i) / total)) return total - i;
        QVAsset* asset = pictures[size_t(i)];
        ahead.Reached(size_t(i));
        if (QVEditor* open = manager.FindEditorForAsset(asset)) {
            applyOpen(*open);
            run.NoteNotSaved(WaitsInEditorText(asset->GetName()));
            continue;
        }
        // A picture that gets no editor is named by the run, with its reason.
        QVEditor* editor = run.Open(handler, asset);
        if (!editor) continue;
        applyHidden(*editor);
        // A save may still be under way when Save returns. The outcome is reported as known only
        // for one that is not.
        const bool pending = run.Save(editor).Pending();
        run.Close(editor);
        if (!pending) run.OutcomeKnown(asset);
    }
    return 0;
}

// The handler's marked pictures in their order (no folders, no placeholders).
std::vector<QVAsset*> MarkedPictures(const QVAssetHandler& handler) {
    std::vector<QVAsset*> pictures;
    for (int32_t i = 0; i < handler.GetMarkedCount(); ++i)
        if (QVAsset* asset = handler.GetMarked(i);
            asset && !asset->IsFolder() && !asset->IsRemoved())
            pictures.push_back(asset);
    return pictures;
}

// Pictures retained while it lasts: an asset the gallery drops from its list
// (its file gone) stays whole for whoever still names it, and goes with the
// last release.
class HeldPictures {
public:
    // The list must hold no null, since each entry is retained unchecked; MarkedPictures filters
    // them out beforehand. A picture listed twice is retained twice and released twice, so its
    // count stays balanced.
    explicit HeldPictures(std::vector<QVAsset*> pictures) : iPictures(std::move(pictures)) {
        for (QVAsset* asset : iPictures) asset->Retain();
    }
    ~HeldPictures() {
        for (QVAsset* asset : iPictures) (void)asset->Release();
    }
    // A copy would release the same pictures again without having retained them.
    HeldPictures(const HeldPictures&) = delete;
    HeldPictures& operator=(const HeldPictures&) = delete;
    const std::vector<QVAsset*>& Get() const { return iPictures; }

private:
    std::vector<QVAsset*> iPictures;
};

// Without an application object the state reads as running, so a headless caller gets an answer
// too.
int32_t AppState() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetState() : NimbApplication::kStateRunning;
}

// Walks the view tree depth first and appends entries in the order of the subviews, leaving out
// those already listed. The search does not go down into an entry: its own subviews are its
// business.
void CollectEntries(NimbView* view, std::vector<QVEntry*>& list) {
    for (NimbView* sub : view->GetSubviews()) {
        if (auto* entry = dynamic_cast<QVEntry*>(sub)) {
            if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
            continue;
        }
        CollectEntries(sub, list);
    }
}

// Moves the mask's views and entries into the editor; the mask module keeps
// nothing the editor uses afterwards.
void TakeOverMask(QVEditor* editor, NimbModule* maskModule) {
    // A module of another class gives null here. The mask view is then null as well, and the
    // editor keeps its views and entries as they were.
    auto* mask = dynamic_cast<QVEditorMaskModule*>(maskModule);
    NimbView* maskView = mask ? mask->GetMaskView() : nullptr;
    NimbView* container = editor->GetMaskContainerView();
    if (maskView && container) {
        NimbWindow* window = editor->GetEditorWindow();
        const QSize maskSize = maskView->GetSize();
        const QSize containerSize = container->GetSize();
        if (window) {
            const QSize size = window->GetSize();
            // The window changes by the difference between mask and container: a 600 by 400 window
            // with a 500 by 300 container and a 520 by 360 mask becomes 620 by 460.
            window->SetSize(size.width() + maskSize.width() - containerSize.width(),
                            size.height() + maskSize.height() - containerSize.height());
        }
        // The view must change its owner, not just its place: it is taken from its superview or,
        // as a root object, from the module. Otherwise it would go when CreateEditorModule deletes
        // the mask. The plain pointer maskView stays usable afterwards because the container now
        // owns the view.
        NimbPtr<NimbView> taken;
        if (NimbView* parent = maskView->GetSuperview())
            taken = parent->RemoveSubview(maskView);
        else if (NimbPtr<NimbObject> object = maskModule->TakeObject(maskView))
            taken.reset(static_cast<NimbView*>(object.release()));
        if (taken) {
            container->AddSubview(std::move(taken));
            maskView->MoveTo(0, 0);
            maskView->Show();
        }
        // Only a real widget has limits to ask for, and WidgetOf answers null in a headless run. A
        // widget without a layout may give an invalid hint of -1 by -1; expandedTo then lets the
        // set minimum win.
        if (window && WidgetOf(window)) {
            // Never smaller than the window's own limits allow.
            const QSize minimum =
                WidgetOf(window)->minimumSizeHint().expandedTo(WidgetOf(window)->minimumSize());
            const QSize size = window->GetSize().expandedTo(minimum);
            window->SetSize(size.width(), size.height());
        }
    }
    // The mask's own list goes first because it gives the tab order. CollectEntries afterwards
    // adds only entries that stand in the view tree but were missing from that list.
    std::vector<QVEntry*>& entries = editor->GetEntryList();
    if (mask) {
        for (QVEntry* entry : mask->GetEntryList())
            if (entry && std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
        mask->GetEntryList().clear();
    }
    if (maskView) CollectEntries(maskView, entries);
}

}  // namespace

// The manager is the instance as soon as it is constructed, so code that runs while it is still
// loading can already reach it through GetInstance.
QVEditorMgr::QVEditorMgr() { BecomeInstance(this); }

QVEditorMgr::~QVEditorMgr() {
    if (gInstance == this) BecomeInstance(nullptr);
}

QVEditorMgr* QVEditorMgr::GetInstance() { return gInstance; }

NimbPtr<QVEditorMgr> QVEditorMgr::CreateInstance() {
    NimbPtr<NimbModule> module = NimbModule::Create(kModuleName, kModuleCode, -1);
    // The first owner lets go before the second takes the pointer, so two smart pointers never
    // hold the same manager. A module of another class is dropped below, and a bare manager takes
    // its place.
    if (auto* manager = dynamic_cast<QVEditorMgr*>(module.get())) {
        (void)module.release();
        return NimbPtr<QVEditorMgr>(manager);
    }
    module.reset();
    // No resource: a manager without menu and description windows still
    // opens, saves and closes editors.
    auto manager = MakeNimb<QVEditorMgr>();
    (void)manager->Init();
    (void)manager->FinishCreate();
    (void)manager->Start();
    return manager;
}

void QVEditorMgr::SetCustomMaskId(uint32_t code) {
    // The first non-zero code wins; later calls and a zero change nothing. The reserved menu item
    // is therefore removed once for an accepted code and not again.
    if (gCustomMaskId != 0 || code == 0) return;
    gCustomMaskId = code;
    if (QVAppServices* app = QVAppServices::Get()) app->RemoveReservedMenuItem();
}

uint32_t QVEditorMgr::GetCustomMaskId() { return gCustomMaskId; }

// Opens the way for another SetCustomMaskId. Only the code is cleared; the menu item removed for
// it is not put back.
void QVEditorMgr::ResetCustomMaskId() { gCustomMaskId = 0; }

// ---- life cycle ----------------------------------------------------------------------

NimbErr QVEditorMgr::Init() { return NimbModule::Init(); }

NimbErr QVEditorMgr::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    struct Ref {
        const char* name;
        NimbObject** target;
    };
    NimbObject* menu = nullptr;
    NimbObject* nameWin = nullptr;
    NimbObject* listWin = nullptr;
    NimbObject* nameField = nullptr;
    NimbObject* listBox = nullptr;
    NimbObject* listName = nullptr;
    NimbObject* clipboards = nullptr;
    const Ref refs[] = {{"iMenuEnglish", &menu},        {"iGetsettingsNameWin", &nameWin},
                        {"iEditsettingsWin", &listWin}, {"iNewSettingsNameTF", &nameField},
                        {"iSettingsListBox", &listBox}, {"iSettingsNameTF", &listName},
                        {"iClipboardMgr", &clipboards}};
    // Each member is optional, but the names are tried in this order only. If the stream's next
    // member has another name, the reference stays null and the next name is tried: a resource
    // with iMenuEnglish followed by iSettingsListBox passes over the three names in between.
    for (const Ref& ref : refs) {
        if (stream.NextMemberName() != ref.name) continue;
        err = stream.ReadReference(ref.name, *ref.target);
        if (err != kNoErr) return err;
    }
    // The references were read as plain objects, so one of an unexpected class ends up null here,
    // just like a missing one. The rest of the class has to expect null in these members.
    iMenuEnglish = dynamic_cast<NimbMenu*>(menu);
    iGetsettingsNameWin = dynamic_cast<NimbWindow*>(nameWin);
    iEditsettingsWin = dynamic_cast<NimbWindow*>(listWin);
    iNewSettingsNameTF = dynamic_cast<NimbTextField*>(nameField);
    iSettingsListBox = dynamic_cast<NimbListBox*>(listBox);
    iSettingsNameTF = dynamic_cast<NimbTextField*>(listName);
    iClipboardMgr = dynamic_cast<QVClipboardMgr*>(clipboards);
    return kNoErr;
}

NimbErr QVEditorMgr::FinishCreate() {
    NimbErr err = NimbModule::FinishCreate();
    if (err != kNoErr) return err;
    // These are the values that hold where the preferences have none: ReadPrefsFrom passes the
    // present value of each stored member as its fallback. Setting them after Start would
    // overwrite what was read.
    iNextAfterShow = iKeepHiddenIptc = true;
    iAutoPreview = iDeleteExif = false;
    iPrintPictureMode = 1;
    iPrintRestrictedMode = iPreviewAlertPending = iPrintPreview = iCanEditTitles = true;
    iPrintScaleToFit = false;
    iPrintRotateToFit = true;
    iAutoInsertOption = 0;
    iDefinitionsLoaded = false;
    return kNoErr;
}

NimbErr QVEditorMgr::Start() {
    NimbErr err = NimbModule::Start();
    // Set once more, so that the manager started last is the instance, whatever the order in which
    // managers were constructed.
    BecomeInstance(this);
    if (!iClipboardMgr) {
        // The description manager normally comes with the resource.
        iOwnedClipboardMgr = MakeNimb<QVClipboardMgr>();
        (void)iOwnedClipboardMgr->Init();
        iClipboardMgr = iOwnedClipboardMgr.get();
    }
    // The menu is null when there was no resource. The description manager is told so, and
    // InsertCaptionMenu then returns at once.
    iClipboardMgr->SetMenu(iMenuEnglish);
    InsertCaptionMenu();
    iClipboardMgr->FocusNameField();
    iClipboardMgr->RebuildMenu();
    ReadPrefs();
    // An error of the base class is handed back only here, so it does not keep the menu and the
    // preferences from being set up.
    return err;
}

void QVEditorMgr::InsertCaptionMenu() {
    // The menu goes into the bar once. The flag is set only after the insertion, so a call made
    // before there is a menu bar can be repeated later.
    if (!iMenuEnglish || iMenuInserted) return;
    NimbMenuBar* bar = NimbMenuBar::GetMenuBar();
    if (!bar) return;
    // The description list is the manager's, whichever window is in front.
    if (NimbMenuItem* list = iMenuEnglish->FindItem(QVEditor::kMsgEditDescriptions))
        list->SetTarget(this);
    // The bar owns its menus: the menu leaves this module's objects.
    NimbPtr<NimbObject> taken = TakeObject(iMenuEnglish);
    if (!taken) return;
    QVAppServices* app = QVAppServices::Get();
    NimbMenu* modules = app ? app->GetModulesMenu() : nullptr;
    // With the modules menu at index 5 the caption menu is inserted at 4; with it at 0 the
    // position is held at 0. If the bar has no modules menu the index is -1, and the menu goes to
    // the end.
    const int32_t index = modules ? bar->IndexOf(modules) : -1;
    (void)bar->InsertMenu(NimbPtr<NimbMenu>(static_cast<NimbMenu*>(taken.release())),
                          index < 0 ? bar->CountItems() : std::max(0, index - 1));
    iMenuInserted = true;
}

// Takes the manager's things apart in order: posted messages first, so none arrives at a
// half-emptied manager, then the editors, and only after them the definitions their entries are
// bound to. The base class comes last.
void QVEditorMgr::FreeMembers() {
    (void)NimbMessageQueue::Get().RemovePostedMessages(this);
    // Editors still open (the application closes them before it quits) go
    // with the manager rather than outlive the list that owns them; a window
    // still shown is where the next start puts the editor.
    for (QVEditor* editor : iEditors)
        if (NimbWindow* window = editor->GetEditorWindow(); window && window->IsVisible())
            window->WritePrefs();
    DeleteAllEditors();
    // Editors queued for closing were taken out of the list: they go now.
    std::vector<QVEditor*> later;
    // The queue is emptied into a local list before the walk, so that whatever an editor sets off
    // while it goes cannot change the list being walked.
    later.swap(iCloseLater);
    for (QVEditor* editor : later) editor->Dispose();
    for (QVEntryControl* definition : iDefinitions) NimbDeleter()(definition);
    iDefinitions.clear();
    if (NimbApplication* app = NimbApplication::GetApplication(); app && app->IsIdler(this))
        app->RemoveIdler(this);
    iEmptyPicture.reset();
    // The pointer names either the description manager from the resource or the owned one. In the
    // second case it would be left dangling by the reset below.
    if (iClipboardMgr == iOwnedClipboardMgr.get()) iClipboardMgr = nullptr;
    iOwnedClipboardMgr.reset();
    if (gInstance == this) BecomeInstance(nullptr);
    NimbModule::FreeMembers();
}

// ---- preferences -------------------------------------------------------------------------

void QVEditorMgr::ReadPrefs() {
    // Without an application there is no preference space, and the defaults from FinishCreate stay
    // in force.
    NimbApplication* app = NimbApplication::GetApplication();
    if (NimbPrefSpace* prefs = app ? app->GetPrefSpace() : nullptr) ReadPrefsFrom(*prefs);
}

void QVEditorMgr::WritePrefs() const {
    NimbApplication* app = NimbApplication::GetApplication();
    if (NimbPrefSpace* prefs = app ? app->GetPrefSpace() : nullptr) WritePrefsTo(*prefs);
}

void QVEditorMgr::ReadPrefsFrom(const NimbPrefSpace& prefs) {
    iNextAfterShow = prefs.GetBool(kPrefNextAfterShow, iNextAfterShow);
    iKeepHiddenIptc = prefs.GetBool(kPrefKeepHiddenIptc, iKeepHiddenIptc);
    iAutoPreview = prefs.GetBool(kPrefAutoPreview, iAutoPreview);
    iPrintPictureMode = prefs.GetInt(kPrefPrintPictureMode, iPrintPictureMode);
    iPrintRestrictedMode = prefs.GetBool(kPrefPrintRestrictedMode, iPrintRestrictedMode);
    iPrintScaleToFit = prefs.GetBool(kPrefPrintScaleToFit, iPrintScaleToFit);
    iPrintRotateToFit = prefs.GetBool(kPrefPrintRotateToFit, iPrintRotateToFit);
    iPrintPreview = prefs.GetBool(kPrefPrintPreview, iPrintPreview);
    iAutoInsertOption = prefs.GetInt(kPrefAutoInsertOption, iAutoInsertOption);
    iDeleteExif = prefs.GetBool(kPrefDeleteExif, iDeleteExif);
}

// Writes the same ten keys that ReadPrefsFrom reads. A new setting belongs in both, or it is lost
// at the next start. iPreviewAlertPending and iCanEditTitles have defaults but are not stored.
void QVEditorMgr::WritePrefsTo(NimbPrefSpace& prefs) const {
    prefs.SetBool(kPrefNextAfterShow, iNextAfterShow);
    prefs.SetBool(kPrefKeepHiddenIptc, iKeepHiddenIptc);
    prefs.SetBool(kPrefAutoPreview, iAutoPreview);
    prefs.SetInt(kPrefPrintPictureMode, iPrintPictureMode);
    prefs.SetBool(kPrefPrintRestrictedMode, iPrintRestrictedMode);
    prefs.SetBool(kPrefPrintScaleToFit, iPrintScaleToFit);
    prefs.SetBool(kPrefPrintRotateToFit, iPrintRotateToFit);
    prefs.SetBool(kPrefPrintPreview, iPrintPreview);
    prefs.SetInt(kPrefAutoInsertOption, iAutoInsertOption);
    prefs.SetBool(kPrefDeleteExif, iDeleteExif);
}

// ---- building editors -------------------------------------------------------------------

QVEditor* QVEditorMgr::CreateEditorModule() {
    // The editor comes back in no list. The caller has to pass it to AddEditor, as CreateEditor
    // and LoadFieldDefinitions do, or the manager will never dispose of it.
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVEditor::kModuleName, QVEditor::kModuleCode, -1);
    auto* editor = dynamic_cast<QVEditor*>(module.get());
    if (!editor) return nullptr;
    (void)module.release();

    // Masks are tried from the most particular to the most general, and the first that loads is
    // used: the set custom code, the installed custom mask, the mask for the size code, then the
    // default module.
    NimbPtr<NimbModule> mask;
    if (gCustomMaskId != 0) {
        mask = NimbModule::Create(kCustomMaskModule, gCustomMaskId, -1);
        // The entry controls are told which custom mask is in use: the set code here, 1 for the
        // installed mask below. The program's own masks leave that value untouched.
        if (mask) QVEntryControl::SetCustomMaskCode(int32_t(gCustomMaskId));
    }
    if (!mask) {
        mask = NimbModule::Create(kCustomMaskModule, kInstalledCustomMask, -1);
        if (mask) QVEntryControl::SetCustomMaskCode(1);
    }
    if (!mask) {
        QVAppGlobals* globals = QVAppGlobals::GetInstance();
        // Without globals kSizeCode10 is taken. A code unknown to MaskNameForSizeCode gives a null
        // name, and the default mask steps in.
        const uint32_t sizeCode = globals ? globals->GetDateMode() : QVAppGlobals::kSizeCode10;
        if (const char* name = QVEditorMaskModule::MaskNameForSizeCode(sizeCode))
            mask = NimbModule::Create(name, sizeCode, -1);
    }
    if (!mask) mask = NimbModule::Create(kDefaultMaskModule, QVAppGlobals::kSizeCode01, -1);
    if (mask) {
        // The views have to move out, and the first handler has to be read, before the mask module
        // is deleted a few lines down.
        TakeOverMask(editor, mask.get());
        auto* maskModule = dynamic_cast<QVEditorMaskModule*>(mask.get());
        NimbView* first = maskModule ? maskModule->GetFirstHandler() : nullptr;
        editor->SetFirstHandler(first);
        mask.reset();
    }
    // These two calls come after the mask's entries have joined the editor; earlier they would
    // find its entry list without them.
    editor->AnnounceLoaded();
    (void)editor->BindEntryDefinitions();
    return editor;
}

QVEditor* QVEditorMgr::OpenEditorForFile(const NimbFile* file) {
    if (!file || file->GetPath().isEmpty()) return nullptr;
    // Only a picture that is there opens: an editor over nothing could only
    // fail to save.
    if (!NimbFile(file->GetPath()).Exists() || NimbFile(file->GetPath()).IsFolder()) {
        NimbAlert::Stop(
            NimbLocalizer::Localize("$$$/QVEditorMgr_FileNotFound=The file could not be "
                                    "found:") +
            QStringLiteral(" ") + NimbFileName::Display(file->GetPath()));
        return nullptr;
    }
    // Created after the alert above, so the busy cursor covers only the loading and not the time
    // the user takes to read a message. It ends with the function.
    NimbCursor::WatchGuard watch;
    QVAsset* asset = QVAsset::GetAssetForFileCopy(*file);
    if (!asset) return nullptr;
    // Held until the end of the call, so the picture cannot go while the handler and the editor
    // are set up around it.
    asset->Retain();
    auto made = MakeNimb<QVAssetHandler>();
    (void)made->Init();
    // From here on the handler lives by its reference count and no longer by the smart pointer.
    // The Release at the end gives up this function's share, so the handler goes then unless the
    // editor has kept it.
    QVAssetHandler* handler = made.release();
    handler->AddAsset(asset);
    handler->Retain();
    QVEditor* editor = nullptr;
    if (QVEditorMgr* manager = GetInstance())
        editor = manager->ShowEditorFor(handler, asset, true, true);
    (void)handler->Release();
    (void)asset->Release();
    return editor;
}

QVEditor* QVEditorMgr::OpenEditorForPath(const NimbFile* file) {
    if (!file) return nullptr;
    // The opening works on a copy and so does not depend on the caller's object, whatever its
    // class.
    NimbPtr<NimbFile> copy = file->Clone();
    return OpenEditorForFile(copy.get());
}

void QVEditorMgr::OpenPicture() {
    NimbPtr<NimbFile> chosen =
        NimbFileDialog::ChooseOpenFile(NimbLocalizer::Localize("$$$/Open Picture=Open Picture"));
    if (chosen) (void)OpenEditorForFile(chosen.get());
}

QVEditor* QVEditorMgr::ShowEditorFor(QVAssetHandler* handler, QVAsset* asset, bool show,
                                     bool viewer) {
    // A picture that already has an editor gets no second one: the existing window comes forward,
    // without a new preview or automatic insert. It takes the given handler only if it has none,
    // so its present list of pictures is not exchanged. A null asset finds nothing, so an editor
    // for a description is always a new one.
    if (QVEditor* existing = FindEditorForAsset(asset)) {
        if (!existing->GetAssetHandler() && handler) existing->SetAssetHandler(handler);
        BringToFront(existing);
        return existing;
    }
    QVEditor* editor = CreateEditor(handler, asset, viewer);
    if (!editor) return nullptr;
    if (show) {
        // The preview is asked for before the editor's window is shown and raised, so that the
        // editor ends up in front of it.
        if (iAutoPreview) (void)NimbMessage::Send(this, editor, QVEditor::kMsgShowPreview);
        NimbWindow* window = editor->GetEditorWindow();
        if (window) {
            window->Show();
            window->BringToFront();
            editor->FocusFirstHandler();
        }
        if (asset && asset->GetFile()) {
            if (QVAppServices* app = QVAppServices::Get())
                app->AddRecentItem(*asset->GetFile(), -1);
        }
    }
    // Not tied to `show`: an editor created without being shown gets its automatic insert too.
    // Handler and asset have been set by then.
    editor->AutoInsertOnOpen();
    return editor;
}

QVEditor* QVEditorMgr::CreateEditor(QVAssetHandler* handler, QVAsset* asset, bool viewer) {
    if (QVEditor* existing = FindEditorForAsset(asset)) {
        if (!existing->GetAssetHandler() && handler) existing->SetAssetHandler(handler);
        return existing;
    }
    // Folders are refused before the costly editor module is built.
    if (asset && asset->IsFolder()) return nullptr;
    QVEditor* editor = CreateEditorModule();
    if (!editor) return nullptr;
    // The editor joins the list before its asset is set, so code that SetAsset sets off can
    // already find it there.
    AddEditor(editor);
    editor->SetAssetHandler(handler);
    editor->SetAsset(asset);
    // The size and place the last editor window was left at.
    if (NimbWindow* window = editor->GetEditorWindow()) window->ReadPrefs();
    // Must follow ReadPrefs: only at its stored place can the window be found to lie exactly on
    // another editor's window.
    CascadeWindow(editor);
    // The flag and the added user belong together: the flag marks an editor for which AddUser was
    // called. A request with `viewer` but no handler gets neither.
    if (viewer && handler) {
        editor->SetHandlerViewer(true);
        handler->AddUser();
    }
    return editor;
}

// Shifts the window down and to the right until its top left corner is not exactly that of another
// editor's window. After each shift the list is searched again from the start, because the new
// place may be that of an editor already passed.
void QVEditorMgr::CascadeWindow(QVEditor* editor) {
    NimbWindow* window = editor ? editor->GetEditorWindow() : nullptr;
    if (!window) return;
    const QPoint start = window->GetFrame().topLeft();
    QPoint pos = start;
    int32_t shifts = 0;
    bool stop = false;
    bool moved = true;
    while (moved && !stop) {
        moved = false;
        for (QVEditor* other : iEditors) {
            if (other == editor) continue;
            NimbWindow* otherWindow = other->GetEditorWindow();
            if (!otherWindow || otherWindow->GetFrame().topLeft() != pos) continue;
            ++shifts;
            // At every such multiple the row begins again at the first place, moved right by two
            // pixels for each shift so far, so that it does not lie on the earlier row. If the
            // constant were 10, the tenth shift would begin 20 to the right of the start, and the
            // step below is added to that.
            if (shifts % kCascadeResetEvery == 0) {
                pos = start;
                pos.rx() += shifts * 2;
            }
            // Ends the search even if every place tried was taken. This last step is still made,
            // so the window may then share its place with another.
            if (shifts >= kCascadeMaxShifts) stop = true;
            pos += QPoint(kCascadeStep, kCascadeStep);
            moved = true;
            break;
        }
    }
    if (pos != start) window->MoveTo(pos.x(), pos.y());
}

// ---- the editor list ----------------------------------------------------------------------

QVEditor* QVEditorMgr::GetEditor(int32_t index) const {
    // An index outside the list gives null, and RemoveEditorAt relies on that to leave the list
    // alone.
    if (index < 0 || index >= GetEditorCount()) return nullptr;
    return iEditors[size_t(index)];
}

void QVEditorMgr::AddEditor(QVEditor* editor) {
    if (editor) iEditors.push_back(editor);
}

// Takes the editor out of the list without disposing of it; from then on the caller has to see to
// it. RemoveEditorAt works the same way.
void QVEditorMgr::RemoveEditor(QVEditor* editor) { std::erase(iEditors, editor); }

QVEditor* QVEditorMgr::RemoveEditorAt(int32_t index) {
    QVEditor* editor = GetEditor(index);
    if (editor) iEditors.erase(iEditors.begin() + index);
    return editor;
}

void QVEditorMgr::DeleteEditor(QVEditor* editor) {
    if (!editor) return;
    // The editor leaves both lists before Dispose, so nothing that runs while it goes can find it
    // there, and Idle cannot dispose of it a second time.
    RemoveEditor(editor);
    std::erase(iCloseLater, editor);
    editor->Dispose();
}

void QVEditorMgr::CloseLater(QVEditor* editor) {
    if (!editor) return;
    NimbApplication* app = NimbApplication::GetApplication();
    if (app && !app->IsIdler(this)) app->AddIdler(this);
    // The editor leaves iEditors at once, so lookups such as FindEditorForAsset no longer find it,
    // yet it stays alive until Idle takes it. Queued twice, it still stands in the queue once.
    RemoveEditor(editor);
    if (std::find(iCloseLater.begin(), iCloseLater.end(), editor) == iCloseLater.end())
        iCloseLater.push_back(editor);
    // While the queue was empty GetNextIdleTime answered WhenWoken, so without this call the new
    // entry could wait unnoticed.
    if (app) app->WakeIdler(this);
}

// The first editor is read afresh each time, because DeleteEditor shortens the list and would
// invalidate an iterator.
void QVEditorMgr::DeleteAllEditors() {
    while (!iEditors.empty()) DeleteEditor(iEditors.front());
}

// Empties the list without disposing of anything. The editors must have another owner by then,
// since this manager will not free them any more.
void QVEditorMgr::ForgetAllEditors() { iEditors.clear(); }

bool QVEditorMgr::Idle() {
    if (iCloseLater.empty()) return false;
    while (!iCloseLater.empty()) {
        QVEditor* editor = iCloseLater.front();
        iCloseLater.erase(iCloseLater.begin());
        NimbWindow* window = editor->GetEditorWindow();
        // The editor is no longer in iEditors, so a close request that its window sends to
        // HandleCloseRequest finds nothing to delete there. The deletion is left to the lines
        // below, which still need the pointer.
        if (window && window->IsVisible()) window->Close();
        // A window that is still visible has refused to close, so its editor goes back into the
        // list and lives on.
        if (window && window->IsVisible())
            AddEditor(editor);
        else
            DeleteEditor(editor);
    }
    // The idler is not removed from within its own call. The posted message does that later in
    // HandleMessage.
    NimbMessage::Post(this, this, kMsgIdleDone);
    return false;
}

NimbIdleTime QVEditorMgr::GetNextIdleTime() {
    return iCloseLater.empty() ? NimbIdleTime::WhenWoken() : NimbIdleTime::Now();
}

QVEditor* QVEditorMgr::GetFrontEditor() const {
    for (QVEditor* editor : iEditors)
        if (editor->IsFront()) return editor;
    return nullptr;
}

QVEditor* QVEditorMgr::FindEditorForAsset(QVAsset* asset) const {
    if (!asset) return nullptr;
    // Compares files, not pointers, so two asset objects for the same file lead to the same
    // editor.
    for (QVEditor* editor : iEditors)
        if (QVAsset* shown = editor->GetAsset(); shown && shown->IsSameFile(asset)) return editor;
    return nullptr;
}

QVEditor* QVEditorMgr::FindEditorForWindow(const NimbObject* window) const {
    if (!window) return nullptr;
    // A message's sender can be passed as it is: both the editor and its window lead to the
    // editor, and any other object gives null.
    for (QVEditor* editor : iEditors)
        if (editor == window || editor->GetEditorWindow() == window) return editor;
    return nullptr;
}

void QVEditorMgr::BringToFront(QVEditor* editor) {
    NimbWindow* window = editor ? editor->GetEditorWindow() : nullptr;
    if (!window) return;
    if (!window->IsVisible()) window->Show();
    if (NimbWindow::GetFrontWindow() != window) window->BringToFront();
}

bool QVEditorMgr::CloseAllEditors() {
    // The walk uses a copy because closing changes iEditors. Each pointer is first looked up in
    // the live list, so an editor that went along with an earlier one is skipped before it is
    // used.
    const std::vector<QVEditor*> editors = iEditors;
    for (QVEditor* editor : editors) {
        if (std::find(iEditors.begin(), iEditors.end(), editor) == iEditors.end()) continue;
        NimbWindow* window = editor->GetEditorWindow();
        if (!window) {
            // Never shown: nothing the user could lose.
            DeleteEditor(editor);
            continue;
        }
        // A false answer means that this window stays open. The round ends there; editors closed
        // before it stay closed.
        if (!NimbMessage::Send(this, window, QVEditorWin::kMsgCloseAll)) return false;
    }
    return true;
}

bool QVEditorMgr::HandleCloseRequest(NimbMessage& message) {
    if (IsQuery(message)) return true;
    if (QVEditor* editor = FindEditorForWindow(message.GetSender())) DeleteEditor(editor);
    // With Shift held the close extends to the other windows. The editor that asked has already
    // been deleted, so it is not asked again.
    if (NimbApplication::GetModifiers() & NimbApplication::kModShift) {
        if (QVAppServices* app = QVAppServices::Get()) app->BroadcastCloseAll();
    }
    return false;
}

// ---- definitions -------------------------------------------------------------------------

void QVEditorMgr::LoadFieldDefinitions() {
    if (iDefinitionsLoaded) return;
    // Building an editor binds its entries to their definitions, and the definitions outlast it.
    // The editor is needed for nothing else and goes again without having been shown.
    if (QVEditor* editor = CreateEditorModule()) {
        AddEditor(editor);
        // Idle needs an application to call it. Without one a queued editor would wait until
        // FreeMembers, so it is deleted directly.
        if (NimbApplication::GetApplication())
            CloseLater(editor);
        else
            DeleteEditor(editor);
    }
    // Set even if no editor could be built, so the attempt is not repeated until kMsgReloadEditors
    // clears the flag.
    SetDefinitionsLoaded(true);
    NimbBroadcaster::GetBroadcaster().Broadcast(kMsgDefinitionsLoaded,
                                                NimbApplication::GetApplication());
}

void QVEditorMgr::ResetDefinitionFonts() {
    for (QVEntryControl* definition : iDefinitions) {
        definition->ResetTextEditFont();
        definition->WritePrefs();
    }
}

QVEntryControl* QVEditorMgr::GetOrCreateDefinition(int32_t fieldId) {
    // A field id has one definition, shared by whoever asks for it and owned by the manager until
    // FreeMembers. The list holds pointers, so a definition handed out earlier stays where it is
    // when the list grows.
    if (QVEntryControl* definition = FindDefinition(fieldId)) return definition;
    auto definition = MakeNimb<QVEntryControl>();
    (void)definition->Init(fieldId);
    iDefinitions.push_back(definition.release());
    return iDefinitions.back();
}

int32_t QVEditorMgr::GetDefinitionCount(bool includePicture) const {
    const int32_t count = int32_t(iDefinitions.size());
    // With 5 definitions, one of them the picture field, the answer is 5 with it and 4 without it.
    if (includePicture || IndexOfDefinition(kPictureFieldId) < 0) return count;
    return count - 1;
}

QVEntryControl* QVEditorMgr::GetDefinitionAt(int32_t index, bool includePicture) const {
    if (index < 0) return nullptr;
    if (!includePicture) {
        const int32_t picture = IndexOfDefinition(kPictureFieldId);
        // Closes the gap the picture field leaves in the numbering. With that field at position 2
        // of 5, the indexes 0 to 3 give the positions 0, 1, 3 and 4, which matches
        // GetDefinitionCount(false).
        if (picture >= 0 && index >= picture) ++index;
    }
    if (index >= int32_t(iDefinitions.size())) return nullptr;
    return iDefinitions[size_t(index)];
}

QVEntryControl* QVEditorMgr::FindDefinition(int32_t fieldId) const {
    const int32_t index = IndexOfDefinition(fieldId);
    return index < 0 ? nullptr : iDefinitions[size_t(index)];
}

std::vector<QVAnpaSearchField> QVEditorMgr::GetSearchFields() const {
    std::vector<QVAnpaSearchField> fields;
    // The count and the access below must pass the same flag; otherwise the indexes would not fit,
    // and the last field would be missed or the picture field taken in.
    const int32_t count = GetDefinitionCount(false);
    for (int32_t i = 0; i < count; ++i) {
        const QVEntryControl* definition = GetDefinitionAt(i, false);
        if (!definition) continue;
        QVAnpaSearchField field;
        definition->GetRecordAndDataset(field.record, field.dataset);
        field.separator = definition->GetListSeparator();
        fields.push_back(std::move(field));
    }
    return fields;
}

bool QVEditorMgr::FindText(const QVAnpaInfo& record, const QVAnpaSearch& search,
                           int32_t wantedMatch, int32_t& outRecord, int32_t& outDataset,
                           int32_t& inOutMatchCount, int32_t& outIndex) {
    const QVEditorMgr* manager = GetInstance();
    // Without a manager there are no field definitions to search by, so the answer is false and
    // the output values stay as they were.
    if (!manager) return false;
    return record.FindText(search, manager->GetSearchFields(), wantedMatch, outRecord, outDataset,
                           inOutMatchCount, outIndex);
}

int32_t QVEditorMgr::IndexOfDefinition(int32_t fieldId) const {
    for (size_t i = 0; i < iDefinitions.size(); ++i)
        if (iDefinitions[i]->GetId() == fieldId) return int32_t(i);
    return -1;
}

QVEntryControl* QVEditorMgr::FindDefinitionByRecord(int32_t record, int32_t dataset) const {
    // If several definitions share a record and dataset pair, the first in the list is the one
    // found.
    for (QVEntryControl* definition : iDefinitions)
        if (definition->GetRecord() == record && definition->GetDataset() == dataset)
            return definition;
    return nullptr;
}

NimbPixMap* QVEditorMgr::GetEmptyPicture() {
    // Made at the first call and kept until FreeMembers, so callers share one picture and must not
    // delete it. A missing or empty resource is replaced by a white square, so callers need not
    // provide for null.
    if (!iEmptyPicture) {
        iEmptyPicture = NimbPictureView::LoadResourcePicture("Empty");
        if (!iEmptyPicture || iEmptyPicture->IsNull()) {
            iEmptyPicture = MakeNimb<NimbPixMap>();
            (void)iEmptyPicture->Create32(kEmptyPictureSide, kEmptyPictureSide);
            iEmptyPicture->GetImage().fill(Qt::white);
        }
    }
    return iEmptyPicture.get();
}

// ---- commands ----------------------------------------------------------------------------

bool QVEditorMgr::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case QVEditor::kMsgInsertLast:
            return HandleInsertLastForSelection(message);
        case QVEditor::kMsgInsertStandards:
            return HandleInsertStandardsForSelection(message);
        case QVAssetMgr::kMsgEditMarked:
            return HandleEditSelection(message);
        case QVEditor::kMsgEditDescriptions:
            // The description list belongs to the description manager.
            return iClipboardMgr ? iClipboardMgr->HandleMessage(message) : false;
        case QVEditor::kMsgCloseEditor:
            return HandleCloseRequest(message);
        case kMsgIdleDone:
            // Looked at again because another editor may have been queued between Idle's post and
            // the arrival of this message; the idler then has to stay.
            if (NimbApplication* app = NimbApplication::GetApplication();
                app && iCloseLater.empty() && app->IsIdler(this))
                app->RemoveIdler(this);
            return true;
        case QVEditor::kMsgSaveNoStep: {
            // The front editor answers both the command and the query for it. With none in front
            // there is nothing to save.
            QVEditor* front = GetFrontEditor();
            return front ? front->HandleMessage(message) : true;
        }
        case QVAssetMgr::kMsgPrintCaptions:
            return HandlePrintCaptions(message);
        case QVClipboardMgr::kMsgClip:
            return HandleInsertClipboardForSelection(message);
        case kMsgReloadEditors:
            if (IsQuery(message)) return false;
            // Without clearing the flag first, LoadFieldDefinitions would return at once. The
            // definitions already in the list are kept.
            SetDefinitionsLoaded(false);
            LoadFieldDefinitions();
            return true;
        default:
            return NimbModule::HandleMessage(message);
    }
}

NimbErr QVEditorMgr::MsgSave() {
    // Having no editor in front is not an error: nothing is saved and kNoErr is returned.
    // MsgSaveAs does the same.
    QVEditor* front = GetFrontEditor();
    return front ? front->MsgSave() : kNoErr;
}

NimbErr QVEditorMgr::MsgSaveAs() {
    QVEditor* front = GetFrontEditor();
    return front ? front->MsgSaveAs() : kNoErr;
}

// ---- what the asset manager asks ----------------------------------------------------------

bool QVEditorMgr::IsAssetInEditor(const QVAsset* asset) const {
    // Compares pointers, unlike FindEditorForAsset: another asset object for the same file does
    // not count here.
    return asset && std::any_of(iEditors.begin(), iEditors.end(),
                                [asset](const QVEditor* e) { return e->GetAsset() == asset; });
}

bool QVEditorMgr::IsAssetPreviewedInEditor(const QVAsset* asset) const {
    return asset && std::any_of(iEditors.begin(), iEditors.end(), [asset](const QVEditor* e) {
               return e->GetAsset() == asset && e->GetPreviewWindow();
           });
}

void QVEditorMgr::RefreshAssetPicture(QVAsset* asset) {
    if (!asset) return;
    // The loop goes on after a match, so every editor holding this asset object gets the new
    // thumbnail.
    for (QVEditor* editor : iEditors) {
        if (editor->GetAsset() != asset) continue;
        if (QVEntry* picture = editor->FindEntry(kPictureFieldId))
            picture->SetPicture(asset->GetThumbnail());
    }
}

QVAssetHandler* QVEditorMgr::GetFrontEditorHandler(QVAsset** outAsset) const {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    if (!front) return nullptr;
    // An editor counts as the front one through its own window or its preview window. The asset is
    // written only on a match, and the handler returned with it may still be null, as for an
    // editor opened on a description.
    for (QVEditor* editor : iEditors) {
        if (editor->GetEditorWindow() != front && editor->GetPreviewWindow() != front) continue;
        if (outAsset) *outAsset = editor->GetAsset();
        return editor->GetAssetHandler();
    }
    return nullptr;
}

void QVEditorMgr::CollectEditorHandlers(std::vector<QVAssetHandler*>& handlers) const {
    for (const QVEditor* editor : iEditors) {
        QVAssetHandler* handler = editor->GetAssetHandler();
        // Adds to what the caller's list already holds, and several editors working on one handler
        // add it once.
        if (handler && std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
            handlers.push_back(handler);
    }
}

bool QVEditorMgr::HandleEditSelection(NimbMessage& message) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* handler = assets ? assets->GetCurrentHandler() : nullptr;
    if (IsQuery(message)) return AppState() != 2 && handler && handler->GetMarkedCount() > 0;
    if (!handler) return true;
    // Handler and marked assets are held, and the marks copied, before the first editor opens,
    // since opening one may change the marks or let go of an asset.
    handler->Retain();
    std::vector<QVAsset*> marked;
    for (int32_t i = 0; i < handler->GetMarkedCount(); ++i)
        if (QVAsset* asset = handler->GetMarked(i)) marked.push_back(asset);
    for (QVAsset* asset : marked) asset->Retain();
    // Asked just before each opening, so a picture that was removed while earlier ones opened is
    // passed over.
    for (QVAsset* asset : marked)
        if (!asset->IsRemoved()) (void)ShowEditorFor(handler, asset, true, false);
    for (QVAsset* asset : marked) (void)asset->Release();
    (void)handler->Release();
    return true;
}

// ---- descriptions ------------------------------------------------------------------------

bool QVEditorMgr::HandleInsertClipboardForSelection(NimbMessage& message) {
    return HandleDescriptionCommand(message);
}

bool QVEditorMgr::HandleInsertLastForSelection(NimbMessage& message) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* handler = assets ? assets->GetCurrentHandler() : nullptr;
    // This command needs marked pictures, for its query as well as for itself. The other two
    // description commands go on to HandleDescriptionCommand without them.
    if (!handler || handler->GetMarkedCount() == 0) return false;
    return HandleDescriptionCommand(message);
}

bool QVEditorMgr::HandleInsertStandardsForSelection(NimbMessage& message) {
    return HandleDescriptionCommand(message);
}

// One path for three commands. If the front editor's own window is the frontmost, only that editor
// gets the description and the marked pictures are left alone. Otherwise it goes into the marked
// pictures after a question, or, with nothing marked, it is opened for editing.
bool QVEditorMgr::HandleDescriptionCommand(NimbMessage& message) {
    QVEditor* front = GetFrontEditor();
    if (IsQuery(message)) return front ? front->HandleMessage(message) : AppState() != 2;
    if (front && front->GetEditorWindow() == NimbWindow::GetFrontWindow()) {
        (void)front->HandleMessage(message);
        return false;
    }
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* handler = assets ? assets->GetCurrentHandler() : nullptr;
    // 'AEis' and 'AEil' name their description by their code; only
    // 'clip' carries one, and only a checked payload counts.
    QVClipboard* description = nullptr;
    QVClipboardMgr* descriptions = iClipboardMgr;
    if (descriptions) {
        switch (message.GetCode()) {
            case QVEditor::kMsgInsertStandards:
                description = descriptions->GetStandardClipboard();
                break;
            case QVEditor::kMsgInsertLast:
                description = descriptions->GetLastClipboard();
                break;
            default:
                description = QVClipboardMgr::GetDescriptionOf(message);
                break;
        }
    }
    if (!handler || handler->GetMarkedCount() == 0) {
        if (description) (void)EditDescription(description);
        return false;
    }
    // The pictures the question counts are the ones the run takes: held from
    // here on, a picture the gallery lets go of while the question is up (its
    // file deleted, renamed or moved away meanwhile) is still named by the
    // run's report instead of silently left out.
    const HeldPictures pictures(MarkedPictures(*handler));
    // The handler, too, has to last through the question and the whole run.
    handler->Retain();
    // The last description appears in the question under a fixed localised title, any other under
    // its file name.
    const NimbWString name =
        description && descriptions && description == descriptions->GetLastClipboard()
            ? NimbLocalizer::Localize("$$$/Last Description=Last Description")
        : description ? description->GetFileName()
                      : NimbWString();
    if (ConfirmBatchInsert(name, int32_t(pictures.Get().size())))
        (void)InsertDescriptionIntoAssets(message, handler, pictures.Get());
    (void)handler->Release();
    return false;
}

bool QVEditorMgr::ConfirmBatchInsert(const NimbWString& description, int32_t pictures) {
    const NimbWString question =
        pictures == 1 ? NimbLocalizer::Localize(
                            "$$$/QVEditorMgr_InsertIntoOne=Do you really want to insert "
                            "the description “^0” into the selected picture?")
                      : NimbLocalizer::Localize(
                            "$$$/QVEditorMgr_InsertIntoMany=Do you really want to insert "
                            "the description “^0” into the ^1 selected pictures?")
                            .replace(QStringLiteral("^1"), QString::number(pictures));
    // The name goes in last, after ^1 has been replaced, so its own text is not altered: with 3
    // pictures, a description called “Sports ^1” keeps its name, and only the count reads 3. The
    // text is copied first because replace works in place.
    return NimbAlert::Ask(QString(question).replace(QStringLiteral("^0"), description),
                          NimbLocalizer::Localize("$$$/Insert?=Insert?"), NimbAlert::kButtonsYesNo,
                          NimbAlert::kIconWarning) == NimbAlert::kAnswerYes;
}

bool QVEditorMgr::InsertDescriptionIntoAssets(NimbMessage& message, QVAssetHandler* handler) {
    if (!handler) return true;
    // The marks as the command found them: what the run does (or a user in
    // another window meanwhile) never changes which pictures it goes through,
    // and the handler's own selection and marks are only read.
    const HeldPictures pictures(MarkedPictures(*handler));
    return InsertDescriptionIntoAssets(message, handler, pictures.Get());
}

bool QVEditorMgr::InsertDescriptionIntoAssets(NimbMessage& message, QVAssetHandler* handler,
                                              const std::vector<QVAsset*>& held) {
    // Without a handler there is nothing to insert, and that counts as done.
    if (!handler) return true;
    handler->Retain();
    // Both values are declared outside the inner scope because the answer outlives the run. The
    // run, the read records and the holds all end at the closing brace, before the handler is
    // released.
    int32_t notReached = 0;
    bool allSaved = false;
    {
        // Held by the run too, whatever the caller does with its list meanwhile.
        const HeldPictures hold(held);
        const std::vector<QVAsset*>& pictures = hold.Get();
        const int32_t total = int32_t(pictures.size());
        const QVRunReadRecords reads(pictures);
        QVHiddenEditorRun run(*this, "$$$/Inserting IPTC Information=Inserting IPTC Information",
                              "$$$/Remaining files to be inserted=Remaining files to be inserted");
        // A batch insert skips nothing for an empty compulsory field.
        run.SkipCompulsoryQuestion();
        // One function serves open and hidden editors alike: each is sent the same message and
        // carries out the command itself. Whether the result is saved is decided in ApplyToEach.
        const auto insert = [&message](QVEditor& editor) { (void)editor.HandleMessage(message); };
        notReached = ApplyToEach(*this, run, handler, pictures, insert, insert);
        run.Finish(total, notReached);
        // If Stop comes before the eighth of 10 pictures, notReached is 3 and the answer is false,
        // even when the first seven were saved.
        allSaved = run.AllSaved() && notReached == 0;
    }
    (void)handler->Release();
    return allSaved;
}

bool QVEditorMgr::SaveMultipleFiles(QVClipboard* description, QVAssetHandler* handler) {
    QVEditorMgr* manager = GetInstance();
    if (!manager || !handler || !description) return true;
    handler->Retain();
    std::vector<QVAsset*> pictures;
    // Takes every picture of the handler, not just the marked ones as the insert commands do.
    for (int32_t i = 0; i < handler->GetCount(); ++i)
        if (QVAsset* asset = handler->GetItem(i);
            asset && !asset->IsFolder() && !asset->IsRemoved())
            pictures.push_back(asset);
    for (QVAsset* asset : pictures) asset->Retain();
    const int32_t total = int32_t(pictures.size());
    int32_t notReached = 0;
    bool allSaved = false;
    {
        const QVRunReadRecords reads(pictures);
        QVHiddenEditorRun run(*manager,
                              "$$$/QVEditorMgr_SaveMultipleFiles_SavingFiles=Saving Files",
                              "$$$/QVEditorMgr_SaveMultipleFiles_Remaining:=Remaining files to "
                              "be saved:");
        // One question for the whole run, before anything is written, names
        // every picture the values would leave with an empty compulsory field.
        if (run.HasCompulsoryFields()) {
            QStringList missing;
            for (QVAsset* asset : pictures) {
                // A picture with an open editor is left out of the question: its change will wait
                // there until its user saves it.
                if (manager->FindEditorForAsset(asset)) continue;
                QVEditor* editor = run.Open(handler, asset);
                if (!editor) continue;
                // The values go in only to see which compulsory fields would stay empty. The
                // hidden editor is closed without a save, and ApplyToEach opens the picture again
                // for the real change.
                editor->InsertDescription(description);
                const NimbWString line = QVHiddenEditorRun::MissingCompulsoryLine(*editor);
                if (!line.isEmpty()) missing << line;
                run.Close(editor);
                QVRunReadRecords::LetGoOfForNow(asset);
            }
            // This return leaves before the releases at the end, so the holds taken above are
            // given back here.
            if (!run.ConfirmCompulsory(missing)) {
                for (QVAsset* asset : pictures) (void)asset->Release();
                (void)handler->Release();
                return false;
            }
        }
        notReached = ApplyToEach(
            *manager, run, handler, pictures,
            [description](QVEditor& open) { open.SetDescription(description); },
            [description](QVEditor& hidden) { hidden.InsertDescription(description); });
        run.Finish(total, notReached);
        allSaved = run.AllSaved() && notReached == 0;
    }
    for (QVAsset* asset : pictures) (void)asset->Release();
    (void)handler->Release();
    return allSaved;
}

QVEditor* QVEditorMgr::EditDescription(QVClipboard* description) {
    // A description that is already being edited gets no second editor. Null matches none and
    // leads to a new one.
    if (QVEditor* existing = FindEditorForDescription(description)) {
        BringToFront(existing);
        return existing;
    }
    return NewDescriptionEditor(description, true);
}

QVEditor* QVEditorMgr::NewDescriptionEditor(QVClipboard* description, bool show) {
    QVEditor* editor = ShowEditorFor(nullptr, nullptr, true, false);
    if (!editor) return nullptr;
    // The editor has neither picture nor handler. Settings mode marks it as one that edits a
    // description, which FindEditorForDescription looks for; it is switched on before the message
    // below, so the editor receives the description in that mode.
    editor->SetSettingsMode(true);
    // The description travels as the payload of a clip message, the same form that
    // HandleDescriptionCommand reads with GetDescriptionOf.
    NimbMessage clip(QVClipboardMgr::kMsgClip, iClipboardMgr, editor);
    QVClipboardMgr::SetDescriptionOn(clip, description);
    (void)editor->HandleMessage(clip);
    if (show) {
        if (NimbWindow* window = editor->GetEditorWindow()) window->Show();
    }
    return editor;
}

QVEditor* QVEditorMgr::FindEditorForDescription(QVClipboard* description) const {
    if (!description) return nullptr;
    // Both conditions are needed: an editor outside settings mode is not editing the description
    // itself. The comparison is by pointer, so an equal copy does not match.
    for (QVEditor* editor : iEditors)
        if (editor->IsSettingsMode() && editor->GetEditedDescription() == description)
            return editor;
    return nullptr;
}
