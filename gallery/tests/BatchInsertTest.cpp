// A description inserted into the marked pictures of a gallery ("Insert
// Last..." of its context menu): the progress window and its Stop, one report
// at the end naming every picture that was not saved, and the gallery's
// selection and marks as the user left them.

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVFolderAssetHandler.h"
#include "assets/QVHFSFilterPrefs.h"
#include "assets/QVxmpWrapper.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "foundation/QVFileLayer.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGalleryWin.h"
#include "gallery/tests/GalleryFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbIdleList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/FQProgressMgr.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVOtherWriter.h"
#include "tests/support/QVXmpTestTools.h"

namespace {

constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;
const char* const kInserted = "Inserted headline";
const char* const kInsertedCaption = "Inserted caption";
const char* const kProgressTitle = "Inserting IPTC Information";

std::vector<uint8_t> CaptionedJpeg(const char* headline, uint32_t seed,
                                   const char* caption = "A caption") {
    const QVIimBuilder iim =
        QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Text(2, 105, headline);
    return QVJpegBuilder()
        .SetImage(64, 48, 85, seed)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

QString ExifToolTag(const QString& path, const char* tag = "-IPTC:Headline") {
    QProcess tool;
    tool.start("exiftool", {"-s3", tag, path});
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Calls back once each picture's new version is complete (it takes the
// original's permissions, on the saving thread), while the run is still
// under way: the rename may wait for the picture's group.
class AfterEachSave : public QVFailingFileLayer {
public:
    explicit AfterEachSave(std::function<void()> then) : iThen(std::move(then)) {}
    int ChangeMode(int fd, mode_t mode) override {
        const int result = QVFailingFileLayer::ChangeMode(fd, mode);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (QFile::symLinkTarget(QFile::decodeName(self)).contains("/pictures/")) iThen();
        return result;
    }

private:
    std::function<void()> iThen;
};

// The progress window on the screen, or null.
NimbWindow* ShownProgressWindow(const char* title = kProgressTitle) {
    for (NimbWindow* window : NimbWindow::GetWindows())
        if (window->IsVisible() && window->GetTitle() == title) return window;
    return nullptr;
}

void CollectTexts(NimbView* view, QStringList& texts) {
    for (NimbView* subview : view->GetSubviews()) {
        if (auto* text = dynamic_cast<NimbStaticText*>(subview); text && !text->GetText().isEmpty())
            texts << text->GetText();
        CollectTexts(subview, texts);
    }
}

class BatchInsert : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        // Rescans of the folder are not what these tests look at.
        QVGalleryPrefs::SetUpdateInterval(0);
        iEditors = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iEditors);
        QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
        ASSERT_NE(descriptions, nullptr);
        descriptions->SetFolderPath(iDir.File("Clipboards"));
        QVClipboard* last = descriptions->GetLastClipboard();
        ASSERT_NE(last, nullptr);
        last->SetValueKind(kHeadlineField, 0);
        last->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
        last->SetText(kHeadlineField, kInserted);
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        // The progress window's clock is the test's: it shows after its
        // delay once a picture or two took their time.
        NimbSystem::SetTickSource([this] { return iNow; });
        for (int i = 1; i <= 5; ++i) {
            const QString name = QString("p%1.jpg").arg(i);
            iPaths << iDir.Write("pictures/" + name, CaptionedJpeg("Old headline", uint32_t(i)));
        }
    }
    void TearDown() override {
        for (const QString& path : iPaths)
            (void)QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (iEditors) iEditors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        SettleGallery();
        iEditors.reset();
        NimbSystem::SetTickSource({});
        GalleryFixture::TearDown();
    }

