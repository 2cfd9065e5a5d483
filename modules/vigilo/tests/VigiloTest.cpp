// The watched-folders plug-in with its sources built in: real folders on
// disk, the module built from its resource, checks called as its clock
// would call them (twice in a row where a file must stand still), the
// description inserted by the program's batch insert and read back by
// exiftool.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "app/tests/QVAppFixture.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVFileIdentity.h"
#include "foundation/QVPathWatcher.h"
#include "foundation/QVThread.h"
#include "foundation/QVWriterProbe.h"
#include "gallery/QVGallery.h"
#include "gallery/tests/GallerySettle.h"
#include "modules/vigilo/QVVigilo.h"
#include "modules/vigilo/QVVigiloItem.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/QVSplitView50.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPopUpChoice.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTiffBuilder.h"
#include "thesaurus/QVThesaurus2.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

using Bytes = std::vector<uint8_t>;
constexpr int32_t kCaptionField = 1;

Bytes Jpeg(const char* caption, uint32_t seed = 1) {
    const auto iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes();
    return QVJpegBuilder()
        .SetImage(64, 48, 85, seed)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// The caption exiftool reads; empty when exiftool is missing.
QString Caption(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {"-s3", "-IPTC:Caption-Abstract", path});
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool HaveExifTool() { return QVTestDir::HasTool("exiftool"); }

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        (void)NimbMessageQueue::Get().DeliverPending();
    }
}

// A workflow button's target: notes the picture its command acts on (the
// current handler's marked one).
class ButtonTarget : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        QVAssetMgr* assets = QVAssetMgr::GetInstance();
        QVAssetHandler* current = assets ? assets->GetCurrentHandler() : nullptr;
        if (message.GetCode() != FourCC("wfT1") || !current || current->GetMarkedCount() != 1)
            return false;
        pictures << current->GetMarked(0)->GetName();
        return true;
    }
    QStringList pictures;
};

