#pragma once
// One caption editor: a module whose window holds the entry views of an
// editor mask. It shows one image of an asset handler, several images at
// once (multi-file mode) or a stored description (settings mode); it binds
// its entries to the editor manager's field definitions, loads them from the
// image's caption and Exif records, saves them back after the compulsory-field
// check, reverts, reloads, steps through its handler's images and hosts the
// sub-editors that plug-ins add into its second tab.
//
// Plug-ins derive from it and act as its delegate, so the order of the
// virtual operations below is part of its interface: add, never reorder.
//
// Its parts, each owned by the editor: QVEditorSaveCommand (the save
// command and what a later save compares with), QVEditorMode (what it
// edits: a picture's caption, or a description's settings in
// QVDescriptionSettingsMode), QVEditedPicture (the asset and the list it
// steps through) and QVEditedDescription. Its codes are QVEditorCodes.
//
// Object resource members (in this order):
//   iEntryList  reference list  the mask's entries (usually empty: the mask
//                               module hands its entries over)
//   iMaskView   reference       the view that receives the mask's view
//   iTabView    reference       the tab view: tab 0 the mask, tab 1 the Exif area
//   iWindow     reference       the editor window (optional; the module's root
//                               object when absent)

#include <memory>
#include <vector>

#include "assets/QVSaveOutcome.h"
#include "editor/QVEditedDescription.h"
#include "editor/QVEditedPicture.h"
#include "editor/QVEditorCodes.h"
#include "editor/QVEditorMode.h"
#include "editor/QVEditorSaveCommand.h"
#include "editor/QVSaveCommandOptions.h"
#include "nimb/NimbModule.h"

class NimbMenu;
class NimbPixMap;
class NimbTabView;
class NimbView;
class NimbWindow;
class QVAnpaInfo;
class QVAsset;
class QVAssetHandler;
class QVClipboard;
class QVEditorMgr;
class QVEntry;
class QVEntryMask;
class QVExifInfo;
struct QVFindRequest;
struct QVFindResult;
class QVPreviewWin;
class QVSubEditor;

class QVEditor : public NimbModule, public QVEditorCodes {
    NIMB_DECLARE_CLASS(QVEditor)
public:
    // The side of the thumbnail made for the picture entry when none exists.
    static constexpr float kPictureThumbnailSide = 202;
    // Module resource of an editor.
    static constexpr const char* kModuleName = "EditorModule";
    static constexpr uint32_t kModuleCode = FourCC("APMe");
    // View type of the editor window's root view.
    static constexpr uint32_t kEditorViewType = FourCC("QVED");
    static constexpr int32_t kPictureFieldId = 20;
    static constexpr int32_t kIptcTab = 0;
    static constexpr int32_t kExifTab = 1;

    QVEditor();
    ~QVEditor() override;

    // ---- overrides of the base ----
    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    // The save commands without a message: 'SAVE' / save-as through the
    // message forms; kNoErr when saved, kErrUserCancelled otherwise.
    NimbErr MsgSave() override;
    NimbErr MsgSaveAs() override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    // ---- own operations, in slot order ----
    // Save and save-as as the commands 'SAVE'/'AEsa'/'Asav' run them; with
    // the enable-query flag set they only answer whether they would act.
    virtual bool MsgSave(NimbMessage& message);
    virtual bool MsgSaveAs(NimbMessage& message);
    // Undo of typing: 'unSt' carries the field id it belongs to.
    virtual bool HandleUndoMessage(NimbMessage& message);