    // The gallery of the five pictures, all of them selected (and so marked).
    QVGallery* OpenWithAllSelected() {
        QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
        SettleGallery();
        if (!gallery) return nullptr;
        gallery->GetGalleryWindow()->BringToFront();
        EXPECT_TRUE(gallery->MsgSelectAll(false));
        QVAssetHandler* handler = gallery->GetAssetHandler();
        EXPECT_EQ(handler->GetMarkedCount(), 5);
        // The gallery has read every caption: edits are based on that read.
        for (int32_t i = 0; i < handler->GetCount(); ++i)
            EXPECT_NE(handler->GetItem(i)->GetAnpaInfo(), nullptr);
        return gallery;
    }

public:
    // The road the user takes: "Insert Last..." of the context menu, and Yes.
    void InsertLastFromContextMenu(QVGallery* gallery) {
        NimbMenu menu;
        (void)menu.InitMenu({});
        gallery->BuildContextMenu(menu);
        NimbMenuItem* item = menu.FindItem(QVEditor::kMsgInsertLast);
        ASSERT_NE(item, nullptr);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        item->GetAction()->trigger();
        ASSERT_FALSE(iAlerts.Texts().isEmpty());
        EXPECT_EQ(iAlerts.Texts().front(),
                  QString::fromUtf8("Do you really want to insert the description “Last "
                                    "Description” into the 5 selected pictures?"));
    }
    // The other road over the selection: Return opens one editor for all of
    // them; the headline typed there is saved into each, and Yes.
    void SaveAsMultiplePictures(QVGallery* gallery) {
        QVClipboardMgr::GetInstance()->GetMultiEditClipboard()->SetInsertMode(
            kHeadlineField, QVClipboard::kModeReplace);
        QVGalleryWin* window = gallery->GetGalleryWindow();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(window->GetTopLevel(), &press);
        SettleGallery();
        QVEditor* editor = iEditors->GetFrontEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->IsMultipleFiles());
        editor->FindEntry(kHeadlineField)->SetText(kInserted);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        ASSERT_FALSE(iAlerts.Texts().isEmpty());
        EXPECT_TRUE(iAlerts.Texts().front().startsWith("Save 5 pictures?"));
    }

protected:
    static std::vector<QVAsset*> Selected(QVAssetHandler* handler) {
        std::vector<QVAsset*> assets;
        for (int32_t i = 0; i < handler->GetSelectedCount(); ++i)
            assets.push_back(handler->GetSelected(i));
        return assets;
    }
    static std::vector<QVAsset*> Marked(QVAssetHandler* handler) {
        std::vector<QVAsset*> assets;
        for (int32_t i = 0; i < handler->GetMarkedCount(); ++i)
            assets.push_back(handler->GetMarked(i));
        return assets;
    }

    uint32_t iNow = 1000;
    NimbPtr<QVEditorMgr> iEditors;
    QVAlertRecorder iAlerts;
    QStringList iPaths;
};

}  // namespace