class Vigilo : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        QVSaveOptionsPrefs2::SetDefaults();
        const QString modules = iDir.File(QStringLiteral("Modules"));
        ASSERT_TRUE(QDir().mkpath(modules));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_XMP_PLUGIN_PATH), modules + "/Xmp.Module"));
        iApp->SetModulesFolder(modules);
        iApp->LoadPlugins();
        iApp->CreateModules(0);
        ASSERT_TRUE(InitXmpToolkit());
        ASSERT_EQ(QVVigilo::AddResources(), kNoErr);
        iAssets = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iAssets->Init(), kNoErr);
        ASSERT_EQ(iAssets->FinishCreate(), kNoErr);
        iEditors = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iEditors);
        iEditors->SetNextAfterShow(false);
        iEditors->LoadFieldDefinitions();
        QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
        ASSERT_NE(descriptions, nullptr);
        descriptions->SetFolderPath(iDir.File("Clipboards"));
        ASSERT_TRUE(QDir().mkpath(iDir.File("in")));
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request&) {
            return iFolderAnswers.isEmpty() ? NimbWString() : iFolderAnswers.takeFirst();
        });
        NimbWindow::SetModalAnswerer([](NimbWindow&) { return NimbWindow::kResultCancel; });
        // Two checks in a row are enough here; the quiet time has tests of its own.
        QVVigiloItem::SetQuietTime(0);
        StartModule();
    }
    void TearDown() override {
        NimbWindow::SetModalAnswerer({});
        NimbFileDialog::SetAnswerer({});
        QVVigiloItem::SetMaxTaskFileSize(QVVigiloItem::kDefaultMaxTaskFileSize);
        QVVigiloItem::SetQuietTime(QVVigiloItem::kQuietTime);
        QVVigiloItem::SetTimeScale(1.0);
        QVWriterProbe::SetLeaseSeamForTest({});
        for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
        iHandlers.clear();
        if (iEditors) {
            iEditors->DeleteAllEditors();
            Settle();
            iEditors.reset();
        }
        QVAppFixture::TearDown();  // frees the module
        NimbObjectResources::Get().RemoveResource("XmpModule", FourCC("xmpM"));
        NimbObjectResources::Get().RemoveResource(QVVigilo::kModuleName, QVVigilo::kModuleCode);
        iAssets.reset();
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
    }

    // The module as the application makes it; the application frees it.
    void StartModule() {
        NimbPtr<NimbModule> made = NimbModule::Create(QVVigilo::kModuleName, QVVigilo::kModuleCode);
        iModule = dynamic_cast<QVVigilo*>(made.get());
        ASSERT_NE(iModule, nullptr);
        ASSERT_EQ(iApp->GetVigiloModule(), iModule);
        (void)made.release();
    }
    // Quits as the program does ('QVsp') and starts a new module; the old
    // one stops at once (the application frees it later).
    void Restart() {
        ASSERT_TRUE(NimbMessage::Send(iApp.get(), iModule, QVThesaurus2::kMsgSaveSettings));
        Replace();
    }
    void Replace() {
        QVVigilo* old = iModule;
        iApp->SetVigiloModule(nullptr);
        old->FreeMembersOnce();
        StartModule();
    }

    // Adds a watched folder as the user does: "Add..." and the folder chosen.
    QVVigiloItem* AddFolder(const QString& path) {
        iFolderAnswers << path;
        Click(QVVigilo::kCmdAdd);
        QVVigiloItem* item = iModule->GetCurrentItem();
        EXPECT_NE(item, nullptr);
        if (item) {
            EXPECT_EQ(item->GetFolderPath(), path);
        }
        return item;
    }
    void Click(uint32_t command) {
        NimbButton* button = FindButton(iModule->GetWindow(), command);
        if (!button) button = FindButton(iModule->GetTasksWindow(), command);
        ASSERT_NE(button, nullptr);
        button->Click();
        Settle();
    }
    static NimbButton* FindButton(NimbView* root, uint32_t command) {
        std::vector<NimbView*> views{root};
        while (!views.empty()) {
            NimbView* view = views.back();
            views.pop_back();
            auto* button = dynamic_cast<NimbButton*>(view);
            if (button && button->GetCommand() == command) return button;
            views.insert(views.end(), view->GetSubviews().begin(), view->GetSubviews().end());
        }
        return nullptr;
    }
    template <class T>
    T* View(const char (&identifier)[5]) {
        return dynamic_cast<T*>(iModule->GetWindow()->FindSubview(FourCC(identifier)));
    }
    void SetBox(const char (&identifier)[5], bool on) {
        auto* box = View<NimbCheckBox>(identifier);
        ASSERT_NE(box, nullptr);
        if (box->IsChecked() != on) box->Click();
        Settle();
    }

    // A stored description whose caption replaces the picture's.
    QString Description(const QString& caption) {
        QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
        QVClipboard* made = descriptions->NewClipboardAtPath(QStringLiteral("Incoming"));
        EXPECT_NE(made, nullptr);
        if (!made) return {};
        made->SetValueKind(kCaptionField, 0);
        made->SetInsertMode(kCaptionField, QVClipboard::kModeReplace);
        made->SetText(kCaptionField, caption);
        EXPECT_EQ(descriptions->Save(made, false), kNoErr);
        return made->GetFilePath();
    }
    // The folder with tasks: the description goes into every file that arrives.
    QVVigiloItem* WatchWithTasks(const QString& caption) {
        QVVigiloItem* item = AddFolder(iDir.File("in"));
        if (!item) return nullptr;
        item->SetDescriptionPath(Description(caption));
        SetBox("aply", true);
        EXPECT_TRUE(item->GetApplyActions());
        item->Check();  // the snapshot
        return item;
    }
    // The same on the module's clock run `scale` times the desk's, the
    // quiet time with it.
    QVVigiloItem* WatchWithTasksOnScaledClock(const QString& caption, double scale) {
        QVVigiloItem::SetTimeScale(scale);
        QVVigiloItem::SetQuietTime(int64_t(double(QVVigiloItem::kQuietTime) * scale));
        return WatchWithTasks(caption);
    }
    QString In(const QString& name) const { return iDir.File("in/" + name); }

    // How a picture arrives: in pieces with pauses (milliseconds of the
    // desk, scaled), each piece opened and closed or all through one
    // descriptor, which may stay open a while after the last byte.
    struct Writing {
        const char* name;
        int pieces = 1;
        int64_t pauseMs = 0;
        bool openPerPiece = false;
        int64_t keptOpenMs = 0;
    };
    // When the writer gave its last byte and closed the file, and when the
    // task ran (on the module's clock; -1: it never ran).
    struct Arrival {
        int64_t lastByte = -1;
        int64_t closed = -1;
        int64_t task = -1;
    };
    // Writes `bytes` into the watched folder from a writer thread the way
    // `writing` says, while the module's own clock runs the checks and
    // tasks; then lets `after` more milliseconds pass for a second task.
    // The task is that of `taskOf` where given (a picture whose sidecar
    // arrives), else of the file written.
    Arrival Arrive(QVVigiloItem* item, const QString& name, const Bytes& bytes,
                   const Writing& writing, double scale, int64_t after,
                   const QString& taskOf = {}) {
        const QString tasked = taskOf.isEmpty() ? name : taskOf;
        Arrival arrival;
        std::atomic<int64_t> lastByte{-1}, closed{-1};
        const QByteArray path = In(name).toUtf8();
        std::thread writer([&] {
            const auto pause = [&](int64_t ms) {
                std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(double(ms) * scale)));
            };
            int fd = -1;
            size_t at = 0;
            for (int piece = 0; piece < writing.pieces; ++piece) {
                if (fd < 0)
                    fd = ::open(path.constData(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (piece ? 0 : O_TRUNC),
                                0644);
                const size_t end = bytes.size() * size_t(piece + 1) / size_t(writing.pieces);
                if (fd >= 0 && ::write(fd, bytes.data() + at, end - at) != ssize_t(end - at))
                    ADD_FAILURE() << "short write";
                at = end;
                if (piece + 1 == writing.pieces) break;
                if (writing.openPerPiece) {
                    ::close(fd);
                    fd = -1;
                }
                pause(writing.pauseMs);
            }
            lastByte = QVVigiloItem::Now();
            pause(writing.keptOpenMs);
            closed = QVVigiloItem::Now();
            if (fd >= 0) ::close(fd);
        });
        iModule->CheckDueItems();  // arms the module's clock
        int64_t until = -1;
        while (until < 0 || QVVigiloItem::Now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            (void)NimbMessageQueue::Get().DeliverPending();
            if (arrival.task < 0 && item->GetSnapshot().count(tasked)) {
                arrival.task = QVVigiloItem::Now();
                until = std::max<int64_t>(arrival.task, closed) + after;
            }
            if (until < 0 && closed >= 0 && QVVigiloItem::Now() > closed + 60000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writer.join();
        arrival.lastByte = lastByte;
        arrival.closed = closed;
        return arrival;
    }

    NimbPtr<QVAssetMgr> iAssets;
    NimbPtr<QVEditorMgr> iEditors;
    QVVigilo* iModule = nullptr;  // owned by the application
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    QStringList iFolderAnswers;
    std::vector<QVAssetHandler*> iHandlers;
};

}  // namespace

