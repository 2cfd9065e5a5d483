#pragma once
// What a plug-in asks of the program: the pictures of the front gallery,
// result and folder galleries, the caption editors of pictures, saving a
// caption, the field definitions and how a field takes a value in an insert
// mode, the stored descriptions, the workflow buttons and the info columns,
// and the application's menus and module slots. The program implements it
// in app/ (QVAppPluginHost) and installs it as the host library loads; a
// plug-in needs no other header of the host besides the objects it is handed
// (included here) and its own helpers, so the managers' and windows' layout
// stays the host's own business.
//
// Required or optional: the pure operations are required of every host; the
// operations with a body are optional and answer as a program without that
// part would (no menu, no module slot, no info column, no settings folder).
//
// Get answers null when no host is installed: treat that as no gallery, no
// editor and no definitions, as the plug-ins always did without managers.

#include <QByteArray>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVSaveOutcome.h"
#include "assets/QVWorkflowButton.h"
#include "editor/QVEntryValue.h"
#include "editor/QVFindRequest.h"
#include "editor/QVHiddenEditorRun.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbTypes.h"
// The codes plug-ins send or answer, in their owners' codes headers: never
// the window, control or manager class that answers them (the CTest test
// plugin_surface reads the compiler's list of what this header reaches).
#include "editor/QVClipboardCodes.h"
#include "editor/QVEditorCodes.h"
#include "editor/QVInsertModeCodes.h"
#include "editor/QVPopupEditorCodes.h"
#include "gallery/QVGalleryCodes.h"
#include "thesaurus/QVThesaurusCodes.h"

class NimbMenu;
class NimbMessage;
class NimbMessageHandler;
class NimbModule;
class NimbPopupMenu;
class NimbView;
class QVAssetInfoProvider;
class QVClipboard;
// A plug-in holds editors only as handles it hands back to the host.
class QVEditor;

// One caption field definition, as a plug-in sees it.
struct QVPluginField {
    int32_t id = 0;
    int32_t record = 0;
    int32_t dataset = 0;
    NimbWString title;
    NimbWString listSeparator;
    bool listLike = false;     // takes values item by item, without duplicates
    bool date = false;         // holds one date
    bool singleValue = false;  // holds one value (a date, a time)
    bool listMode = false;     // texts inserted into it are joined by its separator
    bool picture = false;      // the picture field, no caption value
};

class QVPluginHost {
public:
    virtual ~QVPluginHost();

    // The installed host; null when none.
    static QVPluginHost* Get();
    // Installs the host (null removes it); the caller keeps ownership.
    static void Install(QVPluginHost* host);

    // ---- Galleries ----
    // The pictures of the front gallery or editor (the current handler);
    // null when there is none.
    virtual QVAssetHandler* GetFrontPictures() const = 0;
    // The pictures the front gallery's commands act on: the marked ones when
    // its window is in front and some are marked, else all.
    std::vector<QVAsset*> GetFrontGalleryPictures(bool* outMarked = nullptr) const;
    // Whether the gallery that shows `pictures` is in the front window.
    virtual bool IsGalleryInFront(const QVAssetHandler* pictures) const = 0;
    // Opens a gallery over a list of the plug-in's (a result gallery).
    virtual void OpenResultGallery(QVAssetHandler* pictures) = 0;
    // Shows `asset`, just added to `pictures`, in the gallery open over it.
    virtual void ShowInResultGallery(const QVAssetHandler* pictures, QVAsset* asset) = 0;
    // Opens a gallery over a copy of the folder.
    virtual void OpenFolderGallery(const NimbFile& folder) = 0;
    // The handler of the folder gallery that holds the picture; null when none.
    virtual QVAssetHandler* FindFolderPictures(const QVAsset* asset) const = 0;
    // The host forgets a handler of the plug-in's that is about to go.
    virtual void ForgetPictures(const QVAssetHandler* pictures) = 0;
    // Runs `command` of `target` as if `pictures` were the front gallery's;
    // the user's front gallery is back afterwards.
    virtual void SendForPictures(QVAssetHandler* pictures, NimbMessageHandler* target,
                                 uint32_t command) = 0;

