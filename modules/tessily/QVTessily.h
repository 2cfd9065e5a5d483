#pragma once
// The find-and-replace plug-in's module. It searches a text in the caption
// fields of pictures (the marked or all pictures of the front gallery, or
// the values of the front caption editor), shows each match selected in a
// caption editor, replaces matches one by one or all at once, collects the
// pictures with a match in a new gallery and, with "Replace All in Files",
// saves each changed picture.
//
// Its tool window floats above the program's windows, so its commands act on
// the gallery or editor behind it. Its two menu items ("Find and Replace",
// "Find Next") go into the shared menu bar's Edit menu, where their
// shortcuts work in every window that shows the menu bar, and, without
// shortcuts, into a submenu of the Modules menu. Both are taken out again
// when the module goes.
//
// A search walks its own list of the pictures, in order; matches are
// numbered over the whole list (pictures in order, fields in the editor
// manager's order, occurrences left to right). Text is compared as it
// stands: without case by case-folded characters, one with one, so places
// and lengths are the field's own. A replacement that holds the search text
// is never found again, and a match that could not be changed (a protected
// field, a full field) is passed, so every "Replace All" comes to an end.
//
// Object resource members after the module's, references in this order:
//   iTessilyWin, iFindItem, iFindNextItem, iFindTextField, iReplaceTextField,
//   iWholeWordButton, iCaseSensitiveButton, iSearchInTextField (unused),
//   iSearchSubfoldersButton (its state is only kept as a preference).
//
// Everything runs on the user-interface thread.

#include <QStringList>
#include <memory>
#include <vector>

#include "nimb/NimbModule.h"
#include "plugin/QVPluginHost.h"

class FQProgressMgr;
class NimbCheckBox;
class NimbMenu;
class NimbMenuItem;
class NimbMessage;
class NimbTextField;
class NimbWindow;
class QVAnpaInfo;
class QVAsset;
class QVAssetHandler;
class QVEditor;
class QVHiddenEditorRun;

class QVTessily : public NimbModule {
    NIMB_DECLARE_CLASS(QVTessily)
public:
    static constexpr const char* kModuleName = "TessilyModule";
    static constexpr uint32_t kModuleCode = FourCC("TeSy");

    // Commands.
    static constexpr uint32_t kCmdOpen = FourCC("FRop");
    static constexpr uint32_t kCmdFind = FourCC("find");
    static constexpr uint32_t kCmdFindNext = FourCC("next");
    static constexpr uint32_t kCmdFindAll = FourCC("fAll");
    static constexpr uint32_t kCmdReplace = FourCC("repl");
    static constexpr uint32_t kCmdReplaceAndFindNext = FourCC("refi");
    static constexpr uint32_t kCmdReplaceAllInEditors = FourCC("reAl");
    static constexpr uint32_t kCmdReplaceAllInFiles = FourCC("reAs");
    static constexpr uint32_t kCmdSavePrefs = FourCC("setp");

    // Preferences.
    static constexpr const char* kPrefWholeWord = "Tessily_WholeWord";
    static constexpr const char* kPrefCaseSensitive = "Tessily_CaseSensitive";
    static constexpr const char* kPrefSubfolders = "Tessily_Subfolders";
    static constexpr const char* kPrefLastSearches = "Tessily_LastSearches_v1_";
    static constexpr int32_t kMaxLastSearches = 9;

    // A busy window opens once an operation has run this many ticks, and
    // shows after its own delay.
    static constexpr uint32_t kBusyAfterTicks = 40;
    static constexpr int32_t kProgressSeconds = 3;
    // Where the items go when the Edit menu has no separator to follow.
    static constexpr int32_t kDefaultMenuPosition = 7;

    // Adds the plug-in's object resource and texts (its entry does).
    [[nodiscard]] static NimbErr AddResources();

    QVTessily();
    ~QVTessily() override;

    // ---- overrides of the base ----
    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    // ---- own operations, in slot order ----
    virtual void InstallMenuItems();
    virtual void InstallModulesMenu();
    // True for the first module object that asks while it lives.
    virtual bool IsFirstInstance();
    // The commands: with the enable-query flag set they only answer whether
    // they would act.
    virtual bool FindFirst(NimbMessage& message);
    virtual bool FindNext(NimbMessage& message);
    virtual bool FindAll(NimbMessage& message);
    virtual bool ReplaceAllInEditors(NimbMessage& message);
    virtual bool Replace(NimbMessage& message);
    virtual bool ReplaceAndFindNext(NimbMessage& message);
    virtual bool ReplaceAllInFiles(NimbMessage& message);
    virtual void SavePrefs();
    virtual void LoadPrefs();
    virtual void ClearLastSearches();
    virtual void AddLastSearch(const NimbWString& text);
    // Empty when out of range.
    virtual NimbWString GetLastSearch(int32_t index) const;
    virtual void StartSearch();
    // Steps to the next match of the search; false when there is none more
    // (the search has ended then).
    virtual bool FindNextMatch();
    // Replaces the current match again found from the step before it.
    virtual QVFindResult ReplaceCurrent();
    // The match selected (and, with the request's replace, replaced) in an
    // editor; nothing found when no editor can show it.
    virtual QVFindResult ShowMatch();
    // Starts the clock of an operation; false when one already runs (the
    // nested command then leaves the progress to it).
    virtual bool StartTimer();
    virtual void StopProgress();
    // Whether the operation goes on (false once Stop was pressed).
    virtual bool UpdateProgress();
    virtual bool AskReplaceInFiles();