TEST_F(Vigilo, ArrivalsAreCaptionedOnceEachAndNeverAgain) {
    const QString old = iDir.Write("in/old.jpg", Jpeg("Old", 1));
    QVVigiloItem* item = WatchWithTasks("From the desk");
    ASSERT_NE(item, nullptr);
    SetBox("wAlr", true);
    EXPECT_EQ(item->GetCount(), 1);

    // The user's gallery: a current handler with a selection and marks.
    QDir().mkpath(iDir.File("mine"));
    const QString mine = iDir.Write("mine/mine.jpg", Jpeg("Mine", 3));
    auto handler = MakeNimb<QVAssetHandler>();
    ASSERT_EQ(handler->Init(), kNoErr);
    QVAssetHandler* user = handler.release();
    user->Retain();
    iHandlers.push_back(user);
    user->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(mine)));
    user->SelectAll(false);
    user->MarkSelection();
    iAssets->SetCurrentHandler(user);
    iAssets->SetCurrentHandlerDirty(false);

    // A workflow button: the program's own command, sent to its target,
    // acting on the picture that arrived.
    constexpr uint32_t kButtonCommand = FourCC("wfT1");
    ButtonTarget target;
    QVWorkflowButton button;
    button.command = kButtonCommand;
    button.target = &target;
    button.label = QStringLiteral("Send on");
    iAssets->AddWorkflowButton(button);
    item->SetWorkflowId(kButtonCommand);

    const Bytes oldBefore = QVTestDir::ReadBytes(old);
    const QString a = iDir.Write("in/a.jpg", Jpeg("A", 5));
    const QString b = iDir.Write("in/b.jpg", Jpeg("B", 7));
    item->Check();  // seen once: not yet
    EXPECT_TRUE(item->GetFindings().added.isEmpty());
    EXPECT_EQ(QVTestDir::ReadBytes(a), Jpeg("A", 5));
    item->Check();  // stood still: arrived
    EXPECT_EQ(item->GetFindings().added, (QStringList{"a.jpg", "b.jpg"}));
    if (HaveExifTool()) {
        EXPECT_EQ(Caption(a), "From the desk");
        EXPECT_EQ(Caption(b), "From the desk");
        EXPECT_EQ(Caption(old), "Old");
    }
    EXPECT_EQ(QVTestDir::ReadBytes(old), oldBefore) << "a file that was there stays untouched";
    EXPECT_EQ(iModule->GetNotice(), "Folder \"in\" has changed.");
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateWatching) << "the tasks dealt with it";

    EXPECT_EQ(target.pictures, (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_EQ(iAssets->GetCurrentHandler(), user);
    EXPECT_FALSE(iAssets->IsCurrentHandlerDirty());
    EXPECT_EQ(user->GetSelectedCount(), 1);
    EXPECT_EQ(user->GetMarkedCount(), 1);

    // Our own saves are no arrivals: further checks and a restart leave the
    // files byte-identical.
    const Bytes aAfter = QVTestDir::ReadBytes(a), bAfter = QVTestDir::ReadBytes(b);
    for (int i = 0; i < 2; ++i) item->Check();
    EXPECT_TRUE(item->GetFindings().added.isEmpty());
    EXPECT_TRUE(item->GetFindings().changed.isEmpty());
    Restart();
    ASSERT_EQ(iModule->CountItems(), 1);
    QVVigiloItem* again = iModule->GetItem(0);
    for (int i = 0; i < 3; ++i) again->Check();
    EXPECT_TRUE(again->GetFindings().added.isEmpty());
    EXPECT_EQ(QVTestDir::ReadBytes(a), aAfter);
    EXPECT_EQ(QVTestDir::ReadBytes(b), bAfter);
    EXPECT_EQ(QVTestDir::ReadBytes(old), oldBefore);
}

// Files that arrived and that the program read (a gallery showed them) are
// changed by another program before their task runs: stripped of IPTC and
// XMP, replaced by an older copy, or with a field changed. The task's
// description goes into what each file holds now, with the bytes a fresh
// start's task writes into it; every value the other program left stays,
// and the record the program shows is the file's.
TEST_F(Vigilo, ATaskBuildsOnWhatAnotherProgramChangedAfterTheRead) {
    if (!HaveExifTool()) GTEST_SKIP() << "exiftool is not installed";
    const auto exiftool = [](const QString& path, const QStringList& arguments) {
        return QProcess::execute("exiftool", QStringList{"-q", "-overwrite_original"} + arguments +
                                                 QStringList{path}) == 0;
    };
    const auto headline = [](const QString& path) {
        QProcess tool;
        tool.start(QStringLiteral("exiftool"), {"-s3", "-IPTC:Headline", path});
        return tool.waitForFinished(60000)
                   ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed()
                   : QString();
    };
    struct Row {
        const char* file;
        std::function<bool(const QString&)> change;
        const char* headline;  // as the other program left it
    };
    const Row rows[] = {
        {"strip.jpg",
         [&](const QString& path) {
             return exiftool(path, {"-IPTC:all=", "-XMP:all="});
         },
         ""},
        {"older.jpg",
         [&](const QString& path) {
             return iDir.Write("in/older.jpg", Jpeg("Older copy", 9)) == path;
         },
         ""},
        {"field.jpg",
         [&](const QString& path) { return exiftool(path, {"-IPTC:Headline=Another program's"}); },
         "Another program's"},
    };
    QVVigiloItem* item = WatchWithTasks("From the desk");
    ASSERT_NE(item, nullptr);
    uint32_t seed = 1;
    for (const Row& row : rows) iDir.Write(QStringLiteral("in/") + row.file, Jpeg("Sent", seed++));
    item->Check();  // seen once
    std::vector<QVAsset*> read;
    for (const Row& row : rows) {
        QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(In(row.file)));
        asset->Retain();
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        read.push_back(asset);
        ASSERT_TRUE(row.change(In(row.file))) << row.file;
        iDir.Write(QStringLiteral("fresh/") + row.file, QVTestDir::ReadBytes(In(row.file)));
    }
    item->Check();  // changed: not yet
    item->Check();  // stood still: the tasks run
    EXPECT_EQ(item->GetFindings().added.size(), 3);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();

    // The same task in a fresh start, on copies of the changed files.
    const NimbWString description = item->GetDescriptionPath();
    QVVigiloItem* fresh = AddFolder(iDir.File("fresh"));
    ASSERT_NE(fresh, nullptr);
    fresh->SetDescriptionPath(description);
    SetBox("aply", true);
    fresh->Check();  // the snapshot: the copies are known already
    for (const Row& row : rows) {
        const Bytes copy = QVTestDir::ReadBytes(iDir.File(QStringLiteral("fresh/") + row.file));
        ASSERT_TRUE(QFile::remove(iDir.File(QStringLiteral("fresh/") + row.file)));
        iDir.Write(QStringLiteral("fresh/arrived-") + row.file, copy);
    }
    fresh->Check();
    fresh->Check();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.file);
        EXPECT_EQ(Caption(In(row.file)), "From the desk");
        EXPECT_EQ(headline(In(row.file)), row.headline);
        EXPECT_EQ(QVTestDir::ReadBytes(In(row.file)),
                  QVTestDir::ReadBytes(iDir.File(QStringLiteral("fresh/arrived-") + row.file)))
            << "differs from a fresh start's task";
        QVAsset* asset = read[i];
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), "From the desk");
        (void)asset->Release();
    }
}

