#pragma once
// The watched-folders plug-in's module. It owns the watched folders
// (QVVigiloItem) and their window: a list of the folders with their state,
// number of files and name, and for the selected folder what counts as a
// change (files added, removed, changed), how a change is told (blinking
// icon, system beep, a notice), the check interval in seconds and the tasks
// for files that arrive (insert a stored description, then press one of the
// program's workflow buttons).
//
// Watching costs nothing while nothing happens: one timer for all folders
// wakes the module when the earliest check is due (folders with the same
// interval share the wake-up), and the system's change reports of the
// folders bring a check forward. A change is told once: the row shows it,
// the beep sounds, and the notice line of the window (shown, never a modal
// box from timer work) says it; it is not told again while the state stays.
//
// The folders and their settings are kept in the preferences under
// "NewVigiloDataStream" as a plain versioned record list, written when the
// program quits; a stored list that is cut short, too large or of another
// form is refused whole and changes nothing.
//
// Object resource members after the module's, references in this order:
//   iListBox, iWarnIfAddedButton, iWarnIfRemovedButton, iWarnIfChangedButton,
//   iWarnByBlinkingButton, iWarnbySysBeepButton, iWarnByAlertButton,
//   iiFolderStaticText, iIntervalTextField, iVigiloWin, iFoldviewButton,
//   iSplitView, iApplyActions, iTasksWindow, iPathTextField,
//   iInsertTextField, iNoticeText.
//
// Everything runs on the user-interface thread.

#include <QByteArray>
#include <memory>
#include <vector>

#include "nimb/NimbModule.h"

class NimbButton;
class NimbCheckBox;
class NimbListBox;
class NimbMenu;
class NimbMenuItem;
class NimbStaticText;
class NimbTextField;
class NimbWindow;
class QTimer;
class QVSplitView50;
class QVVigiloItem;

class QVVigilo : public NimbModule {
    NIMB_DECLARE_CLASS(QVVigilo)
public:
    static constexpr const char* kModuleName = "VigiloModule";
    static constexpr uint32_t kModuleCode = FourCC("ViGo");

    // Commands of the window's buttons and fields.
    static constexpr uint32_t kCmdAdd = FourCC("FWad");
    static constexpr uint32_t kCmdRemove = FourCC("FWre");
    static constexpr uint32_t kCmdReset = FourCC("FWrs");
    static constexpr uint32_t kCmdDefineActions = FourCC("FWmo");
    static constexpr uint32_t kCmdUpdate = FourCC("FWup");
    static constexpr uint32_t kCmdWorkflowFlyout = FourCC("InWo");
    static constexpr uint32_t kCmdWorkflowChosen = FourCC("WoFl");
    static constexpr uint32_t kCmdShowWindow = FourCC("VGsh");

    // Preferences.
    static constexpr const char* kPrefItems = "NewVigiloDataStream";
    static constexpr const char* kPrefSplitPercent = "Vigilo_SplitViewPercent";
    static constexpr const char* kPrefSplitVisible = "Vigilo_SplitViewVisible";
    // Watched folders the stored list holds at most.
    static constexpr int32_t kMaxItems = 1000;

    // Adds the plug-in's object resource and texts (its entry does, and
    // tests that build its sources in).
    [[nodiscard]] static NimbErr AddResources();
    // The row's state texts, by item state.
    static NimbWString StateText(int32_t state);

    QVVigilo();
    ~QVVigilo() override;

    // ---- overrides of the base ----
    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;
    NimbErr Start() override;

    // ---- own operations ----
    // False when nothing was stored or what was stored is refused (the
    // folders then stay as they are).
    virtual bool ReadItems();
    virtual bool WriteItems();
    virtual void ReadSplitPrefs();
    virtual void WriteSplitPrefs();
    // The stored form of the folders, and reading it back (all or nothing).
    QByteArray ItemsToBytes() const { return EncodeItems(iItems); }
    static QByteArray EncodeItems(const std::vector<QVVigiloItem*>& items);
    [[nodiscard]] bool ItemsFromBytes(const QByteArray& bytes);