TEST_F(BatchInsert, EveryPictureThatCanBeSavedIsAndTheOthersAreNamedInOneReport) {
    // The second picture is read-only. Another program rewrites the third
    // and the fourth after the gallery read them: the third is read again and
    // takes the headline beside the other program's caption; the fourth is
    // changed once more while its save is under way.
    ASSERT_TRUE(QFile::setPermissions(iPaths[1], QFile::ReadOwner | QFile::ReadGroup));
    QVGallery* gallery = OpenWithAllSelected();
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* handler = gallery->GetAssetHandler();
    const std::vector<QVAsset*> selected = Selected(handler);
    const std::vector<QVAsset*> marked = Marked(handler);
    const char* const otherCaption = "Caption written by another program";
    iDir.Write("pictures/p3.jpg", CaptionedJpeg("Old headline", 3, otherCaption));
    iDir.Write("pictures/p4.jpg", CaptionedJpeg("Written by another program", 9));
    const std::vector<uint8_t> readOnlyBefore = QVTestDir::ReadBytes(iPaths[1]);
    const std::vector<uint8_t> changedAgain = CaptionedJpeg("Written once more", 10);

    QStringList shown;
    AfterEachSave watch([&] {
        if (NimbWindow* progress = ShownProgressWindow()) {
            QStringList texts;
            CollectTexts(progress, texts);
            shown << texts.join(" | ");
        }
        iNow += 10 * FQProgressMgr::kTicksPerSecond;
    });
    watch.iBeforeLock = [&](const QString& path) {
        if (QFileInfo(path).fileName() == "p4.jpg" && QVTestDir::ReadBytes(path) != changedAgain)
            iDir.Write("pictures/p4.jpg", changedAgain);
    };
    {
        QVFileLayerScope scope(&watch);
        InsertLastFromContextMenu(gallery);
    }
    SettleGallery();

    // Shown once the run took its time, in words, with what remains.
    ASSERT_FALSE(shown.isEmpty());
    int previous = 5;
    for (const QString& texts : shown) {
        SCOPED_TRACE(texts.toStdString());
        ASSERT_TRUE(texts.startsWith("Remaining files to be inserted | "));
        const int remaining = texts.section(" | ", 1).toInt();
        EXPECT_GT(remaining, 0);
        EXPECT_LT(remaining, previous);
        previous = remaining;
    }
    EXPECT_EQ(ShownProgressWindow(), nullptr) << "the window went with the run";
    ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
    EXPECT_EQ(iAlerts.Texts()[1],
              "3 of 5 pictures were saved. Not saved:\np2.jpg (the file is read-only)\n"
              "These files were not saved because another program changed them after they "
              "were opened:\np4.jpg")
        << iAlerts.Joined();
    EXPECT_EQ(QVTestDir::ReadBytes(iPaths[1]), readOnlyBefore);
    EXPECT_EQ(QVTestDir::ReadBytes(iPaths[3]), changedAgain);
    if (QVTestDir::HasTool("exiftool")) {
        for (int i : {0, 2, 4}) EXPECT_EQ(ExifToolTag(iPaths[i]), kInserted) << i + 1;
        EXPECT_EQ(ExifToolTag(iPaths[2], "-IPTC:Caption-Abstract"), otherCaption);
        EXPECT_EQ(ExifToolTag(iPaths[3]), "Written once more");
    }
    EXPECT_EQ(Selected(handler), selected);
    EXPECT_EQ(Marked(handler), marked);
    EXPECT_EQ(iEditors->GetEditorCount(), 0) << "the run's own editors are gone";
}

// Stop works alike on both roads over many pictures: the batch insert and
// the multi-picture save (Return on the selection, a value typed, Save).
TEST_F(BatchInsert, StopEndsTheRunAfterThePictureUnderWayAndTheReportSaysSo) {
    struct Road {
        const char* name;
        const char* progressTitle;
        void (BatchInsert::*run)(QVGallery*);
    };
    const Road roads[] = {
        {"batch insert", kProgressTitle, &BatchInsert::InsertLastFromContextMenu},
        {"multi-picture save", "Saving Files", &BatchInsert::SaveAsMultiplePictures},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        for (int i = 1; i <= 5; ++i)
            iDir.Write(QString("pictures/p%1.jpg").arg(i),
                       CaptionedJpeg("Old headline", uint32_t(i)));
        iAlerts.Clear();
        QVGallery* gallery = OpenWithAllSelected();
        ASSERT_NE(gallery, nullptr);
        QVAssetHandler* handler = gallery->GetAssetHandler();
        const std::vector<QVAsset*> selected = Selected(handler);
        std::vector<std::vector<uint8_t>> before;
        for (const QString& path : iPaths) before.push_back(QVTestDir::ReadBytes(path));

        int savedSoFar = 0;
        AfterEachSave watch([&] {
            ++savedSoFar;
            iNow += 10 * FQProgressMgr::kTicksPerSecond;
            if (savedSoFar != 2) return;
            // The user presses Stop while the second picture is saved.
            NimbWindow* progress = ShownProgressWindow(road.progressTitle);
            ASSERT_NE(progress, nullptr);
            NimbButton* stop = QVButtonSearch::FindButton(progress, FQProgressMgr::kCmdStop);
            ASSERT_NE(stop, nullptr);
            stop->Click();
        });
        {
            QVFileLayerScope scope(&watch);
            (this->*road.run)(gallery);
        }
        SettleGallery();

        EXPECT_EQ(savedSoFar, 2);
        ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
        EXPECT_EQ(iAlerts.Texts()[1],
                  "2 of 5 pictures were saved.\nStopped: 3 pictures were not reached and are as "
                  "they were.");
        for (int i = 2; i < 5; ++i)
            EXPECT_EQ(QVTestDir::ReadBytes(iPaths[i]), before[size_t(i)]) << i;
        if (QVTestDir::HasTool("exiftool")) {
            for (int i : {0, 1}) EXPECT_EQ(ExifToolTag(iPaths[i]), kInserted) << i + 1;
        }
        EXPECT_EQ(Selected(handler), selected);
        for (int32_t i = 0; i < iEditors->GetEditorCount(); ++i)
            iEditors->GetEditor(i)->SetModified(false);
        iEditors->DeleteAllEditors();
        QVGallery::CloseAllGalleries();
        SettleGallery();
    }
}