TEST_F(Vigilo, AGrowingFileIsCaptionedOnlyOnceItStoppedGrowing) {
    QVVigiloItem* item = WatchWithTasks("Arrived whole");
    ASSERT_NE(item, nullptr);
    const Bytes whole = Jpeg("Sent", 9);
    const QString path = iDir.Write("in/growing.jpg", Bytes(whole.begin(), whole.begin() + 200));
    item->Check();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(reinterpret_cast<const char*>(whole.data()) + 200, qint64(whole.size()) - 200);
    }
    item->Check();  // it grew since the check before: still waiting
    EXPECT_EQ(QVTestDir::ReadBytes(path), whole);
    EXPECT_TRUE(item->GetFindings().added.isEmpty());
    item->Check();
    EXPECT_EQ(item->GetFindings().added, QStringList{"growing.jpg"});
    if (HaveExifTool()) {
        EXPECT_EQ(Caption(path), "Arrived whole");
    }
}

TEST_F(Vigilo, LinksHiddenPartialSpecialAndLargeFilesAreLeftAlone) {
    QDir().mkpath(iDir.File("elsewhere"));
    const QString target = iDir.Write("elsewhere/target.jpg", Jpeg("Target", 2));
    QVVigiloItem* item = WatchWithTasks("Never");
    ASSERT_NE(item, nullptr);
    QVVigiloItem::SetMaxTaskFileSize(4096);

    const Bytes picture = Jpeg("Untouched", 4);
    Bytes large = Jpeg("Large", 6);
    large.resize(large.size() + 8192, 0);
    auto write = [&](const Bytes& bytes) {
        return [this, bytes](const QString& path) {
            return !iDir.Write("in/" + QFileInfo(path).fileName(), bytes).isEmpty();
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool counted;  // a regular file the folder reports (the tasks pass it over)
    };
    const std::vector<Case> cases = {
        {"link.jpg", [&](const QString& p) { return QFile::link(target, p); }, false},
        {"loop-a.jpg",
         [&](const QString& p) {
             return ::symlink("loop-b.jpg", p.toUtf8().constData()) == 0 &&
                    ::symlink("loop-a.jpg", In("loop-b.jpg").toUtf8().constData()) == 0;
         },
         false},
        {".hidden.jpg", write(picture), false},
        {"copy.jpg.part", write(picture), false},
        {"upload.tmp", write(picture), false},
        {"backup.jpg~", write(picture), false},
        {"fifo.jpg", [](const QString& p) { return QVSpecialFiles::MakeFifo(p); }, false},
        {"folder.jpg", [](const QString& p) { return QDir().mkpath(p); }, false},
        {"large.jpg", write(large), true},
    };
    for (const Case& c : cases) ASSERT_TRUE(c.make(In(c.name))) << c.name;
    const Bytes targetBefore = QVTestDir::ReadBytes(target);
    const Bytes largeBefore = QVTestDir::ReadBytes(In("large.jpg"));
    item->Check();
    item->Check();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item->GetSnapshot().count(c.name) != 0, c.counted);
    }
    EXPECT_EQ(item->GetFindings().added, QStringList{"large.jpg"});
    EXPECT_EQ(QVTestDir::ReadBytes(target), targetBefore);
    EXPECT_EQ(QVTestDir::ReadBytes(In("large.jpg")), largeBefore);
    EXPECT_EQ(QVTestDir::ReadBytes(In(".hidden.jpg")), picture);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(Vigilo, ChangesAreToldOnceByTheChosenWays) {
    const QString kept = iDir.Write("in/kept.jpg", Jpeg("Kept", 1));
    const QString gone = iDir.Write("in/gone.jpg", Jpeg("Gone", 2));
    QVVigiloItem* item = AddFolder(iDir.File("in"));
    ASSERT_NE(item, nullptr);
    SetBox("wAdd", false);
    SetBox("wRem", true);
    SetBox("wChg", true);
    SetBox("wAlr", true);
    item->Check();

    // Removed: told, the row changed.
    ASSERT_TRUE(QFile::remove(gone));
    item->Check();
    EXPECT_EQ(item->GetFindings().removed, QStringList{"gone.jpg"});
    EXPECT_TRUE(iModule->GetWindow()->IsVisible()) << "the notice shows in the window";
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateChanged);
    EXPECT_EQ(iModule->GetNotice(), "Folder \"in\" has changed.");
    NimbListBox* list = View<NimbListBox>("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCellText(0, 0), "Changed");
    EXPECT_EQ(list->GetCellText(0, 1), "1");
    EXPECT_EQ(list->GetCellText(0, 2), "in");

    // Another program rewrote a file: seen, but not told again while the
    // folder is still changed.
    View<NimbStaticText>("note")->SetText({});
    const Bytes other = Jpeg("Rewritten elsewhere", 8);
    iDir.Write("in/kept.jpg", other);
    item->Check();
    item->Check();
    EXPECT_EQ(item->GetFindings().changed, QStringList{"kept.jpg"});
    EXPECT_EQ(iModule->GetNotice(), "");
    EXPECT_EQ(QVTestDir::ReadBytes(kept), other);

    // Reset: watching again; the folder taken away is told once.
    Click(QVVigilo::kCmdReset);
    item->Check();
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateWatching);
    ASSERT_TRUE(QDir().rename(iDir.File("in"), iDir.File("moved")));
    item->Check();
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateMissing);
    EXPECT_EQ(iModule->GetNotice(), "Could not find folder \"in\"");
    EXPECT_EQ(list->GetCellText(0, 0), "Missing");
    View<NimbStaticText>("note")->SetText({});
    item->Check();
    EXPECT_EQ(iModule->GetNotice(), "");
    ASSERT_TRUE(QDir().rename(iDir.File("moved"), iDir.File("in")));
    item->Check();
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateChanged) << "the folder's return is a change";
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << "no modal box from watching: " << iAlerts.Joined();
}

