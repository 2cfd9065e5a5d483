/*
 * Exercises the application object, its idle scheduling, the hooks that stand in for the user, and
 * the texts that report failed saves. The idle tests register handlers with the application, then
 * either pump rounds by hand against a fake tick clock or let a real Qt event loop run them. The
 * tick source, modifier source, answerers and idler list are reached through static calls, so
 * tests put back what they install and take their idlers out again. Tests that need an event loop
 * build their own Qt application object and are skipped when one already exists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbException.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/NimbSystem.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestDir.h"

namespace {
// Leaves GetNextIdleTime() to the base class, so it shows how a handler is scheduled that only
// says it has more to do. The quitting idler of the event loop test builds on it.
class BusyIdler : public NimbMessageHandler {
public:
    bool Idle() override {
        ++iRuns;
        return true;  // always has more to do
    }
    int iRuns = 0;
};

// Counts its rounds and has work when the test says.
class ScheduledIdler : public NimbMessageHandler {
public:
    explicit ScheduledIdler(NimbIdleTime when) : iWhen(when) {}
    bool Idle() override {
        ++iRuns;
        // The handler goes to sleep from inside its own round: from here on GetNextIdleTime()
        // answers WhenWoken(), so one wake gives one run although Idle() still returns true.
        if (iOneJob) iWhen = NimbIdleTime::WhenWoken();
        return true;
    }
    // Hands out the public field as it stands. A test can therefore change iWhen behind the
    // application's back, and nothing is told of it until WakeIdler() is called.
    NimbIdleTime GetNextIdleTime() override { return iWhen; }
    NimbIdleTime iWhen;
    bool iOneJob = false;  // after a round, nothing until woken
    int iRuns = 0;
};

// Installs a fake tick clock for one test.
class FakeClock {
public:
    FakeClock() {
        // The lambda keeps this object's address, so the clock must outlive whoever reads ticks.
        // Tests declare it before the application, which is then destroyed first.
        NimbSystem::SetTickSource([this] { return iNow; });
    }
    // Replaces the lambda before iNow goes away; otherwise the next tick read would go through a
    // dangling pointer.
    ~FakeClock() { NimbSystem::SetTickSource({}); }
    uint32_t iNow = 1000;
};
}  // namespace

TEST(NimbApplication, OneInstanceWithoutAnyQtApplication) {
    EXPECT_EQ(NimbApplication::GetApplication(), nullptr);
    {
        NimbApplication app;
        EXPECT_EQ(NimbApplication::GetApplication(), &app);
        EXPECT_EQ(app.GetState(), NimbApplication::kStateRunning);
        app.SetState(NimbApplication::kStateCommandsDisabled);
        // Pins the number behind kStateCommandsDisabled, not just the round trip through
        // SetState().
        EXPECT_EQ(app.GetState(), 2);
        EXPECT_FALSE(app.GetApplicationFolder().isEmpty());
    }
    EXPECT_EQ(NimbApplication::GetApplication(), nullptr);
}

TEST(NimbApplication, BusyIdlerRunsOncePerTick) {
    FakeClock clock;
    NimbApplication app;
    BusyIdler idler;
    app.AddIdler(&idler);
    app.AddIdler(&idler);  // registering twice changes nothing
    EXPECT_TRUE(app.IsIdler(&idler));

    // The clock stands at 1000 during all 50 calls, so only the first may run the idler. A double
    // registration above would show here as two runs.
    for (int i = 0; i < 50; ++i) app.PumpIdle();
    EXPECT_EQ(idler.iRuns, 1);
    clock.iNow += 1;
    for (int i = 0; i < 50; ++i) app.PumpIdle();
    EXPECT_EQ(idler.iRuns, 2);
    // A jump of three ticks earns one run, not three: missed ticks are not made up.
    clock.iNow += 3;
    app.PumpIdle();
    EXPECT_EQ(idler.iRuns, 3);

    app.RemoveIdler(&idler);
    clock.iNow += 1;
    app.PumpIdle();
    EXPECT_EQ(idler.iRuns, 3);
    EXPECT_FALSE(app.IsIdler(&idler));
}

TEST(NimbApplication, ARoundRunsOnlyTheIdlersWhoseTimeHasCome) {
    FakeClock clock;
    struct Case {
        const char* name;
        uint32_t now;
        NimbIdleTime when;
        // Distance from now to when, 0 if the time has come and kNever if only a wake can start
        // the idler.
        int64_t ticksToGo;
        bool runs;
    };
    // The wrap rows need the difference taken modulo 2^32 and read as signed. 0x10 - 0xFFFFFFF0
    // gives 0x20, so that tick is 32 ahead; the other way round gives -32, a tick already past,
    // which counts as 0. A plain comparison would get both rows wrong.
    const Case cases[] = {
        {"busy", 1000, NimbIdleTime::Now(), 0, true},
        {"a tick that passed", 1000, NimbIdleTime::AtTick(990), 0, true},
        {"this tick", 1000, NimbIdleTime::AtTick(1000), 0, true},
        {"a later tick", 1000, NimbIdleTime::AtTick(1030), 30, false},
        {"a later tick past the wrap of the clock", 0xFFFFFFF0u, NimbIdleTime::AtTick(0x10), 32,
         false},
        {"a tick that passed before the wrap", 0x10, NimbIdleTime::AtTick(0xFFFFFFF0u), 0, true},
        {"waiting for a wake", 1000, NimbIdleTime::WhenWoken(), NimbIdleTime::kNever, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows share tick 1000, and a tick allows one round only. A new application per
        // row keeps the round of the row before from using it up.
        NimbApplication app;  // its first round
        clock.iNow = c.now;
        ScheduledIdler idler(c.when);
        app.AddIdler(&idler);
        EXPECT_EQ(NimbIdleList::Get().GetTicksToNextIdle(c.now), c.ticksToGo);
        // True even for the rows whose idler stays asleep: the result tells that a round took
        // place, not that an idler ran.
        EXPECT_TRUE(app.PumpIdle());
        EXPECT_EQ(idler.iRuns, c.runs ? 1 : 0);
        // The idler list is reached through NimbIdleList::Get(), not through this application, so
        // an idler left behind could change the next row's ticksToGo.
        app.RemoveIdler(&idler);
    }
    // The earliest of several idlers counts.
    NimbApplication app;
    // The later one is registered first, so the answer cannot come from the order of registration.
    // At tick 1000 the distances are 200 and 50, and the waiting one adds none.
    ScheduledIdler later(NimbIdleTime::AtTick(1200)), sooner(NimbIdleTime::AtTick(1050)),
        waiting(NimbIdleTime::WhenWoken());
    for (ScheduledIdler* idler : {&later, &sooner, &waiting}) app.AddIdler(idler);
    EXPECT_EQ(NimbIdleList::Get().GetTicksToNextIdle(1000), 50);
    app.RemoveIdler(&sooner);
    EXPECT_EQ(NimbIdleList::Get().GetTicksToNextIdle(1000), 200);
    // Without an event loop there is no timer to arm.
    EXPECT_LT(app.GetIdleTimerDelay(), 0);
    app.RemoveIdler(&later);
    app.RemoveIdler(&waiting);
}

TEST(NimbApplication, TheEventLoopSleepsUntilAnIdlerHasWork) {
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs its own Qt application object";
    // QCoreApplication keeps references to argc and argv and needs them valid for its whole life,
    // hence static storage.
    static int argc = 1;
    static char name[] = "nimb_tests";
    static char* argv[] = {name, nullptr};
    // Declared before the Nimb application so that it is destroyed after it.
    QCoreApplication qt(argc, argv);
    NimbApplication app;

    ScheduledIdler waiting(NimbIdleTime::WhenWoken());
    waiting.iOneJob = true;
    // An hour as 3600 seconds of 60 ticks, 216000 ticks ahead. No fake clock is installed here, so
    // the checks on the delay, in milliseconds, allow one second for the time the test itself
    // takes.
    ScheduledIdler hourly(NimbIdleTime::AtTick(NimbSystem::GetTicks() + 3600 * 60));
    app.AddIdler(&waiting);
    EXPECT_LT(app.GetIdleTimerDelay(), 0) << "no idler has work: no timer";
    app.AddIdler(&hourly);
    EXPECT_GT(app.GetIdleTimerDelay(), 3599 * 1000) << "armed for the hour, no sooner";

    // New work wakes the idler: the timer comes at once, the round runs it
    // (and not the hourly one), and then the loop sleeps again until the hour.
    waiting.iWhen = NimbIdleTime::Now();
    EXPECT_GT(app.GetIdleTimerDelay(), 3599 * 1000) << "a change nobody is told of waits";
    app.WakeIdler(&waiting);
    EXPECT_EQ(app.GetIdleTimerDelay(), 0);
    while (waiting.iRuns == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(hourly.iRuns, 0);
    // The round left the waiting idler at WhenWoken() through iOneJob, so the hourly one decides
    // the delay again.
    EXPECT_GT(app.GetIdleTimerDelay(), 3599 * 1000);
    app.RemoveIdler(&hourly);
    // The waiting idler is still registered, but one that needs a wake keeps no timer armed.
    EXPECT_LT(app.GetIdleTimerDelay(), 0);

    // Waking a handler that is not an idler arms nothing.
    ScheduledIdler stranger(NimbIdleTime::Now());
    app.WakeIdler(&stranger);
    EXPECT_LT(app.GetIdleTimerDelay(), 0);
    app.RemoveIdler(&waiting);
}

TEST(NimbApplication, ModifiersComeFromTheInstalledSource) {
    EXPECT_EQ(NimbApplication::GetModifiers(), 0u);  // headless
    NimbApplication::SetModifierSource(
        [] { return NimbApplication::kModShift | NimbApplication::kModControl; });
    // The two flags together must fill the two lowest bits.
    EXPECT_EQ(NimbApplication::GetModifiers(), 3u);
    NimbApplication::SetModifierSource({});
}

TEST(NimbApplication, AlertsAndFileDialogsGoThroughTheAnswerer) {
    // Nobody to answer: dismissed.
    EXPECT_EQ(NimbAlert::Ask(QStringLiteral("Save?"), {}, NimbAlert::kButtonsYesNoCancel),
              NimbAlert::kAnswerCancel);
    // What a dismissal answers depends on the buttons: Cancel where it is offered, as above, and
    // No for the default buttons here.
    EXPECT_EQ(NimbAlert::AskCString("Delete?"), NimbAlert::kAnswerNo);
    EXPECT_FALSE(NimbFileDialog::ChooseFolder(QStringLiteral("Choose")));

    {
        QVAlertRecorder seen(NimbAlert::kAnswerYes);
        NimbAlert::Stop(QStringLiteral("Could not save."));
        EXPECT_EQ(NimbAlert::AskCString("Insert?", "Title", NimbAlert::kButtonsYesNo, 48),
                  NimbAlert::kAnswerYes);
        EXPECT_EQ(seen.Texts(), (QStringList{"Could not save.", "Insert?"}));
    }

    // Only a save request gets a path, built from the suggested name. Other kinds get a default
    // QString, which the open request below turns into no file.
    NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request& request) {
        return request.kind == NimbFileDialog::Kind::kSaveFile
                   ? QStringLiteral("/tmp/x/") + request.defaultName
                   : QString();
    });
    auto saved = NimbFileDialog::ChooseSaveFile(QStringLiteral("Save as:"),
                                                QStringLiteral("Table.zstrings"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetPath(), QStringLiteral("/tmp/x/Table.zstrings"));
    EXPECT_FALSE(NimbFileDialog::ChooseOpenFile(QStringLiteral("Open")));  // cancelled
    NimbFileDialog::SetAnswerer({});
}

TEST(NimbApplication, ThrowIfErrorCarriesTheCode) {
    EXPECT_NO_THROW(NimbException::ThrowIfError(0));
    try {
        NimbException::ThrowIfError(kErrFileNotFound);
        // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL();
    } catch (const NimbException& e) {
        EXPECT_EQ(e.GetCode(), kErrFileNotFound);
    }
}

TEST(NimbApplication, EventLoopDeliversPostedMessagesAndRunsIdlers) {
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs its own Qt application object";
    static int argc = 1;
    static char name[] = "nimb_tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication qt(argc, argv);
    NimbApplication app;

    // The idler asks the application to quit through a posted message once it
    // has run three times; the loop must deliver it.
    class QuitWhenDone : public BusyIdler {
    public:
        bool Idle() override {
            BusyIdler::Idle();
            // Compared with ==, so a further round could not post a second message. The final
            // count of 3 also demands that the message arrives before another round runs.
            if (iRuns == 3) NimbMessage::Post(nullptr, this, FourCC("Quit"));
            return true;
        }
        bool HandleMessage(NimbMessage& message) override {
            if (message.GetCode() != FourCC("Quit")) return false;
            // The idler is a local declared after the application and dies before it, so it leaves
            // the list before the loop ends.
            NimbApplication::GetApplication()->RemoveIdler(this);
            NimbApplication::GetApplication()->Quit();
            return true;
        }
    } idler;
    // A handler that throws: the guard around delivery catches it, tells the
    // user once, and the loop goes on.
    class Thrower : public NimbMessageHandler {
    public:
        bool HandleMessage(NimbMessage&) override { throw std::runtime_error("broken handler"); }
    } thrower;
    std::vector<NimbAlert::Request> alerts;
    // The lambda holds a reference to the local vector, so the answerer is reset before the test
    // returns.
    NimbAlert::SetAnswerer([&alerts](const NimbAlert::Request& request) {
        alerts.push_back(request);
        return NimbAlert::DismissedAnswer(request.buttons);
    });
    // Posted before the loop starts, so the message has to wait in the queue until exec() delivers
    // it.
    NimbMessage::Post(nullptr, &thrower, FourCC("Boom"));
    app.AddIdler(&idler);
    // A safety net so a broken loop fails instead of hanging.
    QTimer::singleShot(20000, &qt, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    NimbAlert::SetAnswerer({});
    EXPECT_EQ(idler.iRuns, 3);
    EXPECT_TRUE(app.IsQuitting());
    // An assertion, since front() on an empty vector is undefined.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().kind, NimbAlert::Kind::kStop);
    EXPECT_TRUE(alerts.front().text.startsWith("An unexpected error stopped the last action."))
        << alerts.front().text.toStdString();
}

// The one text of a failed save: the file and why, in words where there are
// some; a reason given by the writer is the message, with the file's path.
TEST(NimbApplication, SaveFailureTextAndWhoIsTold) {
    QVTestDir dir;
    // The file must really exist: for one that is missing, the text speaks of that instead of the
    // error code.
    const QString path = dir.Write("a.jpg", QByteArray("x"));
    NimbFile file(path);
    NimbFile gone(dir.File("gone/b.jpg"));
    struct Case {
        const char* name;
        NimbErr err;
        // May be null; the text then names no file.
        const NimbFile* file;
        const char* reason;
        QString text;
        bool shown;
    };
    // The cancelled row keeps text and telling apart: SaveFailureText() still words the error,
    // while ReportSaveFailure() shows nothing and returns false.
    const Case cases[] = {
        {"a code in words", kErrDiskFull, &file, "",
         QString::fromUtf8("Could not save “a.jpg”: no space left on the disk."), true},
        {"a refusal in words", kErrPermission, &file, "",
         QString::fromUtf8("Could not save “a.jpg”: permission denied."), true},
        {"a file that is gone is told so, whatever the code", kErrNotJPEG, &gone, "",
         QString::fromUtf8("Could not save “b.jpg”: the file or folder no longer exists."), true},
        {"a code without words keeps its number", kErrNotSupported, &file, "",
         QString::fromUtf8("Could not save “a.jpg”. Error: 1"), true},
        {"without a file", kErrDiskFull, nullptr, "", "Could not save: no space left on the disk.",
         true},
        {"without a file or words", kErrParam, nullptr, "", "Could not save. Error: -50", true},
        {"a reason is the message, with the file", kErrUnsupported, &file,
         "The caption was not saved.", "The caption was not saved.\nFile: " + path, true},
        {"a trailer that cannot be adjusted names the file, then the reason",
         kErrTrailerNotAdjustable, &file, "Offsets lead nowhere.",
         "The caption of \u201Ca.jpg\u201D was not saved: the file ends in an AFCP trailer "
         "whose offsets this program cannot adjust.\nOffsets lead nowhere.",
         true},
        {"a cancelled save is not reported", kErrUserCancelled, &file, "",
         QString::fromUtf8("Could not save “a.jpg”. Error: 700"), false},
    };
    std::vector<NimbWString> seen;
    NimbAlert::SetAnswerer([&seen](const NimbAlert::Request& request) {
        EXPECT_EQ(request.kind, NimbAlert::Kind::kStop);
        seen.push_back(request.text);
        return NimbAlert::kAnswerOK;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NimbWString reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(SaveFailureText(c.err, c.file, reason), c.text);
        // Cleared for each row, so the comparison below proves exactly one alert or none for this
        // row alone.
        seen.clear();
        EXPECT_EQ(ReportSaveFailure(c.err, c.file, reason), c.shown);
        EXPECT_EQ(seen, c.shown ? std::vector<NimbWString>{c.text} : std::vector<NimbWString>{});
    }
    seen.clear();
    // No error means no alert, and false as for a cancelled save.
    EXPECT_FALSE(ReportSaveFailure(kNoErr, &file, {}));
    EXPECT_TRUE(seen.empty());
    NimbAlert::SetAnswerer({});
}

// The end report of a save of several pictures speaks of one picture as one.
TEST(NimbApplication, BatchSaveReportCountsOneInTheSingular) {
    struct Case {
        int32_t saved, total;
        QStringList failed;
        int32_t notReached;
        const char* text;
    };
    // The first verb follows the number saved, not the total: "1 of 3 pictures was" but "0 of 2
    // pictures were", zero being plural. The stop sentence follows notReached in noun, verb and
    // pronoun. In each row saved, failed and notReached add up to total, as in 1 + 2 + 0 = 3.
    const Case cases[] = {
        {1, 3, {"b.jpg", "c.jpg"}, 0, "1 of 3 pictures was saved. Not saved:\nb.jpg\nc.jpg"},
        {0, 2, {"a.jpg", "b.jpg"}, 0, "0 of 2 pictures were saved. Not saved:\na.jpg\nb.jpg"},
        {1,
         2,
         {},
         1,
         "1 of 2 pictures was saved.\nStopped: 1 picture was not reached and is as it was."},
        {2,
         5,
         {},
         3,
         "2 of 5 pictures were saved.\nStopped: 3 pictures were not reached and are as they were."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BatchSaveReportText(c.saved, c.total, c.failed, {}, c.notReached),
                  QString::fromUtf8(c.text));
    }
}