// Another program still writes the second picture, or its XMP sidecar (it
// holds it open for appending): both roads over many pictures leave the
// picture and its sidecar byte for byte as they are and name the picture
// with the reason; once the writer closed the file, the picture is saved.
TEST_F(BatchInsert, APictureAnotherProgramStillWritesIsLeftUntilItIsClosed) {
    struct Road {
        const char* name;
        void (BatchInsert::*run)(QVGallery*);
        bool sidecar;  // the sidecar is held, the picture free
        const char* report;
    };
    const Road roads[] = {
        {"batch insert", &BatchInsert::InsertLastFromContextMenu, false,
         "4 of 5 pictures were saved. Not saved:\np2.jpg (another program is still writing this "
         "file)"},
        {"multi-picture save", &BatchInsert::SaveAsMultiplePictures, false,
         "4 of 5 pictures were saved. Not saved:\np2.jpg (another program is still writing this "
         "file)"},
        {"batch insert, the sidecar held", &BatchInsert::InsertLastFromContextMenu, true,
         "4 of 5 pictures were saved. Not saved:\np2.jpg (The caption was not saved: another "
         "program is still writing its XMP sidecar file \u201Cp2.xmp\u201D. The picture and its "
         "sidecar were left as they were.)"},
    };
    // The caption goes with the headline: the XMP module carries it into the sidecar.
    QVClipboard* last = QVClipboardMgr::GetInstance()->GetLastClipboard();
    ASSERT_NE(last, nullptr);
    last->SetValueKind(kCaptionField, 0);
    last->SetText(kCaptionField, kInsertedCaption);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        for (int i = 1; i <= 5; ++i)
            iDir.Write(QString("pictures/p%1.jpg").arg(i),
                       CaptionedJpeg("Old headline", uint32_t(i)));
        // A sidecar is read, and written with its picture, through the XMP
        // module; the gallery hides it, as the program's default filter does.
        NimbPtr<QVCaptionXmpModule> module(road.sidecar ? new QVCaptionXmpModule() : nullptr);
        QVxmpWrapper::SetInstance(module.get());
        QVHFSFilterPrefs::ClearFilters();
        if (road.sidecar) QVHFSFilterPrefs::SetDefaults();
        const QString sidecar = iDir.File("pictures/p2.xmp");
        if (road.sidecar) iDir.Write("pictures/p2.xmp", XmpPacketWithDescription("A caption"));
        QVOtherWriter writer(road.sidecar ? sidecar : iPaths[1]);
        const std::vector<uint8_t> before = QVTestDir::ReadBytes(iPaths[1]);
        const std::vector<uint8_t> sidecarBefore = QVTestDir::ReadBytes(sidecar);
        for (bool stillWriting : {true, false}) {
            SCOPED_TRACE(stillWriting ? "still being written" : "closed");
            iAlerts.Clear();
            QVGallery* gallery = OpenWithAllSelected();
            ASSERT_NE(gallery, nullptr);
            (this->*road.run)(gallery);
            SettleGallery();
            if (stillWriting) {
                ASSERT_EQ(iAlerts.Texts().size(), 2) << iAlerts.Joined();
                EXPECT_EQ(iAlerts.Texts()[1].toStdString(), road.report);
                EXPECT_EQ(QVTestDir::ReadBytes(iPaths[1]), before);
                EXPECT_EQ(QVTestDir::ReadBytes(sidecar), sidecarBefore);
                writer.Stop();
            } else {
                EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
                EXPECT_NE(QVTestDir::ReadBytes(iPaths[1]), before);
                if (road.sidecar && QVTestDir::HasTool("exiftool")) {
                    EXPECT_EQ(ExifToolTag(sidecar, "-XMP-dc:Description"), kInsertedCaption);
                }
            }
            if (QVTestDir::HasTool("exiftool")) {
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(ExifToolTag(iPaths[i]),
                              i == 1 && stillWriting ? "Old headline" : kInserted)
                        << i + 1;
            }
            for (int32_t i = 0; i < iEditors->GetEditorCount(); ++i)
                iEditors->GetEditor(i)->SetModified(false);
            iEditors->DeleteAllEditors();
            QVGallery::CloseAllGalleries();
            SettleGallery();
        }
        QVxmpWrapper::SetInstance(nullptr);
        QVHFSFilterPrefs::ClearFilters();
        if (road.sidecar) {
            ASSERT_TRUE(QFile::remove(sidecar));
        }
    }
}