// "Warn if changed" tells another program's change of a watched picture
// once, also while a gallery shows the picture: the gallery reads it again
// on the watch's report and repaints it, which makes the other program's
// version the one read, never one the program saved. The program's own save
// is never told, on each road a save takes: the JPEG rewrite renamed into
// place, the TIFF append in place, and the toolkit's write of a PNG.
TEST_F(Vigilo, AnotherProgramsChangeIsToldOnceAndTheProgramsOwnSaveNever) {
    QVTiffBuilder tiffBuilder(false);
    const int ifd0 = tiffBuilder.AddDirectory();
    tiffBuilder.GrayStrips(ifd0, 16, 16, 16);
    const Bytes tiff = tiffBuilder.Build();
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(iDir.File("drawing.png"), "PNG"));
    const Bytes png = QVTestDir::ReadBytes(iDir.File("drawing.png"));
    struct Row {
        const char* name;
        const char* file;
        Bytes bytes;
        bool gallery;
        bool ours;     // the program saves a caption into it; else another program rewrites it
        bool newFile;  // the write leaves another file under the name (else it writes in place)
    };
    const Row rows[] = {
        {"another program, no gallery", "other.jpg", Jpeg("Before", 1), false, false, false},
        {"another program, a gallery showing it", "other.jpg", Jpeg("Before", 1), true, false,
         false},
        {"our save, JPEG rewrite", "ours.jpg", Jpeg("Before", 2), true, true, true},
        {"our save, TIFF append", "ours.tif", tiff, true, true, false},
        {"our save, PNG through the toolkit", "ours.png", png, true, true, true},
    };
    const Bytes elsewhere = Jpeg("Changed elsewhere", 3);
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.gallery && !row.ours && !QVPathWatcher::ReportsWrites()) {
            std::printf("skipped: the system reports no writes here\n");
            continue;
        }
        const QString folder = QStringLiteral("row%1").arg(++number);
        const QString path = iDir.Write(folder + '/' + row.file, row.bytes);
        QVVigiloItem* item = AddFolder(iDir.File(folder));
        ASSERT_NE(item, nullptr);
        SetBox("wChg", true);
        SetBox("wAlr", true);
        item->Check();  // the snapshot
        const auto shown = [&path] {
            QVAsset* asset = nullptr;
            return QVAsset::FindAsset(NimbFile(path), &asset) ? asset : nullptr;
        };
        if (row.gallery) {
            ASSERT_NE(QVGallery::OpenFolder(MakeNimb<NimbFile>(iDir.File(folder))), nullptr);
            SettleGallery();
            ASSERT_NE(shown(), nullptr);
            ASSERT_NE(shown()->GetAnpaInfo(), nullptr);
            (void)shown()->LoadThumbnail();
            SettleGallery();
        }
        QVFileIdentity before;
        ASSERT_EQ(QVFileIdentity::FromPath(path, before), kNoErr);
        if (row.ours) {
            NimbFile file(path);
            QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
            ASSERT_NE(editor, nullptr);
            QVEntry* caption = editor->FindEntry(kCaptionField);
            ASSERT_NE(caption, nullptr);
            caption->SetText(QStringLiteral("Saved here"));
            editor->SetModified(true);
            ASSERT_TRUE(editor->SaveWithOptions({}).Saved()) << iAlerts.Joined();
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(elsewhere.data()),
                                 qint64(elsewhere.size())),
                      qint64(elsewhere.size()));
        }
        QVFileIdentity after;
        ASSERT_EQ(QVFileIdentity::FromPath(path, after), kNoErr);
        EXPECT_EQ(after.IsSameFile(before), !row.newFile) << "the road the row is about";
        if (row.gallery && !row.ours) {
            // The gallery reads the changed picture again and repaints it.
            const auto caption = [&shown] {
                QVAsset* asset = shown();
                return asset && asset->GetAnpaInfo() ? asset->GetAnpaInfo()->GetCaption()
                                                     : QString();
            };
            QElapsedTimer waited;
            waited.start();
            while (caption() != "Changed elsewhere" && waited.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                (void)NimbMessageQueue::Get().DeliverPending();
                (void)NimbIdleList::Get().RunIdlers();  // as the run loop's idle timer does
            }
            ASSERT_EQ(caption(), "Changed elsewhere");
            SettleGallery();
        }
        View<NimbStaticText>("note")->SetText({});
        item->Check();
        item->Check();  // stood still
        const QString told =
            row.ours ? QString() : QStringLiteral("Folder \"%1\" has changed.").arg(folder);
        EXPECT_EQ(item->GetFindings().changed,
                  row.ours ? QStringList() : QStringList{QString::fromUtf8(row.file)});
        EXPECT_EQ(iModule->GetNotice(), told);
        EXPECT_EQ(item->GetState(),
                  row.ours ? QVVigiloItem::kStateWatching : QVVigiloItem::kStateChanged);
        View<NimbStaticText>("note")->SetText({});
        for (int i = 0; i < 2; ++i) item->Check();
        EXPECT_EQ(iModule->GetNotice(), QString()) << "told once";
        if (row.ours && HaveExifTool()) {
            QProcess tool;
            tool.start(QStringLiteral("exiftool"), {"-s3", "-XMP-dc:Description", path});
            ASSERT_TRUE(tool.waitForFinished(60000));
            EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), "Saved here");
        }
        iEditors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        SettleGallery();
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    QVThread::StopAll();  // the galleries' thumbnail workers
}

