// A run of hidden editors (the batch insert, the multi-picture save, a
// plug-in's run) builds one editor and loads picture after picture into it.
// Each picture must find that editor as a new editor would have been, and
// come out with the bytes a new editor's save gives it: nothing of the
// picture before (its values, what a description put in by Add or "if
// empty", the value kind a description gave, undo) reaches it. A picture
// open in an editor the user sees takes the values there instead. What a
// road read of a picture goes once the picture is done, or a road over many
// pictures would hold all of them at its end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSupplier.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVEntryModel.h"
#include "editor/QVHiddenEditorRun.h"
#include "foundation/QVFreedMemory.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;
constexpr int32_t kObjectNameField = 10;
constexpr int32_t kDateField = 11;
constexpr int32_t kCityField = 12;
constexpr int32_t kKeywordsField = 19;
constexpr int32_t kAssetInfoKind = 6;
const char* const kNameColumn = "Filesystem: Name";

Bytes Jpeg(const QVIimBuilder* iim, uint32_t seed) {
    QVJpegBuilder jpeg;
    jpeg.SetImage(64, 48, 85, seed);
    if (iim) jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim->Bytes()).Bytes());
    return jpeg.Build();
}

// The pictures in the order a run takes them: one full of values and a
// date, one without any caption, one with a caption and another date.
struct Picture {
    const char* name;
    Bytes bytes;
};
std::vector<Picture> Pictures() {
    QVIimBuilder full;
    full.Number16(2, 0, 4)
        .Text(2, 120, "Caption of A")
        .Text(2, 105, "Headline of A")
        .Text(2, 25, "a1")
        .Text(2, 25, "a2")
        .Text(2, 55, "20240315")
        .Text(2, 90, "Oslo");
    QVIimBuilder other;
    other.Number16(2, 0, 4).Text(2, 120, "Caption of C").Text(2, 55, "20230701");
    return {{"a.jpg", Jpeg(&full, 1)}, {"b.jpg", Jpeg(nullptr, 2)}, {"c.jpg", Jpeg(&other, 3)}};
}

// What every entry holds, and the editor's undo and modified state: what a
// new editor and the run's must agree on, one line per entry.
std::string StateOf(QVEditor& editor) {
    QStringList state;
    for (QVEntry* entry : editor.GetEntryList()) {
        const QVEntryModel* model = entry->GetModel();
        if (!model || entry->GetFieldId() == QVEditor::kPictureFieldId) continue;
        const QVEntryValueSpec spec = entry->GetValueSpec();
        state << QStringLiteral("%1: \"%2\" loaded \"%3\" kind %4 \"%5\" %6 mode %7")
                     .arg(entry->GetFieldId())
                     .arg(entry->GetText(), model->GetLoadedText())
                     .arg(spec.kind)
                     .arg(spec.kindText, QString::fromStdString(spec.assetInfoKey))
                     .arg(entry->GetInsertMode());
    }
    state << QStringLiteral("modified %1, undo %2")
                 .arg(editor.IsModified())
                 .arg(editor.GetUndoManager() ? int(editor.GetUndoManager()->GetUndoCount()) : -1);
    return state.join('\n').toStdString();
}

class HiddenEditorRun : public ::testing::Test {
protected:
    void SetUp() override {
        QVEnsureTestApplication();
        ASSERT_TRUE(iDir.IsValid());
        iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
        QVSaveOptionsPrefs2::SetDefaults();
        iAssets = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iAssets->Init(), kNoErr);
        ASSERT_EQ(iAssets->FinishCreate(), kNoErr);
        iAssets->BuildInfoColumns();
        ASSERT_NE(iAssets->FindInfoColumnByKey(kNameColumn), nullptr);
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(false);
        iManager->LoadFieldDefinitions();
        QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
        ASSERT_NE(descriptions, nullptr);
        descriptions->SetFolderPath(iDir.File("Clipboards"));
        // Added, filled when empty, and each picture's own file name.
        iDescription = descriptions->GetStandardClipboard();
        const struct {
            int32_t field, mode, kind;
            const char* text;
        } values[] = {
            {kCaptionField, QVClipboard::kModeAdd, 0, "added"},
            {kHeadlineField, QVClipboard::kModeIfEmpty, 0, "Filled headline"},
            {kKeywordsField, QVClipboard::kModeAdd, 0, "k1"},
            {kObjectNameField, QVClipboard::kModeReplace, kAssetInfoKind, ""},
        };
        for (const auto& value : values) {
            iDescription->SetValueKind(value.field, value.kind);
            iDescription->SetInsertMode(value.field, value.mode);
            iDescription->SetText(value.field, QString::fromUtf8(value.text));
        }
        iDescription->SetInfoName(kObjectNameField, kNameColumn);
    }
    void TearDown() override {
        if (QVEntryControl* city = iManager ? iManager->FindDefinition(kCityField) : nullptr)
            city->SetCompulsory(false);
        Settle();
        if (iManager) iManager->DeleteAllEditors();
        iManager.reset();
        Settle();
        for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
        iAssets.reset();
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
    }

    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // The pictures written into the folder; their paths in run order.
    QStringList WritePictures(const QString& folder, const std::vector<Picture>& pictures) {
        QStringList paths;
        for (const Picture& picture : pictures)
            paths << iDir.Write(folder + "/" + picture.name, picture.bytes);
        return paths;
    }
    // A handler over the files, every one marked, held by the test.
    QVAssetHandler* Handler(const QStringList& paths) {
        auto made = MakeNimb<QVAssetHandler>();
        EXPECT_EQ(made->Init(), kNoErr);
        QVAssetHandler* handler = made.release();
        handler->Retain();
        auto marked = std::make_unique<NimbList>();
        for (const QString& path : paths) {
            QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(path));
            handler->AddAsset(asset);
            marked->Append(asset);
        }
        handler->SetMarkedList(std::move(marked));
        iHandlers.push_back(handler);
        return handler;
    }

