/*
 * Carries the program from start to exit and ties two kinds of deferred work, posted messages and
 * idle work, to the Qt event loop. Run builds the application object, starts it, opens the
 * documents, enters the loop, then shuts down and frees it. The constructor installs callbacks in
 * the message queue and the idle list; these lead to ScheduleDelivery and UpdateIdleTimer, which
 * share a Pump made on first need. Both return early while there is no Qt application object, and
 * the caller then delivers messages and runs idle rounds itself.
 */
#include "nimb/NimbApplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/NimbSystem.h"

NIMB_DEFINE_CLASS(NimbApplication, NimbMessageHandler)

namespace {
// Not owned. The first application constructed sets it and that one's destructor clears it;
// another built in the meantime leaves it unchanged.
NimbApplication* gApplication = nullptr;

// One tick of 1/60 s, in milliseconds (rounded up so a timer never beats the clock).
constexpr int kTickMilliseconds = 17;
constexpr int64_t kTicksPerSecond = 60;
// The longest the idle timer is armed for; an idler further ahead is asked again then.
constexpr int64_t kLongestIdleSleepMilliseconds = 24 * 3600 * 1000;
// Handlers a target chain may pass before it counts as broken.
constexpr int kMaxChainLength = 10000;

NimbApplication::QtAppFactory& QtFactory() {
    static NimbApplication::QtAppFactory factory;
    return factory;
}

std::function<uint32_t()>& ModifierSource() {
    static std::function<uint32_t()> source;
    return source;
}

// Exceptions must not escape into the event loop: they end here, logged,
// and the user is told, since the command that was running did not finish.
// The alert comes after the handler has been left, so a nested event loop of
// the message box never runs inside it.
template <class F>
void Guarded(const char* what, F&& work) {
    bool caught = false;
    try {
        work();
    } catch (const std::exception& e) {
        qWarning() << what << "ended by an exception:" << e.what();
        caught = true;
    } catch (...) {
        qWarning() << what << "ended by an exception";
        caught = true;
    }
    if (caught)
        NimbAlert::Stop(NimbLocalizer::Localize(
            "$$$/NimbApplication_UnexpectedError=An unexpected error stopped the last action. "
            "It may not have been completed."));
}
}  // namespace

// The event-loop side of the application: exists once a Qt application object does.
struct NimbApplication::Pump {
    explicit Pump(NimbApplication* app) {
        idleTimer.setSingleShot(true);
        QObject::connect(&idleTimer, &QTimer::timeout, &context, [app] {
            Guarded("Idle work", [app] { app->PumpIdle(); });
            // The timer fires once per start, so each round has to arm it again. This stands
            // outside Guarded, so an idler that throws does not end idle work for good.
            app->UpdateIdleTimer();
        });
    }
    // Receiver of the timer's signal and of the queued delivery calls. Both capture a raw
    // application pointer, and Qt drops them when this object is destroyed, so they cannot run
    // after the pump has gone.
    QObject context;
    QTimer idleTimer;  // single shot, armed for the next idle work
    bool deliveryScheduled = false;
};

NimbApplication::NimbApplication() : iPrefFileName(QStringLiteral("PrefFile.prf")) {
    if (!gApplication) gApplication = this;
    // The queue and the idle list are shared by the whole program, so an additional instance must
    // not redirect their callbacks to itself.
    if (gApplication == this) {
        NimbMessageQueue::Get().SetPostCallback([this] { ScheduleDelivery(); });
        NimbIdleList::Get().SetChangeCallback(
            [this](NimbMessageHandler* woken) { UpdateIdleTimer(woken); });
    }
}

NimbApplication::~NimbApplication() {
    FreeMembersOnce();
    if (gApplication == this) {
        // The callbacks capture this object and the queue may outlive it, so they are emptied
        // before the memory goes.
        NimbMessageQueue::Get().SetPostCallback({});
        NimbIdleList::Get().SetChangeCallback({});
        gApplication = nullptr;
    }
}

NimbApplication* NimbApplication::GetApplication() { return gApplication; }

void NimbApplication::SetQtAppFactory(QtAppFactory factory) { QtFactory() = std::move(factory); }

NimbErr NimbApplication::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    // The member is optional: when the stream's next member has another name, the default from the
    // constructor stays.
    if (err == kNoErr && stream.NextMemberName() == "iPrefFileName") {
        NimbWString name;
        err = stream.ReadWString("iPrefFileName", name);
        // A file name only: the preference file stays inside the data folder.
        if (err == kNoErr &&
            (name.isEmpty() || name.contains(u'/') || name == u".." || name == u"."))
            err = kErrCorrupt;
        // Assigned after the check, so a rejected name such as "a/b" leaves the earlier name in
        // place.
        if (err == kNoErr) iPrefFileName = name;
    }
    return err;
}