TEST_F(Vigilo, WithoutADescriptionTheFolderOnlyWarnsOnce) {
    QVVigiloItem* item = AddFolder(iDir.File("in"));
    ASSERT_NE(item, nullptr);
    item->SetDescriptionPath(iDir.File("Clipboards/Gone"));
    SetBox("aply", true);
    item->Check();
    const Bytes picture = Jpeg("Untouched", 3);
    iDir.Write("in/one.jpg", picture);
    item->Check();
    item->Check();
    EXPECT_EQ(iModule->GetNotice(), "The clipboard does not exist");
    EXPECT_EQ(QVTestDir::ReadBytes(In("one.jpg")), picture);
    View<NimbStaticText>("note")->SetText({});
    iDir.Write("in/two.jpg", Jpeg("Also untouched", 4));
    item->Check();
    item->Check();
    EXPECT_EQ(iModule->GetNotice(), "") << "not told again while it stays so";
    EXPECT_EQ(QVTestDir::ReadBytes(In("one.jpg")), picture);
    EXPECT_EQ(item->GetWaitingFiles(), (QStringList{"one.jpg", "two.jpg"}));
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(Vigilo, SettingsRoundTripThroughTheStoredList) {
    QVVigiloItem* first = AddFolder(iDir.File("in"));
    ASSERT_NE(first, nullptr);
    SetBox("wRem", true);
    SetBox("wBep", true);
    auto* interval = View<NimbTextField>("intv");
    ASSERT_NE(interval, nullptr);
    interval->SelectAll();
    interval->TypeText(QStringLiteral("0"));
    EXPECT_EQ(first->GetInterval(), QVVigiloItem::kDefaultInterval);
    interval->SelectAll();
    interval->TypeText(QStringLiteral("999999"));
    EXPECT_EQ(first->GetInterval(), QVVigiloItem::kMaxInterval);
    first->SetDescriptionPath(Description("Stored"));
    first->SetWorkflowId(FourCC("wfB1"));
    SetBox("aply", true);
    first->Check();
    iDir.Write("in/seen.jpg", Jpeg("Seen", 1));
    first->Check();
    first->Check();

    // A second folder takes the window's settings, not the tasks.
    ASSERT_TRUE(QDir().mkpath(iDir.File("second")));
    QVVigiloItem* second = AddFolder(iDir.File("second"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->GetWarnIfRemoved());
    EXPECT_TRUE(second->GetWarnBySysBeep());
    EXPECT_EQ(second->GetInterval(), QVVigiloItem::kMaxInterval);
    EXPECT_FALSE(second->GetApplyActions());
    EXPECT_TRUE(second->GetDescriptionPath().isEmpty());

    const QByteArray stored = iModule->ItemsToBytes();
    Restart();
    ASSERT_EQ(iModule->CountItems(), 2);
    EXPECT_EQ(iModule->ItemsToBytes(), stored);
    QVVigiloItem* read = iModule->GetItem(0);
    EXPECT_EQ(read->GetFolderPath(), iDir.File("in"));
    EXPECT_TRUE(read->GetWarnIfRemoved());
    EXPECT_TRUE(read->GetApplyActions());
    EXPECT_EQ(read->GetWorkflowId(), FourCC("wfB1"));
    EXPECT_EQ(read->GetSnapshot().count("seen.jpg"), 1u);
    // The last folder is the one shown.
    EXPECT_EQ(iModule->GetCurrentItem(), iModule->GetItem(1));
}

TEST_F(Vigilo, AHostileStoredListIsRefusedAndChangesNothing) {
    ASSERT_NE(AddFolder(iDir.File("in")), nullptr);
    const QByteArray good = iModule->ItemsToBytes();

    // A stream that names the class to make (the object-stream form).
    const QByteArray objectForm = QByteArray("\x01\x00\x00\x00\x0dQVShellRunner", 18) + good;
    auto withCount = [&](int at, uint32_t value) {
        QByteArray bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    // The folder count after the signature and version; the snapshot's count
    // is the record's last number before its (empty) entries.
    const int snapshotCount = int(good.size()) - 4;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases = {
        {"huge folder count", withCount(12, 0xFFFFFFFFu)},
        {"folder count beyond what follows", withCount(12, 2)},
        {"huge snapshot count", withCount(snapshotCount, 0x7FFFFFFFu)},
        {"a stream naming a class", objectForm},
        {"trailing bytes", good + QByteArray("\0", 1)},
        {"foreign signature", QByteArray("QVVigilX") + good.mid(8)},
    };
    for (int cut = 1; cut < good.size(); ++cut) cases.push_back({"cut short", good.left(cut)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(iModule->ItemsFromBytes(c.bytes));
        EXPECT_EQ(iModule->ItemsToBytes(), good);
    }
    // Stored, it is refused at start-up too: the stored folders stay unread.
    iApp->GetPrefSpace()->SetBytes(QVVigilo::kPrefItems, withCount(12, 0xFFFFFFFFu));
    Replace();
    EXPECT_EQ(iModule->CountItems(), 0);
}

TEST_F(Vigilo, TheWindowAddsRemovesAndTakesTasks) {
    for (const char* name : {"one", "two", "three"}) {
        ASSERT_TRUE(QDir().mkpath(iDir.File(name)));
        ASSERT_NE(AddFolder(iDir.File(name)), nullptr);
    }
    NimbListBox* list = View<NimbListBox>("list");
    ASSERT_EQ(list->GetRowCount(), 3);
    list->ChooseRow(0);
    Click(QVVigilo::kCmdRemove);
    EXPECT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetSelectedRow(), 0);
    EXPECT_EQ(iModule->GetCurrentItem()->GetFolderName(), "two");

    // The tasks window: cancelled, nothing changes; OK takes the
    // description, and the files already there get it only when the user
    // says so.
    QVVigiloItem* item = iModule->GetCurrentItem();
    iDir.Write("two/there.jpg", Jpeg("There", 2));
    SetBox("aply", true);
    Click(QVVigilo::kCmdReset);
    item->Check();
    const QString description = Description("For all");
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) {
        EXPECT_EQ(&window, iModule->GetTasksWindow());
        NimbMessage chosen(QVClipboardMgr::kMsgClip, nullptr, iModule);
        QVClipboardMgr::SetDescriptionOn(
            chosen, QVClipboardMgr::GetInstance()->GetClipboardForFile(description));
        (void)iModule->HandleMessage(chosen);
        return NimbWindow::kResultCancel;
    });
    Click(QVVigilo::kCmdDefineActions);
    EXPECT_TRUE(item->GetDescriptionPath().isEmpty());
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) {
        NimbMessage chosen(QVClipboardMgr::kMsgClip, nullptr, iModule);
        QVClipboardMgr::SetDescriptionOn(
            chosen, QVClipboardMgr::GetInstance()->GetClipboardForFile(description));
        (void)iModule->HandleMessage(chosen);
        auto* shown = dynamic_cast<NimbTextField*>(window.FindSubview(FourCC("insT")));
        EXPECT_TRUE(shown && shown->GetText() == "Incoming");
        return NimbWindow::kResultOK;
    });
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    Click(QVVigilo::kCmdDefineActions);
    EXPECT_EQ(item->GetDescriptionPath(), description);
    ASSERT_EQ(iAlerts.Texts().size(), 1);
    EXPECT_EQ(iAlerts.Texts().front(),
              "Should the files already in the folder get these tasks too?");
    item->Check();
    item->Check();
    if (HaveExifTool()) {
        EXPECT_EQ(Caption(iDir.File("two/there.jpg")), "For all");
    }
}

