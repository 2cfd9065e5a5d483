#pragma once
// The application object: the one instance of the program, its state, idle
// list, modifier keys, folders, preference space, posted-message queue and run
// loop. Headless by design: tests construct one without any Qt application
// object; Run adds the event loop (whatever the installed Qt application
// factory makes: the program installs NimbGui::MakeQtApplication).

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "nimb/NimbMessageHandler.h"

class NimbPrefSpace;
class NimbFile;
class QCoreApplication;

class NimbModule;

class NimbApplication : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbApplication)
public:
    // Run states.
    static constexpr int32_t kStateRunning = 0;
    static constexpr int32_t kStateCommandsDisabled = 2;

    // Modifier bits of GetModifiers.
    static constexpr uint32_t kModShift = 0x1;
    static constexpr uint32_t kModControl = 0x2;
    static constexpr uint32_t kModAlt = 0x4;

    // Name and code of the object resource that names the application class.
    static constexpr const char* kAppResourceName = "APPLICATION";
    static constexpr uint32_t kAppResourceCode = FourCC("OAPP");

    NimbApplication();  // becomes the one instance
    ~NimbApplication() override;

    // The one instance; null when none exists.
    static NimbApplication* GetApplication();

    // Runs the program: makes the Qt application object (factory below), creates
    // the application object from the application resource, StartUp, opens the
    // documents named on the command line, runs the event loop until Quit,
    // ShutDown, frees the application. Answers the exit code.
    // Without an application resource the class named `fallbackClass` is made.
    static int Run(int argc, char** argv, const char* fallbackClass = "NimbApplication");
    // Builds the application object from the application resource (null when
    // there is none or it fails; the reason goes to the log).
    static NimbPtr<NimbApplication> CreateFromResource();
    // What Run uses to make the Qt application object; without one a
    // QCoreApplication (the core of the class library knows no widgets).
    using QtAppFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
    static void SetQtAppFactory(QtAppFactory factory);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    // Hooks of the run loop.
    virtual NimbErr StartUp();
    virtual void ShutDown();                    // saves the preference space
    virtual void OpenDocument(NimbFile* file);  // the caller keeps the file object
    // Ends the event loop (when one runs) after the current event.
    virtual void Quit();
    bool IsQuitting() const { return iQuitting; }

    int32_t GetState() const { return iState; }
    void SetState(int32_t state) { iState = state; }

    // Idle work, over NimbIdleList.
    void AddIdler(NimbMessageHandler* idler);
    void RemoveIdler(const NimbMessageHandler* idler);
    bool IsIdler(const NimbMessageHandler* idler) const;
    // The idler has new work: the run loop asks it again when it next has some.
    void WakeIdler(NimbMessageHandler* idler);
    // Runs every idler whose time has come once, but at most once per tick:
    // answers whether the round ran. The event loop calls it from one
    // single-shot timer armed for the earliest time any idler has work; with
    // none, the loop sleeps until an event or a wake.
    bool PumpIdle();
    // Milliseconds until the event loop's next round of idle work; negative
    // while it waits for a wake (and while there is no event loop).
    int GetIdleTimerDelay() const;

    // Bit 0 Shift, bit 1 Control, bit 2 Alt. From the GUI when there is one,
    // else 0; tests install a source.
    static uint32_t GetModifiers();
    static void SetModifierSource(std::function<uint32_t()> source);

    // Folder of the executable (settable for tests).
    virtual NimbWString GetApplicationFolder() const;
    void SetApplicationFolder(const NimbWString& folder) { iApplicationFolder = folder; }
    // The user's configuration folder for the program, "$XDG_CONFIG_HOME/Quorvel"
    // (settable for tests). Not created here.
    virtual NimbWString GetDataFolder() const;
    void SetDataFolder(const NimbWString& folder) { iDataFolder = folder; }
    // The preference file's name inside the data folder ("PrefFile.prf").
    const NimbWString& GetPrefFileName() const { return iPrefFileName; }

    // The preference space, made and loaded from the data folder on first use.
    virtual NimbPrefSpace* GetPrefSpace();

    // Posted messages (over NimbMessageQueue). QueueMessage takes the message.
    virtual void QueueMessage(std::unique_ptr<NimbMessage> message);
    // Drops every queued message for the target; answers whether any was.
    virtual bool RemovePostedMessages(const NimbMessageHandler* target);
    // Delivers the messages queued so far; answers how many.
    size_t DeliverPostedMessages();

    // The target chain: the handler commands go to first (the focused view once
    // there are windows); the application when none is set.
    NimbMessageHandler* GetTarget() const;
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    // Offers the message to the current target, then down the chain through
    // GetNextHandler, then to the application; answers whether one took it.
    bool SendToTarget(NimbMessage& message);
    // A handler going away is no longer the target.
    void ForgetHandler(const NimbMessageHandler* handler);

    // Objects of the application resource other than the application (menus,
    // dialogs); the application owns them and frees them after its own members.
    void AdoptObject(NimbPtr<NimbObject> object);

    // Builds every singleton resource (the program's managers) not built yet;
    // one that cannot be built is logged and left out. Answers how many exist.
    size_t BuildSingletons();
    // Frees them in the reverse order of building.
    void FreeSingletons();
    size_t GetSingletonCount() const { return iSingletons.size(); }

private:
    void ScheduleDelivery();
    // Arms the idle timer for the earliest time of all idlers (`woken`: of
    // that one only, when it comes sooner than the timer).
    void UpdateIdleTimer(NimbMessageHandler* woken = nullptr);
    // The timer's delay for a time `ticks` ahead (0: due); negative for never.
    int IdleDelayFor(int64_t ticks, uint32_t now) const;

    int32_t iState = kStateRunning;
    bool iQuitting = false;
    bool iHaveIdleTick = false;
    uint32_t iLastIdleTick = 0;
    NimbWString iApplicationFolder;
    NimbWString iDataFolder;
    NimbWString iPrefFileName;
    NimbPrefSpace* iPrefSpace = nullptr;  // owned
    NimbMessageHandler* iTarget = nullptr;
    std::vector<NimbObject*> iOwnedObjects;
    std::vector<NimbModule*> iSingletons;  // owned, in building order
    struct Pump;
    std::unique_ptr<Pump> iPump;  // the event-loop side; null while headless
};