void NimbApplication::FreeMembers() {
    // Singletons go first, while the preference space and the adopted objects still exist for them
    // to use.
    FreeSingletons();
    // Nothing is saved here. ShutDown writes the preferences, so it has to run before this.
    delete iPrefSpace;
    iPrefSpace = nullptr;
    iPump.reset();
    std::vector<NimbObject*> owned;
    // The member is emptied before the walk, so a Dispose that reaches back into the application
    // cannot change the list being iterated.
    owned.swap(iOwnedObjects);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Dispose();
    NimbMessageHandler::FreeMembers();
}

void NimbApplication::AdoptObject(NimbPtr<NimbObject> object) {
    if (object && object.get() != this) iOwnedObjects.push_back(object.release());
}

// ---------------------------------------------------------------- run loop

NimbPtr<NimbApplication> NimbApplication::CreateFromResource() {
    const QByteArray json =
        NimbObjectResources::Get().GetResource(kAppResourceName, kAppResourceCode);
    // Having no resource is an ordinary case and is not logged; Run then falls back to a class
    // name.
    if (json.isEmpty()) return nullptr;
    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    NimbErr err = stream.OpenForReading(json);
    if (err == kNoErr) err = stream.ReadTopLevelObjects(objects);
    // The application must be the first object in the resource. The static_cast below relies on
    // this test.
    if (err == kNoErr &&
        (objects.empty() || !objects.front()->IsKindOf(NimbApplication::GetClassRecord())))
        err = kErrCorrupt;
    if (err != kNoErr) {
        qWarning() << "The application resource could not be read, error" << int(err);
        return nullptr;
    }
    NimbPtr<NimbApplication> app(static_cast<NimbApplication*>(objects.front().release()));
    for (size_t i = 1; i < objects.size(); ++i) app->AdoptObject(std::move(objects[i]));
    return app;
}

