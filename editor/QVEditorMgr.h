#pragma once
// The editor manager: the single owner of the field definitions (one per
// field id) and of the list of open caption editors. It opens, finds,
// cascades and closes editors, builds a new one from the editor module plus
// the mask of the current editor size (or a plug-in's custom mask), keeps
// the editor and print preferences and answers the commands that reach it
// from the application, the gallery and the asset manager.
//
// Object resource members (all optional, in this order):
//   iMenuEnglish         reference  the "Caption" menu
//   iGetsettingsNameWin  reference  the name prompt window
//   iEditsettingsWin     reference  the description list window
//   iNewSettingsNameTF   reference  name field of the prompt
//   iSettingsListBox     reference  list of the description list window
//   iSettingsNameTF      reference  name field of the description list window
//   iClipboardMgr        reference  the description manager

#include <QStringList>
#include <vector>

#include "assets/QVAssetEditors.h"
#include "editor/QVClipboardMgr.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbPixMap.h"

class NimbFile;
class NimbListBox;
class NimbMenu;
class NimbPixMap;
class NimbTextField;
class NimbView;
class NimbWindow;
class QVAnpaInfo;
class QVAsset;
class QVAssetHandler;
class QVClipboard;
class QVClipboardMgr;
class QVEditor;
class QVEntryControl;
class QVExifInfo;
struct QVAnpaSearch;
struct QVAnpaSearchField;

class QVEditorMgr : public NimbModule, public QVAssetEditors {
    NIMB_DECLARE_CLASS(QVEditorMgr)
public:
    static constexpr const char* kModuleName = "EditorMgrModule";
    static constexpr uint32_t kModuleCode = FourCC("CaAm");
    static constexpr int32_t kPictureFieldId = 20;
    // Commands.
    // Posted by the manager to itself; nothing: leave the idle list when done.
    static constexpr uint32_t kMsgIdleDone = FourCC("APri");
    // Posted by QVApp after the preferences changed; nothing: reload the editors.
    static constexpr uint32_t kMsgReloadEditors = FourCC("reEd");
    // Broadcast by the manager after the field definitions load; sender the application.
    static constexpr uint32_t kMsgDefinitionsLoaded = FourCC("ReAs");
    // Cascading: each collision moves a new window this far right and down.
    static constexpr int32_t kCascadeStep = 20;
    static constexpr int32_t kCascadeResetEvery = 10;
    static constexpr int32_t kCascadeMaxShifts = 100;
    // Preference keys.
    static constexpr const char* kPrefNextAfterShow = "AnpaEditor_NextAfterShow";
    static constexpr const char* kPrefKeepHiddenIptc = "AnpaEditor_KeepITCP";
    static constexpr const char* kPrefAutoPreview = "AnpaEditor_AutoPreview";
    static constexpr const char* kPrefDeleteExif = "AnpaEditor_DeleteExif";
    static constexpr const char* kPrefAutoInsertOption = "AnpaEditor_AutoInsertOption";
    static constexpr const char* kPrefPrintPictureMode = "AnpaEditor_PrintPictureMode";
    static constexpr const char* kPrefPrintRestrictedMode = "AnpaEditor_PrintRestrictedMode";
    static constexpr const char* kPrefPrintScaleToFit = "AnpaEditor_PrintScaleToFit";
    static constexpr const char* kPrefPrintRotateToFit = "AnpaEditor_PrintRotateToFit";
    static constexpr const char* kPrefPrintPreview = "AnpaEditor_PrintPreview";

    QVEditorMgr();
    ~QVEditorMgr() override;