public:
    // The roads over the handler's pictures, as their commands run them.
    void BatchInsert(QVAssetHandler* handler) {
        NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, iManager.get());
        QVClipboardMgr::SetDescriptionOn(clip, iDescription);
        (void)iManager->InsertDescriptionIntoAssets(clip, handler);
    }
    void MultiSave(QVAssetHandler* handler) {
        (void)QVEditorMgr::SaveMultipleFiles(iDescription, handler);
    }

protected:
    QVTestDir iDir;
    NimbPtr<QVAssetMgr> iAssets;
    NimbPtr<QVEditorMgr> iManager;
    QVAlertRecorder iAlerts;
    QVClipboard* iDescription = nullptr;
    std::vector<QVAssetHandler*> iHandlers;
};

// The two roads over the marked pictures.
struct CommandRoad {
    const char* name;
    void (HiddenEditorRun::*run)(QVAssetHandler*);
};
const CommandRoad kCommandRoads[] = {
    {"batch insert", &HiddenEditorRun::BatchInsert},
    {"multi-picture save", &HiddenEditorRun::MultiSave},
};

}  // namespace

TEST_F(HiddenEditorRun, EachPictureFindsTheRunsOneEditorAsANewEditorWouldBe) {
    const std::vector<Picture> pictures = Pictures();
    QVAssetHandler* handler = Handler(WritePictures("run", pictures));
    // A new editor for each picture: as loaded, and after the insert.
    std::vector<std::string> fresh;
    for (int32_t i = 0; i < handler->GetCount(); ++i) {
        QVEditor* editor = iManager->CreateEditor(handler, handler->GetItem(i), false);
        ASSERT_NE(editor, nullptr);
        fresh.push_back(StateOf(*editor));
        editor->InsertDescription(iDescription);
        fresh.push_back(StateOf(*editor));
        iManager->DeleteEditor(editor);
    }

    QVEditor* first = nullptr;
    {
        QVHiddenEditorRun run(*iManager);
        for (int32_t i = 0; i < handler->GetCount(); ++i) {
            SCOPED_TRACE(pictures[size_t(i)].name);
            QVEditor* editor = run.Open(handler, handler->GetItem(i));
            ASSERT_NE(editor, nullptr);
            if (!first) first = editor;
            EXPECT_EQ(editor, first) << "one editor for the whole run";
            EXPECT_FALSE(editor->IsShown());
            EXPECT_EQ(StateOf(*editor), fresh[size_t(2 * i)]);
            editor->InsertDescription(iDescription);
            EXPECT_EQ(StateOf(*editor), fresh[size_t(2 * i + 1)]);
            EXPECT_TRUE(run.Save(editor).Saved());
            run.Close(editor);
            EXPECT_EQ(editor->GetAsset(), nullptr) << "the picture is left once closed";
        }
        run.Finish(handler->GetCount(), 0);
        EXPECT_EQ(iManager->GetEditorCount(), 0) << "the run's editor went with it";
    }
    EXPECT_EQ(iAlerts.Texts(), QStringList()) << iAlerts.Joined();
}