int NimbApplication::Run(int argc, char** argv, const char* fallbackClass) {
    static int qtArgc = 0;  // Qt keeps a reference to it for the application's life
    qtArgc = argc;
    std::unique_ptr<QCoreApplication> qtApp;
    // An existing Qt application object is used as it is and not owned here; qtApp then stays
    // empty.
    if (!QCoreApplication::instance())
        qtApp = QtFactory() ? QtFactory()(qtArgc, argv)
                            : std::make_unique<QCoreApplication>(qtArgc, argv);

    // Built from the resource, the object has already run InitFromStream and FinishCreate.
    NimbPtr<NimbApplication> app = CreateFromResource();
    if (!app) {
        app = NimbClassRecord::Create<NimbApplication>(fallbackClass ? fallbackClass : "");
        // Reached both without a resource and after one that failed to load. Unlike the resource
        // path, this one has to call Init and then FinishCreate itself; if either fails, the
        // object is freed.
        if (app && (app->Init() != kNoErr || app->FinishCreate() != kNoErr)) app.reset();
    }
    if (!app) {
        qWarning() << "No application object could be made";
        return 1;
    }
    if (app->StartUp() != kNoErr) return 1;
    // Qt removed its own options (-platform ...) from argv: only what is left are documents.
    for (int i = 1; i < qtArgc; ++i) {
        if (!argv[i] || !*argv[i]) continue;
        // The name's own bytes: one that is not UTF-8 still names its file.
        const QString path = NimbFileName::Decode(argv[i]);
        // A relative name is resolved against the current folder: started in /work, "notes.txt"
        // becomes /work/notes.txt. The file object lives for one pass of the loop, so OpenDocument
        // must not keep the pointer.
        NimbFile file(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
        app->OpenDocument(&file);
    }
    int result = 0;
    // StartUp or OpenDocument may already have called Quit. QCoreApplication::exit has no effect
    // before exec, so without this test the loop would start and keep running.
    if (!app->IsQuitting()) {
        // Work registered before the event loop existed gets its turn too.
        app->UpdateIdleTimer();
        if (NimbMessageQueue::Get().GetCount() > 0) app->ScheduleDelivery();
        result = QCoreApplication::exec();
    }
    app->ShutDown();
    // Freed before qtApp, because the pump holds Qt objects. The early returns keep the same
    // order, as app is declared after qtApp.
    app.reset();
    return result;
}

NimbErr NimbApplication::StartUp() { return kNoErr; }

void NimbApplication::ShutDown() {
    // Tests the member and does not call GetPrefSpace, so preferences that were never asked for
    // are not loaded just to be saved.
    if (iPrefSpace) {
        const NimbErr err = iPrefSpace->Save();
        if (err != kNoErr) qWarning() << "Preferences not saved, error" << int(err);
    }
}

void NimbApplication::OpenDocument(NimbFile*) {}

void NimbApplication::Quit() {
    iQuitting = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void NimbApplication::ScheduleDelivery() {
    if (!QCoreApplication::instance()) return;  // headless: the caller delivers
    if (!iPump) iPump = std::make_unique<Pump>(this);
    // Folds many posts into one queued call: three messages posted during one event lead to a
    // single delivery.
    if (iPump->deliveryScheduled) return;
    iPump->deliveryScheduled = true;
    QMetaObject::invokeMethod(
        &iPump->context,
        [this] {
            // Cleared before delivering, so that a post made by a handler, or from a nested event
            // loop, can schedule the next call.
            iPump->deliveryScheduled = false;
            Guarded("Delivering posted messages", [this] { DeliverPostedMessages(); });
            // Messages posted while delivering wait for the next turn of the loop.
            if (NimbMessageQueue::Get().GetCount() > 0) ScheduleDelivery();
        },
        Qt::QueuedConnection);
}

int NimbApplication::IdleDelayFor(int64_t ticks, uint32_t now) const {
    if (ticks < 0) return -1;
    // Work due now waits for the next tick when this tick had its round.
    if (ticks == 0) return iHaveIdleTick && iLastIdleTick == now ? kTickMilliseconds : 0;
    // Rounds up so the timer does not fire before the tick: 1 tick gives 1059 / 60 = 17 ms, 2
    // ticks give 2059 / 60 = 34 ms.
    const int64_t ms = (ticks * 1000 + kTicksPerSecond - 1) / kTicksPerSecond;
    // The limit, 86400000 ms, also keeps the value within the range of int.
    return int(std::min(ms, kLongestIdleSleepMilliseconds));
}

void NimbApplication::UpdateIdleTimer(NimbMessageHandler* woken) {
    if (!QCoreApplication::instance()) return;
    if (!iPump) iPump = std::make_unique<Pump>(this);
    QTimer& timer = iPump->idleTimer;
    const uint32_t now = NimbSystem::GetTicks();
    if (woken) {
        // Only the woken idler's time can have come sooner.
        const int delay = IdleDelayFor(woken->GetNextIdleTime().TicksFrom(now), now);
        // A running timer is brought forward but not put back, since another idler may be due
        // first. With 40 ms left, a delay of 17 restarts it and a delay of 100 is ignored.
        if (delay >= 0 && (!timer.isActive() || timer.remainingTime() > delay)) timer.start(delay);
        return;
    }
    const int delay = IdleDelayFor(NimbIdleList::Get().GetTicksToNextIdle(now), now);
    // No idler has a time set, so the loop can sleep. A change in the idle list arms the timer
    // again through the callback.
    if (delay < 0) {
        timer.stop();
        return;
    }
    timer.start(delay);
}

int NimbApplication::GetIdleTimerDelay() const {
    if (!iPump || !iPump->idleTimer.isActive()) return -1;
    // The clamp keeps negative answers for the unarmed timer alone.
    return std::max(iPump->idleTimer.remainingTime(), 0);
}

// ---------------------------------------------------------------- idle work

void NimbApplication::AddIdler(NimbMessageHandler* idler) { NimbIdleList::Get().AddIdler(idler); }
void NimbApplication::WakeIdler(NimbMessageHandler* idler) { NimbIdleList::Get().Wake(idler); }
void NimbApplication::RemoveIdler(const NimbMessageHandler* idler) {
    NimbIdleList::Get().RemoveIdler(idler);
}
bool NimbApplication::IsIdler(const NimbMessageHandler* idler) const {
    return NimbIdleList::Get().IsIdler(idler);
}

bool NimbApplication::PumpIdle() {
    const uint32_t now = NimbSystem::GetTicks();
    // The flag separates "no round yet" from a last round at tick 0, which would otherwise refuse
    // a first call made at tick 0.
    if (iHaveIdleTick && now == iLastIdleTick) return false;
    iHaveIdleTick = true;
    // Recorded before the idlers run, so a nested call within the same tick starts no second
    // round, even if an idler throws.
    iLastIdleTick = now;
    (void)NimbIdleList::Get().RunIdlers();
    return true;
}

// ---------------------------------------------------------------- environment

uint32_t NimbApplication::GetModifiers() {
    if (ModifierSource()) return ModifierSource()();
    // The cast gives null both for a plain QCoreApplication and for no application object, where
    // the keyboard cannot be asked.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    // Asks for the keys held at this moment, not those of the last event handled. Shift with Alt
    // gives 0x1 | 0x4 = 0x5.
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    uint32_t bits = 0;
    if (mods & Qt::ShiftModifier) bits |= kModShift;
    if (mods & Qt::ControlModifier) bits |= kModControl;
    if (mods & Qt::AltModifier) bits |= kModAlt;
    return bits;
}

void NimbApplication::SetModifierSource(std::function<uint32_t()> source) {
    ModifierSource() = std::move(source);
}

NimbWString NimbApplication::GetApplicationFolder() const {
    if (!iApplicationFolder.isEmpty()) return iApplicationFolder;
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // applicationDirPath needs a Qt application object. Without one, the Linux link to the running
    // executable is resolved; an empty result means that failed, and the current folder serves
    // instead.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

NimbWString NimbApplication::GetDataFolder() const {
    if (!iDataFolder.isEmpty()) return iDataFolder;
    // GenericConfigLocation follows XDG_CONFIG_HOME (else ~/.config).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quorvel");
}

NimbPrefSpace* NimbApplication::GetPrefSpace() {
    // Loading is tried once. After a failure the object is kept, so later calls neither retry nor
    // log again, and a data folder set after the first call does not move the file.
    if (!iPrefSpace) {
        iPrefSpace = new NimbPrefSpace();
        iPrefSpace->SetPath(GetDataFolder() + u'/' + iPrefFileName);
        const NimbErr err = iPrefSpace->Load();
        if (err != kNoErr)
            qWarning().noquote() << "Preferences" << iPrefSpace->GetPath()
                                 << "could not be read (error" << int(err) << "); kept as"
                                 << iPrefSpace->GetDamagedPath() << "; starting with defaults";
    }
    return iPrefSpace;
}

// ---------------------------------------------------------------- messages

void NimbApplication::QueueMessage(std::unique_ptr<NimbMessage> message) {
    NimbMessageQueue::Get().Post(std::move(message));
}

bool NimbApplication::RemovePostedMessages(const NimbMessageHandler* target) {
    return NimbMessageQueue::Get().RemovePostedMessages(target);
}

size_t NimbApplication::DeliverPostedMessages() { return NimbMessageQueue::Get().DeliverPending(); }

NimbMessageHandler* NimbApplication::GetTarget() const {
    return iTarget ? iTarget : const_cast<NimbApplication*>(this);
}

void NimbApplication::ForgetHandler(const NimbMessageHandler* handler) {
    // The target is not owned. A handler must be forgotten before it is freed, or SendToTarget
    // would start from a dangling pointer.
    if (iTarget == handler) iTarget = nullptr;
}

bool NimbApplication::SendToTarget(NimbMessage& message) {
    std::unordered_set<const NimbMessageHandler*> visited;
    int steps = 0;
    for (NimbMessageHandler* handler = GetTarget(); handler && steps < kMaxChainLength;
         handler = handler->GetNextHandler(), ++steps) {
        if (!visited.insert(handler).second) break;  // a loop in the chain
        message.SetTarget(handler);
        if (handler->HandleMessage(message)) return true;
    }
    // The walk can end at a null next handler, a loop or the length limit without reaching the
    // application, which then gets its turn here. If the chain already passed through it, it is
    // not asked twice.
    if (visited.count(this)) return false;
    message.SetTarget(this);
    return HandleMessage(message);
}

size_t NimbApplication::BuildSingletons() {
    for (const auto& singleton : NimbObjectResources::Get().GetSingletons()) {
        // Named copies: clang 14 cannot capture structured bindings in a lambda.
        const auto& name = singleton.first;
        const auto& code = singleton.second;
        // Name and code must both match. The search covers modules added earlier in this same
        // loop, so a repeated entry is built once, and a later call tries just those still absent.
        const bool built = std::any_of(iSingletons.begin(), iSingletons.end(), [&](NimbModule* m) {
            return m->GetModuleName() == name && m->GetModuleCode() == code;
        });
        if (built) continue;
        NimbPtr<NimbModule> module;
        const NimbErr err = NimbModule::CreateModule(name, code, module);
        if (err != kNoErr || !module) {
            qWarning() << "Manager" << QString::fromStdString(name) << "not built, error"
                       << int(err);
            continue;
        }
        iSingletons.push_back(module.release());
    }
    return iSingletons.size();
}

void NimbApplication::FreeSingletons() {
    while (!iSingletons.empty()) {
        NimbModule* module = iSingletons.back();
        // Removed before Dispose, so code run by the module's disposal does not find it in the
        // list. Modules built as A, B, C go as C, B, A.
        iSingletons.pop_back();
        module->Dispose();
    }
}
