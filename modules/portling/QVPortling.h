#pragma once
// The Portling plug-in's module: captions in from agency batch files and out
// again. It adds "Read IPTC..." ('Impo') and "Write IPTC..." ('Expo') to the
// application's "Import/Export" submenu; both act on the current asset
// handler (the folder of the front gallery or editor) and run the structure
// dialog first (QVStructureEditor), the import with the insert options.
//
// Everything runs on the user-interface thread, inside the command, with a
// progress window whose Stop ends the run. The command tells the user once,
// at its end: how many records were read and pictures found, which pictures
// were not updated and why, which values were left out; for the export, how
// many pictures were written, which were left out and why, or why the file
// could not be written.
//
// Object resource members: iMenuEnglish (the menu, an object) and
// iStructureEditor (a reference to the structure editor of the resource).

#include "modules/portling/QVBatchImport.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbMenu.h"

class QVAssetHandler;
class QVStructureEditor;

class QVPortling : public NimbModule {
    NIMB_DECLARE_CLASS(QVPortling)
public:
    static constexpr const char* kModuleName = "PortlingModule";
    static constexpr uint32_t kModuleCode = FourCC("PoLg");
    static constexpr uint32_t kCmdImport = FourCC("Impo");
    static constexpr uint32_t kCmdExport = FourCC("Expo");

    QVPortling();
    ~QVPortling() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // Moves the menu's items into the application's "Import/Export" submenu
    // and registers the module with the application.
    NimbErr Start() override;

    // The module's own menu (empty once Start moved its items).
    NimbMenu* GetMenu() const { return iMenuEnglish.get(); }
    NimbMenu* GetModuleMenu() const { return GetMenu(); }
    QVStructureEditor* GetStructureEditor() const { return iStructureEditor; }

    // ---- import ----
    // 'Impo': enabled with a current handler while commands are allowed.
    bool HandleImport(NimbMessage& message);
    // One run: the structure dialog (when asked), the batch file (asked for
    // when `batchPath` is empty), the records. kErrUserCancelled when the
    // user cancelled; another code, with its words in `outReason`, when the
    // run could not start or the file could not be read.
    [[nodiscard]] NimbErr ImportWithStructure(QVAssetHandler* handler, bool showDialog,
                                              const NimbWString& batchPath,
                                              QVBatchImport::Report& outReport,
                                              NimbWString& outReason);
    // The message of a run that read the file: "12 records read, 10 files
    // found." and whatever was not done.
    static NimbWString ImportReportText(const QVBatchImport::Report& report, bool stopped);

    // ---- export ----
    // 'Expo': enabled as 'Impo'.
    bool HandleExport(NimbMessage& message);
    // One run: the structure dialog, the file (asked for when `path` is
    // empty; "IPTCValues.txt" in the documents folder is proposed), the lines.
    // kErrUserCancelled when the user cancelled; the code of a failed write
    // otherwise. Tells the user.
    NimbErr ExportWithStructure(QVAssetHandler* handler, const NimbWString& path = {});
    // The proposed export file.
    static NimbWString DefaultExportPath();

    // "Could not read “name”: reason." and "Could not write “name”: reason."
    // for a batch or structure file; `maxBytes` is the cap a file over it
    // passed.
    static NimbWString CouldNotReadText(const NimbWString& path, NimbErr err, int64_t maxBytes);
    static NimbWString CouldNotWriteText(const NimbWString& path, NimbErr err);

    // Registers the plug-in's object resources and string table.
    [[nodiscard]] static NimbErr AddResources();

private:
    bool IsCommandEnabled() const;
    QVAssetHandler* CurrentHandler() const;
    // The user's choice of batch file; empty when cancelled.
    NimbWString ChooseBatchFile();
    NimbWString ChooseExportFile();
    // Reads, decodes and applies the batch file.
    [[nodiscard]] NimbErr ParseText(const NimbWString& path, QVBatchImport& import,
                                    NimbWString& outReason);
    void RemoveMenuItems();

    NimbPtr<NimbMenu> iMenuEnglish;
    QVStructureEditor* iStructureEditor = nullptr;
    NimbMenu* iHostMenu = nullptr;           // the application's submenu our items went to
    NimbMenuItem* iHostSeparator = nullptr;  // the separator we put before them, owned there
};