    // The one manager; null until one was created.
    static QVEditorMgr* GetInstance();
    // Builds the manager from its object resource (or a bare one when the
    // resource is missing) unless one exists; answers the manager, which the
    // caller owns.
    static NimbPtr<QVEditorMgr> CreateInstance();
    // The first call wins: later codes are ignored.
    static void SetCustomMaskId(uint32_t code);
    static uint32_t GetCustomMaskId();
    // Test hook: forgets the custom mask code.
    static void ResetCustomMaskId();
    // A new editor with its mask (null when the editor module cannot be built).
    static QVEditor* CreateEditorModule();
    // Opens the file in an editor (reusing the one that shows it already);
    // the caller keeps its file object. Answers the editor, or null.
    static QVEditor* OpenEditorForFile(const NimbFile* file);
    static QVEditor* OpenEditorForPath(const NimbFile* file);
    static void OpenPicture();
    // Writes the description into every image of the handler (folders and
    // removed items left out); images open in an editor get it there unsaved.
    static bool SaveMultipleFiles(QVClipboard* description, QVAssetHandler* handler);

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool Idle() override;
    // Now while editors wait to be closed; else only when woken.
    NimbIdleTime GetNextIdleTime() override;
    NimbErr MsgSave() override;
    NimbErr MsgSaveAs() override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    // ---- own operations, in slot order ----
    virtual bool MsgPrint(NimbMessage& message);
    virtual bool CloseAllEditors();
    // The picture an entry shows while an image has none; the manager keeps it.
    virtual NimbPixMap* GetEmptyPicture();
    virtual NimbPixMap* GetEmptyIcon() { return GetEmptyPicture(); }
    virtual NimbMenu* GetMenu() const { return iMenuEnglish; }
    virtual void ResetDefinitionFonts();
    virtual int32_t GetEditorCount() const { return int32_t(iEditors.size()); }
    virtual QVEditor* GetEditor(int32_t index) const;
    virtual void AddEditor(QVEditor* editor);
    virtual void RemoveEditor(QVEditor* editor);
    virtual QVEditor* RemoveEditorAt(int32_t index);
    virtual void DeleteEditor(QVEditor* editor);
    virtual void CloseLater(QVEditor* editor);
    virtual void DeleteAllEditors();
    virtual void ForgetAllEditors();
    virtual void LoadFieldDefinitions();
    virtual QVEditor* GetFrontEditor() const;
    virtual QVEditor* ShowEditorFor(QVAssetHandler* handler, QVAsset* asset, bool show,
                                    bool viewer);
    virtual QVEditor* CreateEditor(QVAssetHandler* handler, QVAsset* asset, bool viewer);
    virtual bool HandleEditSelection(NimbMessage& message);
    virtual QVEditor* FindEditorForAsset(QVAsset* asset) const;
    virtual void CascadeWindow(QVEditor* editor);
    virtual bool HandleCloseRequest(NimbMessage& message);
    virtual void BringToFront(QVEditor* editor);
    virtual bool GetNextAfterShow() const { return iNextAfterShow; }
    virtual void SetNextAfterShow(bool on) { iNextAfterShow = on; }
    virtual bool GetKeepHiddenIptc() const { return iKeepHiddenIptc; }
    virtual void SetKeepHiddenIptc(bool on) { iKeepHiddenIptc = on; }
    virtual bool GetAutoPreview() const { return iAutoPreview; }
    virtual void SetAutoPreview(bool on) { iAutoPreview = on; }
    virtual bool CanEditTitles() const { return iCanEditTitles; }
    virtual void SetCanEditTitles(bool on) { iCanEditTitles = on; }
    virtual int32_t GetAutoInsertOption() const { return iAutoInsertOption; }
    virtual void SetAutoInsertOption(int32_t option) { iAutoInsertOption = option; }
    virtual bool AreDefinitionsLoaded() const { return iDefinitionsLoaded; }
    virtual void SetDefinitionsLoaded(bool loaded) { iDefinitionsLoaded = loaded; }
    virtual bool GetDeleteExif() const { return iDeleteExif; }
    virtual void SetDeleteExif(bool on) { iDeleteExif = on; }
    // The definition of a field id, created (and kept) when missing.
    virtual QVEntryControl* GetOrCreateDefinition(int32_t fieldId);
    // The number of definitions; without the picture field when includePicture is false.
    virtual int32_t GetDefinitionCount(bool includePicture) const;
    // The definition at that index of the same enumeration, or null; the
    // manager keeps it.
    virtual QVEntryControl* GetDefinitionAt(int32_t index, bool includePicture) const;
    virtual QVEntryControl* FindDefinition(int32_t fieldId) const;
    // The fields a text search goes through: the definitions without the
    // picture field, in order, with their list separators.
    std::vector<QVAnpaSearchField> GetSearchFields() const;