// Two of five marked pictures leave their place after the user marked them:
// removed, renamed away in the same folder or moved into another folder,
// either before the gallery noticed or while the question was up, the gallery
// dropping their cells and marks before the answer. The run takes the
// pictures the question counted: the report names both with their reason, it
// counts as saved what the disk holds, and the others hold the description.
TEST_F(BatchInsert, PicturesThatLeftAfterTheQuestionCountedThemAreNamedInTheReport) {
    enum class Leaves { kRemoved, kRenamedAway, kMovedAway };
    struct Row {
        const char* name;
        Leaves how;
        bool whileAsked;
    };
    const Row rows[] = {
        {"removed before the gallery noticed", Leaves::kRemoved, false},
        {"renamed away before the gallery noticed", Leaves::kRenamedAway, false},
        {"moved away before the gallery noticed", Leaves::kMovedAway, false},
        {"removed while the question was up", Leaves::kRemoved, true},
        {"renamed away while the question was up", Leaves::kRenamedAway, true},
        {"moved away while the question was up", Leaves::kMovedAway, true},
    };
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    QVClipboard* agency = descriptions->NewClipboardAtPath("Agency");
    ASSERT_NE(agency, nullptr);
    agency->SetValueKind(kHeadlineField, 0);
    agency->SetInsertMode(kHeadlineField, QVClipboard::kModeReplace);
    agency->SetText(kHeadlineField, kInserted);
    ASSERT_EQ(descriptions->Save(agency, false), kNoErr);
    const QString elsewhere = iDir.File("elsewhere");
    const QStringList leaving = {"p2.jpg", "p4.jpg"};

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (void)QDir(iFolder).removeRecursively();
        (void)QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        std::map<QString, std::vector<uint8_t>> before;
        for (int i = 1; i <= 5; ++i) {
            const QString name = QString("p%1.jpg").arg(i);
            before[name] = QVTestDir::ReadBytes(
                iDir.Write("pictures/" + name, CaptionedJpeg("Old headline", uint32_t(i))));
        }
        QVGallery* gallery = OpenWithAllSelected();
        ASSERT_NE(gallery, nullptr);
        QVAssetHandler* handler = gallery->GetAssetHandler();
        // Where each leaving picture is afterwards, if anywhere.
        const auto placeOf = [&](const QString& name) {
            switch (row.how) {
                case Leaves::kRemoved:
                    return QString();
                case Leaves::kRenamedAway:
                    return iFolder + "/renamed-" + name;
                case Leaves::kMovedAway:
                    return elsewhere + "/" + name;
            }
            return QString();
        };
        const auto leave = [&] {
            for (const QString& name : leaving) {
                const QString path = iFolder + "/" + name;
                const QString place = placeOf(name);
                ASSERT_TRUE(place.isEmpty() ? QFile::remove(path) : QFile::rename(path, place));
            }
        };
        const auto cellsShow = [&](const QString& name) {
            for (const QVDiaView* cell : gallery->GetCells())
                if (cell->GetAsset() && cell->GetAsset()->GetName() == name) return true;
            return false;
        };
        // The gallery lets the change through as the run loop does: the
        // watch's report, its settling time on the test's clock, the scan.
        const auto untilTheGalleryDropped = [&] {
            QElapsedTimer waited;
            waited.start();
            while ((cellsShow(leaving[0]) || cellsShow(leaving[1])) && waited.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                (void)NimbMessageQueue::Get().DeliverPending();
                iNow += QVFolderAssetHandler::kChangeSettleTicks;
                (void)NimbIdleList::Get().RunIdlers();
            }
            ASSERT_FALSE(cellsShow(leaving[0]) || cellsShow(leaving[1]));
            EXPECT_EQ(handler->GetMarkedCount(), 3) << "the gallery let go of their marks";
        };

        QStringList shown;
        {
            QVAlertRecorder quiet;
            NimbAlert::SetAnswerer([&](const NimbAlert::Request& request) {
                if (request.text.startsWith("The xmp Module is required to read out"))
                    return NimbAlert::DismissedAnswer(request.buttons);
                shown << request.text;
                if (!request.text.startsWith("Do you really want to insert"))
                    return NimbAlert::DismissedAnswer(request.buttons);
                if (row.whileAsked) {
                    leave();
                    untilTheGalleryDropped();
                }
                return int32_t(NimbAlert::kAnswerYes);
            });
            if (!row.whileAsked) leave();
            // A right-click on the first cell, and the description chosen by name.
            QTimer::singleShot(0, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                for (QAction* action : menu->actions())
                    if (action->isEnabled() && action->text() == "Agency") {
                        QTest::mouseClick(menu, Qt::LeftButton, {},
                                          menu->actionGeometry(action).center());
                        return;
                    }
                menu->close();
                ADD_FAILURE() << "no item Agency";
            });
            QWidget* cell = gallery->GetCells()[0]->GetWidget();
            const QPoint at = cell->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, cell->mapToGlobal(at));
            QApplication::sendEvent(cell, &event);
            SettleGallery();
        }

        ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
        EXPECT_EQ(shown[0], QString::fromUtf8("Do you really want to insert the description "
                                              "“Agency” into the 5 selected pictures?"));
        EXPECT_EQ(shown[1],
                  "3 of 5 pictures were saved. Not saved:\n"
                  "p2.jpg (the file or folder no longer exists)\n"
                  "p4.jpg (the file or folder no longer exists)");
        for (const QString& name : leaving) {
            EXPECT_FALSE(QFileInfo::exists(iFolder + "/" + name)) << name.toStdString();
            if (const QString place = placeOf(name); !place.isEmpty()) {
                EXPECT_EQ(QVTestDir::ReadBytes(place), before[name]) << name.toStdString();
            }
        }
        if (QVTestDir::HasTool("exiftool")) {
            // What the report counts as saved is what the disk holds.
            int holding = 0;
            for (const QString& folder : {iFolder, elsewhere})
                for (const QFileInfo& file : QDir(folder).entryInfoList({"*.jpg"}, QDir::Files))
                    if (ExifToolTag(file.filePath()) == kInserted) ++holding;
            EXPECT_EQ(holding, 3);
            for (const char* name : {"p1.jpg", "p3.jpg", "p5.jpg"})
                EXPECT_EQ(ExifToolTag(iFolder + "/" + name), kInserted) << name;
        }
        EXPECT_EQ(iEditors->GetEditorCount(), 0) << "the run's own editors are gone";
        QVGallery::CloseAllGalleries();
        SettleGallery();
    }
}