// The Tasks window's flyout button lists the stored descriptions and
// nothing else: Insert Last is the editor's, not a folder's task.
TEST_F(Vigilo, TheTasksFlyoutListsTheDescriptionsOnly) {
    ASSERT_TRUE(QDir().mkpath(iDir.File("in")));
    ASSERT_NE(AddFolder(iDir.File("in")), nullptr);
    ASSERT_FALSE(Description("For all").isEmpty());
    QStringList items;
    bool opened = false;
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) {
        NimbButton* flyout = FindButton(&window, QVEditorCodes::kMsgInsertClipboardMenu);
        EXPECT_NE(flyout, nullptr);
        if (flyout) {
            (void)QVPopUpChoice::Choose([&] { flyout->Click(); }, QString(), &items);
            opened = true;
        }
        return NimbWindow::kResultCancel;
    });
    Click(QVVigilo::kCmdDefineActions);
    EXPECT_TRUE(opened);
    EXPECT_EQ(items, QStringList{"Incoming"});
}

TEST_F(Vigilo, ChecksWaitForTheirTimeAndAChangeReportBringsThemForward) {
    QVVigiloItem* item = AddFolder(iDir.File("in"));
    ASSERT_NE(item, nullptr);
    iModule->CheckDueItems();
    EXPECT_EQ(item->GetState(), QVVigiloItem::kStateWatching);
    // Nothing due: the timer sleeps until the next interval.
    const int delay = iModule->GetTimerDelay();
    EXPECT_GT(delay, 0);
    EXPECT_LE(delay, QVVigiloItem::kDefaultInterval * 1000);
    iDir.Write("in/new.jpg", Jpeg("New", 1));
    // The system's report of the new entry arrives through the event loop.
    for (int i = 0; i < 50 && iModule->GetTimerDelay() > 1000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20000);
    }
    EXPECT_LE(iModule->GetTimerDelay(), 1000);
}

TEST_F(Vigilo, TheTasksPaneFoldsAndStaysAsLeft) {
    auto* split = View<QVSplitView50>("splt");
    ASSERT_NE(split, nullptr);
    NimbView* pane = split->GetSecond();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->IsVisible());
    const uint32_t fold = FourCC("FOLD");
    Click(fold);
    EXPECT_FALSE(pane->IsVisible());
    Click(fold);
    EXPECT_TRUE(pane->IsVisible());
    split->SetPercent(0.3f);
    Click(fold);
    Restart();
    split = View<QVSplitView50>("splt");
    ASSERT_NE(split, nullptr);
    EXPECT_FALSE(split->GetSecond()->IsVisible());
    EXPECT_FLOAT_EQ(split->GetPercent(), 0.3f);
}

// Every kind the program captions is a task's picture, by what the file is,
// not by a list of names: raw files, DNG and PNG arriving get the
// description; a text file and a file named like a picture that is none are
// passed over.
TEST_F(Vigilo, TasksTakeEveryKindOfPictureTheProgramCaptions) {
    QVVigiloItem* item = WatchWithTasks("Arrived");
    ASSERT_NE(item, nullptr);
    const auto tiffLike = [](bool dng) {
        QVTiffBuilder tiff(false);
        const int ifd0 = tiff.AddDirectory();
        tiff.GrayStrips(ifd0, 16, 16, 16);
        tiff.Ascii(ifd0, 271, "Camera");
        if (dng) tiff.Raw(ifd0, 50706, 1, 4, {1, 4, 0, 0});  // DNGVersion
        return tiff.Build();
    };
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(In("drawing.png"), "PNG"));
    const Bytes png = QVTestDir::ReadBytes(In("drawing.png"));
    QFile::remove(In("drawing.png"));
    item->Check();
    struct Case {
        const char* name;
        Bytes bytes;
        bool picture;
    };
    const Case cases[] = {
        {"shot.cr2", tiffLike(false), true},
        {"shot.nef", tiffLike(false), true},
        {"shot.dng", tiffLike(true), true},
        {"drawing.png", png, true},
        {"notes.txt", {'h', 'i', '\n'}, false},
        {"fake.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}, false},
    };
    for (const Case& c : cases) iDir.Write(QStringLiteral("in/") + c.name, c.bytes);
    item->Check();
    item->Check();  // stood still: arrived
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.picture) {
            EXPECT_EQ(QVTestDir::ReadBytes(In(c.name)), c.bytes);
            continue;
        }
        EXPECT_NE(QVTestDir::ReadBytes(In(c.name)), c.bytes) << "no task ran on it";
        if (HaveExifTool()) {
            QProcess tool;
            tool.start(QStringLiteral("exiftool"),
                       {"-s3", "-XMP-dc:Description", "-IPTC:Caption-Abstract", In(c.name)});
            ASSERT_TRUE(tool.waitForFinished(60000));
            EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardOutput()).contains("Arrived"));
        }
    }
}

// A workflow button without a description would never run: the tasks
// window's OK refuses the set-up with the reason and stays open; with a
// description the same OK takes both.
TEST_F(Vigilo, AWorkflowButtonWithoutADescriptionIsRefusedAtOK) {
    ASSERT_NE(AddFolder(iDir.File("in")), nullptr);
    QVVigiloItem* item = iModule->GetCurrentItem();
    ButtonTarget target;
    QVWorkflowButton button;
    button.command = FourCC("wfT1");
    button.target = &target;
    button.label = QStringLiteral("Send on");
    iAssets->AddWorkflowButton(button);
    const QString description = Description("With a button");
    // The set-up as the flyout leaves it: a button chosen, no description.
    item->SetWorkflowId(FourCC("wfT1"));
    int okClicks = 0;
    bool stayedOpen = false;
    NimbWindow::SetModalAnswerer([&](NimbWindow& window) {
        auto* ok = dynamic_cast<NimbButton*>(window.FindSubview(NimbWindow::kCmdOK));
        EXPECT_NE(ok, nullptr);
        if (!ok) return NimbWindow::kResultCancel;
        ok->Click();
        ++okClicks;
        stayedOpen = window.IsRunningModal();
        if (!stayedOpen) return NimbWindow::kResultOK;
        // Refused: a description is chosen, and OK again.
        NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, iModule);
        QVClipboardMgr::SetDescriptionOn(
            clip, QVClipboardMgr::GetInstance()->GetClipboardForFile(description));
        (void)iModule->HandleMessage(clip);
        ok->Click();
        ++okClicks;
        return window.IsRunningModal() ? NimbWindow::kResultCancel : NimbWindow::kResultOK;
    });
    Click(QVVigilo::kCmdDefineActions);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(okClicks, 2);
    ASSERT_EQ(iAlerts.Texts().size(), 1u) << iAlerts.Joined();
    EXPECT_TRUE(iAlerts.Texts()[0].startsWith("A workflow button runs on the pictures"));
    EXPECT_EQ(item->GetWorkflowId(), FourCC("wfT1"));
    EXPECT_EQ(item->GetDescriptionPath(), description);
}