    // ---- later additions ----
    NimbWindow* GetWindow() const { return iTessilyWin; }
    int32_t GetLastSearchCount() const { return int32_t(iLastSearches.size()); }
    const QVFindRequest& GetRequest() const { return iRequest; }

private:
    // What "Replace All in Files" did, for its one report.
    struct FilesReport {
        int32_t changed = 0;
        int32_t saved = 0;
        QStringList notSaved;  // "name (why)"
        QStringList cut;       // "name: what was cut"
    };

    bool OpenWindow(NimbMessage& message);
    bool IsEnabled(uint32_t command);
    bool CanFind();
    bool CanFindNext();
    bool HasMatch() const { return iCurrentIndex != iPreviousIndex; }
    // Ends the search: no current picture, every index back to none.
    void EndSearch();
    void SetSearchedHandler(QVAssetHandler* handler);
    // The record to search of the current picture; `outTemporary` owns it
    // when it was made from an editor's values.
    QVAnpaInfo* RecordOfCurrent(NimbPtr<QVAnpaInfo>& outTemporary);
    // The editor, when the program still has it; null otherwise.
    static QVEditor* Live(QVEditor* editor);
    // Shows the match and moves the search behind what went in.
    QVFindResult ReplaceFound();
    // Files mode: the working editor's picture is saved when a replacement
    // changed it, and the outcome noted for the report.
    void FinishWorkingPicture();
    // Replaces the current match as a run of replacements does; `withinRun`
    // goes on with the run's search whichever window is in front.
    bool ReplaceMatch(bool withinRun);
    // Adds the picture to the result list, opening the list's gallery
    // (named iResultTitle) first when there is none, and shows it there.
    void AddToResult(QVAsset* asset);
    void ReleaseResult();
    void ReportFiles();
    void DecorateButtons();
    void RemoveMenuItems();

    // From the resource (owned by the module unless a menu took them).
    NimbWindow* iTessilyWin = nullptr;
    NimbMenuItem* iFindItem = nullptr;
    NimbMenuItem* iFindNextItem = nullptr;
    NimbTextField* iFindTextField = nullptr;
    NimbTextField* iReplaceTextField = nullptr;
    NimbCheckBox* iWholeWordButton = nullptr;
    NimbCheckBox* iCaseSensitiveButton = nullptr;
    NimbTextField* iSearchInTextField = nullptr;
    NimbCheckBox* iSearchSubfoldersButton = nullptr;

    // What this object put into the menus (owned by the menus).
    bool iInstalledMenuItems = false;
    NimbMenuItem* iEditSeparator = nullptr;
    NimbMenuItem* iModulesSeparator = nullptr;
    NimbMenuItem* iModulesHolder = nullptr;

    std::vector<NimbWString> iLastSearches;  // newest first
    QVFindRequest iRequest;
    NimbPtr<FQProgressMgr> iProgress;
    int64_t iStartTick = -1;  // -1: no operation runs
    QVAsset* iProgressImage = nullptr;

    QVEditor* iWorkingEditor = nullptr;
    // While "Replace All in Files" runs: how its hidden editor is made and saved.
    std::unique_ptr<QVHiddenEditorRun> iFilesRun;
    QVEditor* iFrontEditor = nullptr;
    bool iGalleryInFront = false;
    QVAssetHandler* iSearchedHandler = nullptr;  // retained
    QVAssetHandler* iImageList = nullptr;        // owned: its one holder
    QVAsset* iCurrentImage = nullptr;            // in the image list
    QVAsset* iPreviousImage = nullptr;
    int32_t iCurrentIndex = -1;
    int32_t iPreviousIndex = -1;
    int32_t iCountBase = -1;
    int32_t iPreviousCountBase = -1;

    // During "Find All" and "Replace All in Files".
    QVAssetHandler* iResultList = nullptr;  // retained; its gallery is found by it
    NimbWString iResultTitle;
    FilesReport iFilesReport;
    bool iWorkingChanged = false;  // the working editor's picture got a replacement
    NimbWString iWorkingCut;       // the notes of its cut replacements
};