    virtual bool IsSettingsMode() const;
    virtual void SetSettingsMode(bool settingsMode);
    virtual bool IsModified() const { return iModified; }
    virtual void SetModified(bool modified);
    // The delegate's answer to the query; true without a delegate.
    virtual bool QueryDelegate(uint32_t code);
    virtual NimbTabView* GetRiderView() const { return iTabView; }
    // The undo history of typing and inserts; the editor keeps it.
    virtual QVEntryMask* GetUndoManager() const { return iUndoManager.get(); }
    virtual QVAssetHandler* GetAssetHandler() const { return iPicture.GetHandler(); }
    virtual QVClipboard* GetEditedDescription() const { return iEditedDescription.Get(); }
    virtual void SetEditedDescription(QVClipboard* description);
    virtual void SetAssetHandler(QVAssetHandler* handler);
    virtual QVAsset* GetAsset() const { return iPicture.GetAsset(); }
    virtual void SetAsset(QVAsset* asset);
    virtual void SetFileLocked(bool lock);
    virtual void AutoInsertOnOpen();
    virtual NimbView* GetMaskContainerView() const { return iMaskView; }
    virtual NimbWindow* GetEditorWindow() const;
    virtual NimbWindow* GetPreviewWindow() const;
    virtual void UpdateTitles();
    virtual bool CanBrowse() const;
    virtual void SetHandlerViewer(bool viewer) { iPicture.SetViewer(viewer); }
    // True for the print sheet (QVPrintEditor), which only shows its fields.
    virtual bool IsPrintEditor() const { return false; }
    // Off, a save skips the compulsory fields; the delegate's checks run
    // on every save road all the same.
    virtual void SetCheckCompulsory(bool check);
    virtual bool GetCheckCompulsory() const;
    // Its saves change only the first of several by-lines (and the like) and
    // keep the others, for a replacement made in the value shown.
    void SetKeepFurtherValues(bool keep);
    // The save command ('Asav' as the user's save would run it: compulsory
    // fields when the check is on, the delegate's checks, the writers) run
    // as the options say, answering the whole outcome. A check that stopped
    // the save, or an editor without a picture, answers kErrUserCancelled
    // (a check already told why).
    QVSaveOutcome SaveWithOptions(const QVSaveCommandOptions& options);
    // The editor's save command and what it keeps between saves. Every
    // save, shown or hidden, writes only the entries whose text differs from
    // what the file holds (QVEntryModel::NeedsWrite): a batch run writes
    // what it set and leaves every other value as the file holds it (an
    // entry the IPTC side must refill, after a save mode cleared the record,
    // still writes).
    QVEditorSaveCommand& GetSaveCommand() const { return *iSave; }
    virtual void SetNotifyManagerOnFree(bool notify) { iNotifyManagerOnFree = notify; }
    virtual void AddPendingRequest() { ++iPendingRequests; }
    // Find and replace: the entry of the request's record and dataset selects
    // the match (and replaces it when the request says so); a limit note is
    // shown in the window's status line. Nothing found without such an entry.
    virtual QVFindResult SelectFindMatch(const QVFindRequest& request);
    // Closes the window after saving; never steps to the next image.
    virtual void CloseAndSave();
    virtual void Close(bool saveFirst);
    virtual bool IsFront() const;
    virtual bool SwapFontChangeFlag(bool applyingToAll);
    virtual int32_t GetBusyCount() const { return iBusyCount; }
    virtual int32_t GetEntryCount() const { return int32_t(iEntryList.size()); }
    virtual QVEntry* GetEntry(int32_t index) const;
    virtual bool BindEntryDefinitions();
    virtual bool ApplyFixedDefaults();
    virtual void PropagateFieldValue(const NimbWString& value, const NimbWString& sourceName,
                                     const NimbString& itemKey);
    virtual void LoadEntries(QVAnpaInfo* iptc, QVExifInfo* exif, NimbPixMap* picture);
    // The last entry with that field id.
    virtual QVEntry* FindEntry(int32_t fieldId) const;
    // The first entry bound to that IPTC record and dataset.
    virtual QVEntry* FindEntryByRecord(int32_t record, int32_t dataset) const;
    // The save's writing: every entry the save needs (QVEntryModel::
    // NeedsWrite) writes into the records, leaving the entries' edited state
    // to the save's outcome; false (with the messages) when one value could
    // not be written. A reader of the shown values uses WriteShownValues.
    virtual bool WriteIptcData(QVAnpaInfo* iptc, QVExifInfo* exif);
    virtual void RememberEntryValues(QVAnpaInfo* iptc, QVExifInfo* exif);
    virtual bool CheckCompulsoryFields(bool ask);
    virtual void SetDescription(QVClipboard* description);
    virtual void InsertDescription(QVClipboard* description);
    virtual bool StoreToDescription(QVClipboard* description);
    virtual bool SaveMultipleFiles(QVClipboard* description);
    // How many pictures a multi-file save of `description` touches and, per
    // field it writes, how (the insert mode) and how many keep their value.
    NimbWString DescribeMultipleSave(const QVClipboard& description) const;
    virtual void StoreLastDescription();
    virtual bool ExportCaptionText(NimbWString& outText, int32_t record, int32_t dataset,
                                   const NimbWString* separator);
    virtual bool ImportCaptionText(const NimbWString& text, int32_t record, int32_t dataset,
                                   const NimbWString* separator);
    virtual void ShowInsertModeControls();
    virtual std::vector<QVEntry*>& GetEntryList() { return iEntryList; }
    virtual void ShowSaveOptionsFlyout(NimbView* button);
    virtual NimbView* GetPreviousEntryView(QVEntry* entry) const;
    virtual NimbView* GetNextEntryView(QVEntry* entry) const;
    virtual bool HandleNextImage(NimbMessage& message);
    virtual bool HandlePreviousImage(NimbMessage& message);
    virtual bool HandleInsertClipboard(NimbMessage& message);
    virtual bool HandleOpenListedFile(NimbMessage& message);
    virtual bool HandleInsertLastDescription(NimbMessage& message);
    virtual bool HandleInsertStandards(NimbMessage& message);
    virtual bool HandleSaveDescriptionAs(NimbMessage& message);
    virtual bool HandleFontChange(NimbMessage& message);
    virtual bool HandleDefaultFont(NimbMessage& message);
    virtual bool HandleShowPreview(NimbMessage& message);
    virtual bool HandleOpenFile(NimbMessage& message, bool deferred);
    virtual bool HandleRevealOriginal(NimbMessage& message);
    virtual bool HandleAssetHandlerChanged(NimbMessage& message);
    virtual bool HandleFileChanged(NimbMessage& message);
    virtual bool HandleRevert(NimbMessage& message);
    virtual bool HandleReloadFrom(NimbMessage& message);
    // "Save First?": Yes saves (never stepping on), No discards, Cancel answers false.
    virtual bool AskSaveFirst();
    // The question before unsaved edits are left: names what is being
    // edited as the title does, without the title's mark of a change.
    NimbWString SaveFirstText() const;
    virtual bool HandleInsertClipboardMenu(NimbMessage& message);
    virtual bool HandleSaveOptionsMenu(NimbMessage& message);
    virtual bool HandleSaveOption(NimbMessage& message);
    virtual bool HandleEntryFocus(NimbMessage& message);
    virtual bool IsMultipleFiles() const { return iMultipleFiles; }
    virtual void SetMultipleFiles(bool multiple);
    virtual void AnnounceLoaded();
    virtual void NotifySubEditors(uint32_t code, bool ask);
    virtual void DeleteSubEditors();
    // Takes the sub-editor (the editor deletes it).
    virtual void AddSubEditor(QVSubEditor* subEditor);
    virtual bool IsIptcRiderShown() const;