TEST_F(HiddenEditorRun, EveryRoadWritesEachPictureAsItWritesItAlone) {
    struct Road {
        const char* name;
        void (HiddenEditorRun::*run)(QVAssetHandler*);
        bool cityCompulsory;  // the multi-picture save asks first
        bool secondOpen;      // b.jpg is open in an editor the user sees
    };
    const Road roads[] = {
        {"batch insert", &HiddenEditorRun::BatchInsert, false, false},
        {"batch insert, b.jpg open", &HiddenEditorRun::BatchInsert, false, true},
        {"multi-picture save", &HiddenEditorRun::MultiSave, false, false},
        {"multi-picture save, City compulsory", &HiddenEditorRun::MultiSave, true, false},
    };
    const std::vector<Picture> pictures = Pictures();
    QVEntryControl* city = iManager->FindDefinition(kCityField);
    ASSERT_NE(city, nullptr);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        city->SetCompulsory(road.cityCompulsory);
        // Each picture alone, by a run of its own.
        std::vector<Bytes> alone;
        for (const Picture& picture : pictures) {
            const QString folder = QStringLiteral("%1/alone-%2").arg(road.name, picture.name);
            const QStringList path = WritePictures(folder, {picture});
            iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
            (this->*road.run)(Handler(path));
            alone.push_back(QVTestDir::ReadBytes(path.front()));
        }
        const QStringList paths = WritePictures(QString(road.name) + "/together", pictures);
        QVAssetHandler* handler = Handler(paths);
        QVEditor* open = nullptr;
        if (road.secondOpen) {
            open = iManager->ShowEditorFor(handler, handler->GetItem(1), true, false);
            ASSERT_NE(open, nullptr);
            ASSERT_TRUE(open->IsShown());
        }
        iAlerts.Clear();
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
        (this->*road.run)(handler);

        for (qsizetype i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(pictures[size_t(i)].name);
            if (open && i == 1) {
                EXPECT_EQ(QVTestDir::ReadBytes(paths[i]), pictures[size_t(i)].bytes)
                    << "waits for its user";
                EXPECT_EQ(open->FindEntry(kCaptionField)->GetText(), "added");
                EXPECT_EQ(open->FindEntry(kObjectNameField)->GetText(), "b.jpg");
                EXPECT_EQ(open->FindEntry(kDateField)->GetText(), "");
                continue;
            }
            EXPECT_TRUE(QVTestDir::ReadBytes(paths[i]) == alone[size_t(i)])
                << "differs from the picture's run alone";
        }
        // The question names the pictures without a City: not b.jpg after
        // a.jpg, whose City is Oslo.
        if (road.cityCompulsory) {
            ASSERT_FALSE(iAlerts.Texts().isEmpty());
            EXPECT_TRUE(iAlerts.Texts().front().contains("b.jpg:")) << iAlerts.Joined();
            EXPECT_TRUE(iAlerts.Texts().front().contains("c.jpg:")) << iAlerts.Joined();
            EXPECT_FALSE(iAlerts.Texts().front().contains("a.jpg")) << iAlerts.Joined();
        }
        if (open) {
            open->SetModified(false);
            iManager->DeleteEditor(open);
        }
        EXPECT_EQ(iManager->GetEditorCount(), 0);
    }
}

TEST_F(HiddenEditorRun, EveryRoadLetsGoOfWhatItReadAndKeepsWhatWasHeld) {
    for (const CommandRoad& road : kCommandRoads) {
        SCOPED_TRACE(road.name);
        QVAssetHandler* handler = Handler(WritePictures(road.name, Pictures()));
        // a.jpg's records were read before (a gallery's mark, a look at its
        // caption); c.jpg is open in an editor the user sees.
        QVAsset* held = handler->GetItem(0);
        ASSERT_NE(held->GetAnpaInfo(), nullptr);
        QVEditor* open = iManager->ShowEditorFor(handler, handler->GetItem(2), true, false);
        ASSERT_NE(open, nullptr);
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
        (this->*road.run)(handler);

        QVAssetSupplier* done = handler->GetItem(1)->GetSupplier();
        ASSERT_NE(done, nullptr);
        EXPECT_FALSE(done->HoldsReadRecords()) << "the road's read of b.jpg stays";
        EXPECT_EQ(done->GetCaptionStatus(), QVCaptionStatus::kByQuorvel) << "its mark went";
        EXPECT_FALSE(done->HoldsReadRecords()) << "its mark reads the file again";
        EXPECT_TRUE(held->GetSupplier()->HoldsReadRecords()) << "what a.jpg held went";
        EXPECT_TRUE(handler->GetItem(2)->GetSupplier()->HoldsReadRecords())
            << "the open editor's c.jpg lost its records";
        open->SetModified(false);
        iManager->DeleteEditor(open);
    }
}

TEST_F(HiddenEditorRun, EveryRoadGivesTheFreedMemoryBackOnceItsCommandReturned) {
    int32_t givenBack = 0;
    QVFreedMemory::SetGiveBackForTest([&givenBack] { ++givenBack; });
    for (const CommandRoad& road : kCommandRoads) {
        SCOPED_TRACE(road.name);
        Settle();
        givenBack = 0;
        const QStringList paths = WritePictures(road.name, Pictures());
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerYes);
        (this->*road.run)(Handler(paths));
        EXPECT_NE(QVTestDir::ReadBytes(paths[0]), Pictures()[0].bytes) << "the road saved";
        // Not inside the command the user waits for...
        EXPECT_EQ(givenBack, 0);
        EXPECT_TRUE(QVFreedMemory::IsGiveBackPending());
        // ...but once the event loop has the thread again, once.
        Settle();
        EXPECT_EQ(givenBack, 1);
        EXPECT_FALSE(QVFreedMemory::IsGiveBackPending());
    }
    QVFreedMemory::SetGiveBackForTest({});
}