    // --- what the asset manager asks (the manager registers itself there) ---
    bool HandleAssetCommand(NimbMessage& message) override { return HandleMessage(message); }
    bool IsAssetInEditor(const QVAsset* asset) const override;
    bool IsAssetPreviewedInEditor(const QVAsset* asset) const override;
    void RefreshAssetPicture(QVAsset* asset) override;
    QVAssetHandler* GetFrontEditorHandler(QVAsset** outAsset) const override;
    void CollectEditorHandlers(std::vector<QVAssetHandler*>& handlers) const override;
    // QVAnpaInfo::FindText over the manager's search fields; nothing is found
    // while there is no manager.
    static bool FindText(const QVAnpaInfo& record, const QVAnpaSearch& search, int32_t wantedMatch,
                         int32_t& outRecord, int32_t& outDataset, int32_t& inOutMatchCount,
                         int32_t& outIndex);
    virtual int32_t IndexOfDefinition(int32_t fieldId) const;
    virtual QVEntryControl* FindDefinitionByRecord(int32_t record, int32_t dataset) const;
    virtual bool HandleInsertClipboardForSelection(NimbMessage& message);
    virtual bool HandleInsertLastForSelection(NimbMessage& message);
    virtual bool HandleInsertStandardsForSelection(NimbMessage& message);
    virtual bool HandleDescriptionCommand(NimbMessage& message);
    // Asks whether the description (its name as the user knows it) goes into
    // the marked pictures, naming both.
    virtual bool ConfirmBatchInsert(const NimbWString& description, int32_t pictures);
    // The batch insert: the description command (a checked 'clip', 'AEil' or
    // 'AEis') goes into every picture the handler has marked, each saved by
    // an editor of its own that is never shown; a picture open in an editor
    // gets it there, unsaved. A failed save, or a file another program
    // changed, never ends the run; Stop in its progress window ends it after
    // the picture under way. One message at the end names what was not saved.
    // The handler's selection and marks are only read, and nothing else of the
    // user's windows is asked, so a plug-in may call it from idle time.
    // Answers false when a picture could not be saved or the run was stopped.
    virtual bool InsertDescriptionIntoAssets(NimbMessage& message, QVAssetHandler* handler);
    // The same over `pictures`, the list a question counted: each is gone
    // through, whether or not the handler still lists it; one whose file is
    // gone is named in the report as no longer there. The run holds them
    // (Retain) while it lasts; the caller holds them until the call.
    bool InsertDescriptionIntoAssets(NimbMessage& message, QVAssetHandler* handler,
                                     const std::vector<QVAsset*>& pictures);
    virtual QVEditor* EditDescription(QVClipboard* description);
    virtual QVEditor* NewDescriptionEditor(QVClipboard* description, bool show);
    virtual QVEditor* FindEditorForDescription(QVClipboard* description) const;
    virtual bool GetPrintPreview() const { return iPrintPreview; }
    virtual void SetPrintPreview(bool on) { iPrintPreview = on; }
    virtual int32_t GetPrintPictureMode() const { return iPrintPictureMode; }
    virtual void SetPrintPictureMode(int32_t mode) { iPrintPictureMode = mode; }
    virtual bool GetPrintRestrictedMode() const { return iPrintRestrictedMode; }
    virtual void SetPrintRestrictedMode(bool on) { iPrintRestrictedMode = on; }
    virtual bool GetPrintScaleToFit() const { return iPrintScaleToFit; }
    virtual void SetPrintScaleToFit(bool on) { iPrintScaleToFit = on; }
    virtual bool GetPrintRotateToFit() const { return iPrintRotateToFit; }
    virtual void SetPrintRotateToFit(bool on) { iPrintRotateToFit = on; }
    // 'MPRT': the front editor when its window is in front, else the
    // pictures selected in the current gallery (folders never), one sheet
    // each, as one print job. As a query: whether that finds anything.
    virtual bool HandlePrintCaptions(NimbMessage& message);
    // Whether captions can be printed at all: there is a print manager.
    virtual bool CanPrintCaptions() const;
    // Prints one caption sheet: the records (the asset's own when null) and
    // the asset's picture, its preview or else its thumbnail. Without an
    // asset the values print alone. Answers false when the print job failed
    // or was cancelled; a sheet that cannot be built prints nothing.
    virtual bool PrintEditor(QVAsset* asset, QVAnpaInfo* iptc, QVExifInfo* exif);
    // Prints the front editor's window content as it stands, on whole pages.
    virtual bool PrintFrontEditor();
    // A plain text caption page of the print manager's page size: the file
    // name, the picture (by the picture mode; null prints none) and labelled
    // rows of the main fields. The caller owns the page.
    virtual NimbPtr<NimbView> MakeTextCaptionPage(QVAsset* asset, QVAnpaInfo* iptc,
                                                  NimbPixMap* picture);
    // The pictures that a print run showed without their picture: one message.
    static void ReportPrintedWithoutPicture(const QStringList& names);