    // ---- later additions ----
    virtual int32_t GetSubEditorCount() const { return int32_t(iSubEditors.size()); }
    virtual QVSubEditor* GetSubEditor(int32_t index) const;
    // The window the editor shows in (set by the editor window itself when it
    // is not the module's root).
    virtual void SetEditorWindow(NimbWindow* window) { iWindow = window; }
    virtual bool IsFileLocked() const { return iPicture.IsFileLocked(); }
    // The view where typing starts (from the mask); focused when the window shows.
    virtual void SetFirstHandler(NimbView* view) { iFirstHandler = view; }
    virtual NimbView* GetFirstHandler() const { return iFirstHandler; }
    virtual void FocusFirstHandler();
    virtual bool IsApplyingFontToAll() const { return iApplyingFontToAll; }
    virtual QVEditorMgr* GetManager() const;
    virtual QVPreviewWin* GetPreview() const;
    // The entries changed by the user; marks the editor modified.
    virtual void NoteEntryChanged(QVEntry* entry);
    // Every shown field's value as it stands now, saved or not, into the
    // record (a search looks through what the user sees). Changes nothing
    // in the editor: what is edited stays edited.
    virtual void WriteShownValues(QVAnpaInfo* iptc) const;

    // ---- not virtual ----
    // Whether the editor's window has been shown. An editor nobody has seen
    // (a hidden run's) has its pages leave out what only the eye needs (the
    // Exif list); they hear kMsgSubShown when its window first shows.
    bool IsShown() const;
    // Brings the editor back to what a new one holds before its first
    // picture: no picture, every entry's value as new (QVEntry::ResetValue),
    // no undo history, the save's switches as new, nothing modified. The
    // next SetAsset loads as into a new editor: a hidden run goes on from
    // picture to picture in one editor so.
    void StartAfresh();
    // Expires when the editor goes: an alert's event loop may free it.
    std::weak_ptr<bool> GetLifeToken() const { return iAlive; }
    // Its window shows for the first time (QVEditorWin tells): what was left
    // out while nobody saw the editor, the picture, the entries' views and
    // the pages' lists (kMsgSubShown), is made now.
    void NoteWindowShown();
    // A hidden run's editor: until its window shows, its entries keep their
    // values in their models only and leave the views (text fields, date
    // fields) as they are, which nobody sees; the save reads the models.
    void SetHiddenRun(bool hidden) { iHiddenRun = hidden; }
    bool DefersViews() const { return iHiddenRun && !IsShown(); }
    // Why the picture last set could not be edited (its file could not be
    // opened, or its format takes no IPTC), with the words for it; kNoErr
    // when it can. In a hidden run this is told in the run's report, never
    // in a box of its own.
    struct SetProblem {
        NimbErr code = kNoErr;
        NimbWString reason;
    };
    const SetProblem& GetSetProblem() const { return iSetProblem; }
    // The shared save-options menu; null until first shown.
    static NimbMenu* GetSaveOptionsMenu();