    // ---- Editors ----
    // Whether the program has its caption editors (a test may run without).
    virtual bool HasEditors() const = 0;
    virtual QVEditor* GetFrontEditor() const = 0;
    // Whether the editor is still one of the program's (editors close behind
    // a plug-in's back).
    virtual bool IsEditorOpen(const QVEditor* editor) const = 0;
    virtual QVEditor* FindEditor(QVAsset* asset) const = 0;
    // Opens (and shows) the picture's editor, or brings its own to the front.
    virtual QVEditor* OpenEditor(QVAssetHandler* pictures, QVAsset* asset) = 0;
    // A run of saves through editors nobody sees (QVHiddenEditorRun); null
    // without editors.
    virtual std::unique_ptr<QVHiddenEditorRun> StartHiddenEditorRun(
        const char* progressTitle = nullptr, const char* progressText = nullptr) = 0;
    // The editor's values as its entries show them, unsaved edits included,
    // converted as a save would but without the entries' own write (it would
    // take their edits for saved); hidden entries and the picture left out.
    virtual NimbPtr<QVAnpaInfo> ReadEditorValues(const QVEditor& editor) const = 0;
    // Each field of `fields` (record, dataset) takes its text from `values`
    // as if the user had typed it, so the editor's save writes it.
    virtual void ShowValuesInEditor(QVEditor& editor, const QVAnpaInfo& values,
                                    const std::vector<std::pair<int32_t, int32_t>>& fields) = 0;
    // Every field the editor shows, as it shows it now (saved or not), into
    // `record`, without a conversion: what a search looks through. Changes
    // nothing in the editor.
    virtual void WriteShownValues(const QVEditor& editor, QVAnpaInfo& record) const = 0;
    // Whether the editor has an entry for the field (record, dataset).
    virtual bool ShowsField(const QVEditor& editor, int32_t record, int32_t dataset) const = 0;
    // Marks the editor changed (its values wait for a save) or unchanged.
    virtual void SetEditorModified(QVEditor& editor, bool modified) = 0;
    // The picture the editor shows; null for a description.
    virtual QVAsset* GetEditorPicture(const QVEditor& editor) const = 0;
    // Moves an editor of a hidden run on to another picture of its list.
    virtual void SetEditorPicture(QVEditor& editor, QVAsset* asset) = 0;
    // Its saves change only the first of several values of a field (the
    // by-lines) and keep the others, for a replacement made in the first.
    virtual void SetKeepFurtherValues(QVEditor& editor, bool keep) = 0;
    // The entry of the request's record and dataset selects the match (and
    // replaces it when the request says so), as the editor's own search does.
    virtual QVFindResult SelectFindMatch(QVEditor& editor, const QVFindRequest& request) = 0;
    // Finds the wanted match over the editors' search fields, in their order
    // (QVAnpaInfo::FindText); false without definitions.
    virtual bool FindText(const QVAnpaInfo& record, const QVAnpaSearch& search, int32_t wantedMatch,
                          int32_t& outRecord, int32_t& outDataset, int32_t& inOutMatchCount,
                          int32_t& outIndex) const = 0;

    // ---- Saving ----
    // Saves the picture's caption record as it stands in memory by the
    // picture's one save road, with the save options of a caption save.
    virtual QVSaveOutcome SaveCaption(QVAsset& asset) = 0;

    // ---- Field definitions ----
    // Loads the definitions when they are not yet.
    virtual void LoadFieldDefinitions() = 0;
    // The definitions in the editors' order.
    virtual std::vector<QVPluginField> GetFields(bool includePicture) const = 0;
    virtual bool FindField(int32_t record, int32_t dataset, QVPluginField& outField) const = 0;
    // The value a field takes by an insert mode over its current text: the
    // editor's own rule for descriptions (QVEntryValue::InsertIntoField, with
    // the field's shape as its definition gives it).
    static NimbWString InsertValue(const QVPluginField& field, int32_t mode,
                                   const NimbWString& current, const NimbWString& value);
    // The insert-mode choices in a pop-up of the plug-in's, as the editor's
    // insert-mode button offers them: its value the current mode, its
    // command QVInsertModeCodes::kCmdSetMode (kCmdSetAllModes while Control
    // is held) to `target`.
    static void FillInsertModeMenu(NimbPopupMenu& popup, int32_t currentMode,
                                   NimbMessageHandler* target);

    // ---- Stored descriptions ----
    virtual NimbWString GetDescriptionsFolder() const = 0;
    // The stored description of the file, loaded once; null when there is
    // none. The plug-in only hands it back to the host.
    virtual QVClipboard* FindDescription(const NimbWString& path) = 0;
    // Inserts the description into every marked picture of `pictures` and
    // saves them, as the Insert Description command would; false when one
    // failed.
    virtual bool InsertDescription(QVClipboard* description, QVAssetHandler* pictures,
                                   NimbMessageHandler* sender) = 0;
    // The descriptions' flyout under `button`; the choice comes to `target`
    // as QVClipboardCodes::kMsgClip.
    virtual void ShowDescriptionFlyout(NimbView* button, NimbMessageHandler* target) = 0;
    // The path of the description a kMsgClip message carries (empty for a
    // description not yet saved to a file); none when it carries none.
    virtual std::optional<NimbWString> GetChosenDescription(NimbMessage& message) const = 0;

    // ---- Workflow buttons and info columns ----
    virtual std::vector<QVWorkflowButton> GetWorkflowButtons() const = 0;
    bool FindWorkflowButton(uint32_t command, QVWorkflowButton& outButton) const;
    virtual QVAssetInfoProvider* FindInfoColumn(const NimbString& key) const;

    // ---- Files ----
    // Reads a regular file of at most maxBytes, as the host reads its own
    // settings files: kErrNotAFile, kErrTooLarge or the errno's code.
    [[nodiscard]] static NimbErr ReadFileBytes(const NimbWString& path, QByteArray& out,
                                               int64_t maxBytes);
    // A picture the program captions, of whatever kind.
    virtual bool IsPictureFile(const NimbFile& file) const = 0;
    // The file is as the program's last save of it left it: the version
    // that write produced, whatever the program read of the file since.
    virtual bool IsLastSavedByProgram(const NimbFile& file) const = 0;
    // The path of the XMP sidecar beside the picture, under whichever
    // spelling of its extension the folder holds; empty when there is none.
    virtual NimbWString FindSidecar(const NimbFile& picture) const = 0;

    // ---- The application ----
    virtual NimbMenu* GetModulesMenu() const;
    virtual NimbMenu* GetPortlingMenu();
    // The application keeps the module object (null takes it out of the slot).
    virtual void KeepPortlingModule(NimbModule* module);
    virtual void KeepVigiloModule(NimbModule* module);
    // A folder of the settings folder, made when `create` asks; null when the
    // application keeps none.
    virtual NimbPtr<NimbFile> GetFeatureFolder(const NimbWString& name, bool create);
};