    // ---- what the window and the tests see ----
    NimbWindow* GetWindow() const { return iVigiloWin; }
    NimbWindow* GetTasksWindow() const { return iTasksWindow; }
    int32_t CountItems() const { return int32_t(iItems.size()); }
    QVVigiloItem* GetItem(int32_t index) const;
    QVVigiloItem* GetCurrentItem() const { return iCurrent; }
    // The last notice the window showed.
    NimbWString GetNotice() const;
    // Checks every folder whose check is due now, and arms the timer for
    // the next one.
    void CheckDueItems();
    // Milliseconds until the timer fires; negative while it is not armed.
    int GetTimerDelay() const;

private:
    void FillRow(NimbMessage& message);
    QVVigiloItem* SelectCurrent();
    void OpenInGallery();
    void ShowFolderPath();
    void UiToItem(QVVigiloItem& item);
    void ItemToUi(QVVigiloItem* item);
    void ShowTaskTexts();
    void RebuildList(int32_t selectRow);
    void RedrawItem(QVVigiloItem* item);
    int32_t IndexOf(const QVVigiloItem* item) const;
    bool MsgAdd(NimbMessage& message);
    bool MsgRemove(NimbMessage& message);
    bool MsgReset(NimbMessage& message);
    bool MsgUpdate(NimbMessage& message);
    bool MsgChooseFolder(NimbMessage& message);
    bool MsgDefineActions(NimbMessage& message);
    // The tasks window's OK: a set-up the tasks cannot run is refused with
    // its reason and the window stays open.
    bool MsgConfirmTasks(NimbMessage& message);
    // Why the tasks as set up cannot run; empty when they can.
    NimbWString TasksRefusal() const;
    bool MsgDescriptionFlyout(NimbMessage& message);
    bool MsgDescriptionChosen(NimbMessage& message);
    bool MsgWorkflowFlyout(NimbMessage& message);
    bool MsgWorkflowChosen(NimbMessage& message);
    bool MsgToggleTasksPane(NimbMessage& message);
    bool MsgItemAlert(NimbMessage& message);
    void ShowNotice(const NimbWString& text);
    // The timer and the system's change reports follow the items.
    void ArmTimer();
    void WatchFolders();
    void FolderChanged(const QString& path);
    void AddToWindowMenu();
    void RemoveFromWindowMenu();

    // From the resource (owned by the module's objects).
    NimbListBox* iListBox = nullptr;
    NimbCheckBox* iWarnIfAddedButton = nullptr;
    NimbCheckBox* iWarnIfRemovedButton = nullptr;
    NimbCheckBox* iWarnIfChangedButton = nullptr;
    NimbCheckBox* iWarnByBlinkingButton = nullptr;
    NimbCheckBox* iWarnbySysBeepButton = nullptr;
    NimbCheckBox* iWarnByAlertButton = nullptr;
    NimbStaticText* iiFolderStaticText = nullptr;
    NimbTextField* iIntervalTextField = nullptr;
    NimbWindow* iVigiloWin = nullptr;
    NimbButton* iFoldviewButton = nullptr;
    QVSplitView50* iSplitView = nullptr;
    NimbCheckBox* iApplyActions = nullptr;
    NimbWindow* iTasksWindow = nullptr;
    NimbButton* iTasksOkButton = nullptr;  // in the tasks window; its command comes here
    NimbTextField* iPathTextField = nullptr;
    NimbTextField* iInsertTextField = nullptr;
    NimbStaticText* iNoticeText = nullptr;

    std::vector<QVVigiloItem*> iItems;  // owned, in list order
    int32_t iSelectedRow = -1;
    QVVigiloItem* iCurrent = nullptr;  // in iItems
    bool iFilling = false;             // the window is being set from an item
    bool iChecking = false;            // CheckDueItems runs
    NimbWString iTaskDescription;
    uint32_t iTaskWorkflowId = 0;
    NimbPtr<NimbMenu> iWorkflowMenu;
    NimbMenuItem* iMenuSeparator = nullptr;  // in the window menu
    NimbMenuItem* iMenuItem = nullptr;
    std::unique_ptr<QTimer> iTimer;
};