    // ---- program-wide ----
    static void SetEditorDelegate(NimbMessageHandler* delegate);
    static NimbMessageHandler* GetEditorDelegate();
    // Answers the previous value.
    static bool SetRememberLastDescription(bool remember);
    static bool GetRememberLastDescription();
    // Asks before a multi-file save; `details` says what the save will do
    // (DescribeMultipleSave), the general question stands when it is empty.
    static bool ConfirmSaveMultipleFiles(const NimbWString& details = {});
    static bool ConfirmSaveWithoutCompulsory(const NimbWString& list);
    // The editor window's root view above `view` (not `view` itself), or null.
    static NimbView* FindEditorWindowView(NimbView* view);
    static bool InSameEditorWindow(NimbView* a, NimbView* b);

private:
    // They reload the file when the user chooses the file's version.
    friend class QVEditorSaveCommand;
    friend class QVEditorMode;

    void InsertOrShowDescription(QVClipboard* description);
    // The popup window's targets: the picture's file, or the pictures of a
    // multi-file editor.
    bool HandleFillTargets(NimbMessage& message);
    bool HandleUndoRedo(NimbMessage& message);
    void ClearUndo();
    // The next or previous picture of the editor's list, asking to save first.
    bool BrowseOneStep(NimbMessage& message, bool forward);
    // Shows the file's own values again (revert, a change made elsewhere).
    void ReloadFromFile();
    void ReloadEntries(int32_t readingType);
    // The caption shown lacks XMP data only the absent XMP module could read:
    // says so, once per run.
    void NoteXmpModuleNeeded();
    // The picture field's thumbnail of the asset: the one it has, the one
    // its file holds, or one made from the image; null when none can be.
    static NimbPixMap* MakePicture(QVAsset* asset);
    NimbWString LocalizedNameForRevert() const;

    std::vector<QVEntry*> iEntryList;  // views of the window: not owned
    NimbView* iMaskView = nullptr;
    NimbTabView* iTabView = nullptr;
    NimbWindow* iWindow = nullptr;
    NimbView* iFirstHandler = nullptr;  // a view of the window
    std::unique_ptr<QVEntryMask> iUndoManager;
    NimbModule* iPreview = nullptr;  // owned
    QVEditedPicture iPicture;
    bool iModified = false;
    bool iNotifyManagerOnFree = false;
    QVEditedDescription iEditedDescription;
    int32_t iPendingRequests = 0;
    bool iMultipleFiles = false;
    bool iFontChangeGuard = false;
    std::vector<QVSubEditor*> iSubEditors;  // owned
    bool iApplyingFontToAll = false;
    int32_t iBusyCount = 0;
    // What the editor edits: a picture's caption or a description's settings.
    std::unique_ptr<QVEditorMode> iMode = std::make_unique<QVEditorMode>(*this);
    std::unique_ptr<QVEditorSaveCommand> iSave = std::make_unique<QVEditorSaveCommand>(*this);
    // Expires when the editor goes: an alert runs its own event loop, in
    // which a quit or close-all may free the editor that showed it.
    std::shared_ptr<bool> iAlive = std::make_shared<bool>(true);
    bool iHiddenRun = false;
    SetProblem iSetProblem;
};