    // ---- later additions ----
    virtual QVClipboardMgr* GetClipboardMgr() const { return iClipboardMgr; }
    virtual int32_t GetCloseLaterCount() const { return int32_t(iCloseLater.size()); }
    // Reads and writes the "AnpaEditor_" preferences of the application's store.
    virtual void ReadPrefs();
    virtual void WritePrefs() const;
    // The manager's "AnpaEditor_" keys; a missing key keeps the current value.
    virtual void ReadPrefsFrom(const NimbPrefSpace& store);
    virtual void WritePrefsTo(NimbPrefSpace& store) const;

private:
    QVEditor* FindEditorForWindow(const NimbObject* window) const;
    // The selected pictures of the handler that can be printed (retained;
    // the caller releases them).
    static std::vector<QVAsset*> CollectPicturesToPrint(QVAssetHandler* handler);
    bool IsEditorWindowInFront() const;
    // The picture a sheet shows; null when the asset has none to give.
    NimbPixMap* FindPrintPicture(QVAsset* asset);
    void BeginPrintRun();
    void InsertCaptionMenu();

    NimbMenu* iMenuEnglish = nullptr;
    NimbWindow* iGetsettingsNameWin = nullptr;
    NimbWindow* iEditsettingsWin = nullptr;
    NimbTextField* iNewSettingsNameTF = nullptr;
    NimbListBox* iSettingsListBox = nullptr;
    NimbTextField* iSettingsNameTF = nullptr;
    QVClipboardMgr* iClipboardMgr = nullptr;
    std::vector<QVEditor*> iEditors;            // owned
    std::vector<QVEditor*> iCloseLater;         // owned
    std::vector<QVEntryControl*> iDefinitions;  // owned
    bool iNextAfterShow = true;
    bool iKeepHiddenIptc = true;
    bool iAutoPreview = false;
    bool iDeleteExif = false;
    int32_t iPrintPictureMode = 1;
    bool iPrintRestrictedMode = true;
    bool iPrintScaleToFit = false;
    bool iPrintRotateToFit = true;
    bool iPreviewAlertPending = true;
    // The names of the pictures of the run under way printed without picture.
    QStringList iPrintedWithoutPicture;
    bool iPrintPreview = true;
    bool iCanEditTitles = true;
    int32_t iAutoInsertOption = 0;
    bool iDefinitionsLoaded = false;
    NimbPtr<NimbPixMap> iEmptyPicture;
    // The description manager when no resource brought one.
    NimbPtr<QVClipboardMgr> iOwnedClipboardMgr;
    bool iMenuInserted = false;
};