// A picture arriving as pictures arrive at a desk (at once, in pieces with
// pauses, a piece per open, a writer keeping the file open after its last
// byte), with checks every second or every ten: its task runs once, after
// the last byte (after the close where the system tells of the writer),
// and the picture is the source with the caption, whole. Every duration is
// a tenth of the desk's.
TEST_F(Vigilo, APictureIsCaptionedOnceAfterItsLastByteHoweverItArrives) {
    constexpr double kScale = 0.1;
    QVVigiloItem* item = WatchWithTasksOnScaledClock("Arrived whole", kScale);
    ASSERT_NE(item, nullptr);
    const Bytes source = QVJpegBuilder().SetImage(1800, 1350, 95, 3).Build();
    ASSERT_GT(source.size(), size_t(1400000));
    const Writing writings[] = {
        {"at once"},
        {"pauses of 0.5 s", 8, 500},
        {"pauses of 1.5 s", 6, 1500},
        {"pauses of 3 s", 4, 3000},
        {"opened and closed per piece", 5, 1500, true},
        {"kept open 10 s after the last byte", 4, 500, false, 10000},
    };
    Bytes captioned;
    int row = 0;
    for (int32_t interval : {1, 10}) {
        item->SetInterval(interval);
        for (const Writing& writing : writings) {
            SCOPED_TRACE(QString("%1 s, %2").arg(interval).arg(writing.name).toStdString());
            const QString name = QString("arrived-%1.jpg").arg(++row);
            const Arrival arrival = Arrive(item, name, source, writing, kScale,
                                           2 * QVVigiloItem::Scaled(interval * 1000));
            ASSERT_GE(arrival.task, 0) << "the task never ran";
            EXPECT_GE(arrival.task, arrival.closed) << "captioned while still being written";
            const Bytes now = QVTestDir::ReadBytes(In(name));
            EXPECT_GT(now.size(), source.size());
            if (captioned.empty()) captioned = now;
            EXPECT_EQ(now, captioned) << "not the source with the caption";
            if (QVTestDir::HasTool("djpeg")) {
                QProcess djpeg;
                djpeg.start("djpeg", {"-outfile", "/dev/null", In(name)});
                ASSERT_TRUE(djpeg.waitForFinished(60000));
                EXPECT_EQ(djpeg.exitCode(), 0);
                EXPECT_TRUE(djpeg.readAllStandardError().isEmpty());
            }
        }
    }
    if (HaveExifTool()) {
        EXPECT_EQ(Caption(In("arrived-1.jpg")), "Arrived whole");
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// A picture and its sidecar arrive together: while another program still
// writes the sidecar, the save would refuse the pair, so the picture waits
// for it as for its own last byte and is captioned once, the pair together.
TEST_F(Vigilo, APictureWaitsForItsSidecarStillBeingWritten) {
    constexpr double kScale = 0.1;
    QVVigiloItem* item = WatchWithTasksOnScaledClock("Arrived as a pair", kScale);
    ASSERT_NE(item, nullptr);
    item->SetInterval(1);
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
        "photoshop:City='Harbour'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    iDir.Write("in/pair.jpg", Jpeg("Sent", 12));
    const Arrival arrival = Arrive(item, "pair.xmp", Bytes(packet.begin(), packet.end()),
                                   {"sidecar kept open after its last byte", 3, 500, false, 12000},
                                   kScale, QVVigiloItem::Scaled(2000), "pair.jpg");
    ASSERT_GE(arrival.task, 0) << "the task never ran";
    EXPECT_GE(arrival.task, arrival.closed) << "captioned while its sidecar was being written";
    if (HaveExifTool()) {
        EXPECT_EQ(Caption(In("pair.jpg")), "Arrived as a pair");
        QProcess tool;
        tool.start(QStringLiteral("exiftool"),
                   {"-s3", "-XMP:Description", "-XMP:City", In("pair.xmp")});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                  "Arrived as a pair\nHarbour");
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

// Where the system cannot tell of a writer (another user's file without the
// lease capability, a file system without leases), the quiet time alone
// decides: a writer that keeps the file open and pauses just under it is
// waited for; one that pauses just over it is not, which the lease catches
// where there is one. A fifth of the desk's durations: the margins stay
// wide on a busy machine.
TEST_F(Vigilo, WithoutLeasesTheQuietTimeAloneDecides) {
    constexpr double kScale = 0.2;
    QVVigiloItem* item = WatchWithTasksOnScaledClock("Arrived", kScale);
    ASSERT_NE(item, nullptr);
    item->SetInterval(1);
    const Bytes source = Jpeg("Sent", 11);
    struct Row {
        const char* name;
        std::optional<int> fileSystemCheck, file;  // the lease's answers (none: the system's)
        int64_t pauseMs;
        bool waitsForTheLastByte;
    };
    const int64_t under = QVVigiloItem::kQuietTime / 2;
    const int64_t over = QVVigiloItem::kQuietTime * 3;
    const Row rows[] = {
        {"leases: a pause over the quiet time", std::nullopt, std::nullopt, over, true},
        {"refused with EACCES, a pause under", std::nullopt, EACCES, under, true},
        {"refused with EACCES, a pause over", std::nullopt, EACCES, over, false},
        {"no leases on the file system, a pause under", EINVAL, EINVAL, under, true},
        {"no leases on the file system, a pause over", EINVAL, EINVAL, over, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QVWriterProbe::SetLeaseSeamForTest([&row](bool fileSystemCheck) {
            return fileSystemCheck ? row.fileSystemCheck : row.file;
        });
        const QString name = QString("sent-%1.jpg").arg(++index);
        const Arrival arrival = Arrive(item, name, source, {row.name, 2, row.pauseMs}, kScale,
                                       QVVigiloItem::Scaled(2000));
        ASSERT_GE(arrival.task, 0) << "the task never ran";
        if (row.waitsForTheLastByte)
            EXPECT_GE(arrival.task, arrival.lastByte);
        else
            EXPECT_LT(arrival.task, arrival.lastByte) << "the quiet time alone waits no longer";
    }
}
