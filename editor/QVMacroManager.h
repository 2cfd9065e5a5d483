#pragma once
// Text macros: a key between two delimiter characters ("#HH#") expands to its
// text while the user types in an entry field. The keys come from macro files
// (QVMacroFile) that desks share; the settings file "Macros.xml" in the
// settings folder (QVMacroSettings) lists them and holds the delimiter. The
// window "Macros", reached from the Window menu, adds, removes and edits the
// macro files and sets the delimiter.
//
// The application makes the module once at start-up and frees it at quit;
// entries reach it through GetInstance. Its first start writes a sample macro
// file and "Macros.xml" into the settings folder.
//
// Listed paths are kept as written: relative to the settings folder for files
// inside it (so a shared settings folder can move), absolute for every other
// file, with their case.
//
// The window comes from its own resource, "QVMacroManagerWindow" 'macr',
// built the first time it is shown: the module is made in every run, also
// where no widget can exist. The controls it works with carry identifiers:
// the list 'MLst' (one column, "Path"), "Add..." 'MAdd', "Remove" 'MRem',
// "Edit..." 'MEdt' and the delimiter field 'MDlm'.

#include <QByteArray>
#include <QStringList>
#include <vector>

#include "nimb/NimbDictionary.h"
#include "nimb/NimbModule.h"

class NimbButton;
class NimbListBox;
class NimbMenuItem;
class NimbTextField;
class NimbWindow;

class QVMacroManager : public NimbModule {
    NIMB_DECLARE_CLASS(QVMacroManager)
public:
    static constexpr const char* kModuleName = "QVMacroManager";
    static constexpr const char* kWindowModuleName = "QVMacroManagerWindow";
    static constexpr uint32_t kModuleCode = FourCC("macr");
    // The window's commands ("Add..." has the code of every Add button).
    static constexpr uint32_t kCmdRemoveFile = FourCC("MRem");
    static constexpr uint32_t kCmdEditFile = FourCC("MEdt");
    static constexpr uint32_t kCmdRereadAll = FourCC("MImp");
    static constexpr uint32_t kCmdDelimiter = FourCC("MDlm");
    // The Window menu's item that shows the window.
    static constexpr uint32_t kCmdShowWindow = FourCC("MShw");
    static constexpr QChar kDefaultDelimiter = QLatin1Char('#');
    // All macro files together are read up to this many bytes; the files
    // beyond it are reported as too large.
    static constexpr int64_t kMaxTotalBytes = 32 << 20;

    QVMacroManager();
    ~QVMacroManager() override;

    // The module; null before its start and after it is freed.
    static QVMacroManager* GetInstance();
    // The settings folder of the macros: the one set here (tests point it at
    // a temporary folder), else the application's. Empty: no macros are read
    // or written.
    static void SetSettingsFolder(const NimbWString& path);
    static NimbWString GetSettingsFolder();

    NimbErr Init() override;
    NimbErr FinishCreate() override;
    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // With a caret (no selection) at index 2 or later: when the character
    // before the caret is the delimiter it closes the key, else the first
    // delimiter after the caret does; the last delimiter before that one
    // opens it. A known key is replaced with both delimiters by its text and
    // the caret goes right after the expansion. True when it replaced one.
    virtual bool TryExpand(NimbWString& text, qsizetype& selStart, qsizetype& selEnd) const;
    virtual bool LookupMacro(const NimbWString& key, NimbWString& outExpansion) const;

    QChar GetDelimiter() const { return iDelimiter; }
    int32_t CountFiles() const { return int32_t(iFiles.size()); }
    // The stored path of a row; empty outside the list.
    NimbWString GetFilePath(int32_t index) const;
    NimbWString GetSelectedFilePath() const { return GetFilePath(iSelectedFile); }
    int32_t GetSelectedFile() const { return iSelectedFile; }
    // "Macros.xml" in the settings folder; empty without a settings folder.
    NimbWString GetSettingsFile() const;
    // Where a stored path leads: a relative one lies in the settings folder.
    NimbWString ResolveStoredPath(const NimbWString& stored) const;

    // The window and its controls; null until the window was first shown.
    NimbWindow* GetWindow() const { return iWindow; }
    NimbListBox* GetListBox() const { return iListBox; }
    NimbTextField* GetDelimiterField() const { return iDelimiterField; }
    NimbButton* GetAddButton() const { return iAddButton; }
    NimbButton* GetRemoveButton() const { return iRemoveButton; }
    NimbButton* GetEditButton() const { return iEditButton; }
    // The Window menu's item; null without a Window menu.
    NimbMenuItem* GetMenuItem() const { return iMenuItem; }
    // Builds the window the first time (nothing where no widget can exist).
    void ShowWindow();

    // Reads "Macros.xml" and every macro file it lists (made with a sample
    // macro file when missing).
    void ReadSettings();

private:
    // What one reading of the macro files has to tell the user, told once.
    struct LoadReport {
        QStringList duplicates;
        QStringList unreadable;
    };

    void InitDefaults();
    void ClearFiles();
    void CreateDefaults();
    // Writes "Macros.xml", then reads everything again; a failed write is
    // reported and the macros come from the list in memory.
    void WriteSettings();
    void ParseSettings(const QByteArray& bytes);
    void LoadMacroFiles(LoadReport& report);
    static void ShowReport(const LoadReport& report);
    void ShowDelimiter();
    void UpdateButtons();
    // The path to store for a file the user chose.
    NimbWString StoredPathFor(const NimbWString& path) const;
    void FillListItem(NimbMessage& message);
    void ListSelectionChanged();
    void RefreshList();
    void SelectRow(int32_t row);
    bool BuildWindow();
    void AddToWindowMenu();
    void RemoveFromWindowMenu();

    bool ChooseMacroFile(NimbWString& outStoredPath);
    bool AddMacroFile(NimbMessage& message);
    bool RemoveMacroFile(NimbMessage& message);
    bool EditMacroFile(NimbMessage& message);
    // Shows a file that is not plain text (or that the desktop would not
    // open) in the program's own text window; text it can rewrite.
    void EditInOwnWindow(const NimbWString& path, const QByteArray& bytes, bool isText);
    bool DelimiterChanged(NimbMessage& message);
    bool RereadAll(NimbMessage& message);
    bool HandleShowWindow(NimbMessage& message);

    NimbModule* iWindowModule = nullptr;  // owned: the window's resource
    NimbListBox* iListBox = nullptr;
    NimbButton* iAddButton = nullptr;
    NimbButton* iRemoveButton = nullptr;
    NimbButton* iEditButton = nullptr;
    NimbTextField* iDelimiterField = nullptr;
    NimbWindow* iWindow = nullptr;
    NimbMenuItem* iMenuItem = nullptr;       // owned by the Window menu
    NimbMenuItem* iMenuSeparator = nullptr;  // owned by the Window menu

    bool iMakingDefaults = false;  // a settings file that will not appear is made once

    int32_t iSelectedFile = -1;
    QChar iDelimiter = kDefaultDelimiter;
    std::vector<NimbWString> iFiles;
    NimbDictionary<NimbWString, NimbWString> iMacros;
};
