// The same caption fields through every road a save takes (an editor's own
// save, a multi-file save, a batch insert) into JPEG, TIFF, CR2-like and
// DNG-like files, with and without Exif ImageDescription, Artist and
// Copyright, under the default IPTC save mode ('Sa01'), with the real XMP
// plug-in and the Exif module loaded. exiftool reads every file: IPTC, XMP
// and the Exif tags the file had hold the new values, the tags it lacked are
// still absent, and MWG readers (which take Exif first) show the new values.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same ids address an editor's entry in FindEntry and a description's field in SetText and
// SetInsertMode, so typing and inserting can share them.
constexpr int32_t kCaptionField = 1;
constexpr int32_t kAuthorField = 5;
constexpr int32_t kCopyrightField = 9;
constexpr int32_t kInsertModeAdd = 3;

// None of these equals an old value written by Picture, so a tag that a save left alone cannot
// pass for a new one.
const char* const kNewCaption = "Ferry leaving at dawn";
const char* const kNewAuthor = "Cleo Writer";
const char* const kNewCopyright = "(c) 2026 Cleo Writer";

// The kind decides the container in Picture: kJpeg wraps the TIFF structure as Exif, while for the
// other three that structure is the file itself.
enum class Kind { kJpeg, kTiff, kCr2, kDng };

struct FileKind {
    const char* name;
    const char* extension;
    Kind kind;
};
const FileKind kKinds[] = {
    {"JPEG", "jpg", Kind::kJpeg},
    {"TIFF", "tif", Kind::kTiff},
    {"CR2-like", "cr2", Kind::kCr2},
    {"DNG-like", "dng", Kind::kDng},
};

// A picture whose old caption, by-line and copyright are in IPTC; its Exif
// IFD0 has a Make, and, with `exifFields`, the camera's placeholder as
// ImageDescription and the old Artist and Copyright.
Bytes Picture(Kind kind, bool exifFields) {
    // One builder serves both uses: its directory becomes the Exif IFD0 of a JPEG or the main IFD0
    // of a TIFF-based file.
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    // A JPEG brings its own image, so its Exif needs no strips; the other kinds have no picture
    // data without them.
    if (kind != Kind::kJpeg) tiff.GrayStrips(ifd0, 16, 16, 16);
    // Make is never edited, which makes it the control value that shows whether a save disturbed
    // other tags of IFD0. Together with the extension, "Canon" is what sets the CR2-like file
    // apart from the plain TIFF.
    tiff.Ascii(ifd0, 271, kind == Kind::kCr2 ? "Canon" : "Camera");
    // Type 1 is BYTE and the count is 4, so the bytes 1, 4, 0, 0 stand for DNG version 1.4.0.0.
    if (kind == Kind::kDng) tiff.Raw(ifd0, 50706, 1, 4, {1, 4, 0, 0});  // DNGVersion
    if (exifFields) {
        tiff.Ascii(ifd0, 270, "OLYMPUS DIGITAL CAMERA");
        tiff.Ascii(ifd0, 315, "Old author");
        tiff.Ascii(ifd0, 33432, "(c) Old");
    }
    const Bytes iim = QVIimBuilder()
                          .Number16(2, 0, 4)
                          .Text(2, 120, "Old caption")
                          .Text(2, 80, "Old author")
                          .Text(2, 116, "(c) Old")
                          .Bytes();
    // A JPEG carries the IIM data in Photoshop resource 0x0404 and its Exif in a segment of its
    // own.
    if (kind == Kind::kJpeg)
        return QVJpegBuilder()
            .SetImage(64, 48)
            .AddExif(tiff.Build())
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
            .Build();
    // In the TIFF-based kinds the same IIM bytes sit directly in IFD0, under tag 33723 with type 7
    // (UNDEFINED).
    tiff.Bytes(ifd0, 33723, 7, iim);
    return tiff.Build();
}

// Sets up the editor and asset managers that the saves run through. The three roads are public
// because the first test takes their addresses as &SaveRoads::..., which C++ does not allow for
// protected members, even from a derived test class.
class SaveRoads : public XmpPlugin {
protected:
    void SetUp() override {
        XmpPlugin::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the managers would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        // A skip here ends SetUp before the managers exist, yet TearDown still runs; that is why
        // it tests iManager and iAssets for null.
        if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
        QVSaveOptionsPrefs2::SetDefaults();
        // The mode is global and OtherModesWriteOrRemoveTheTags leaves a different one behind, so
        // it is set afresh for each test, whatever order they run in.
        QVAppGlobals::GetInstance()->SetIptcSaveMode(QVAppGlobals::kCmdSaveIptcOnly);
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(false);
        // Puts the clipboard folder inside the test's own directory.
        QVClipboardMgr::GetInstance()->SetFolderPath(iDir.File("Clipboards"));
        iAssets = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iAssets->Init(), kNoErr);
        ASSERT_EQ(iAssets->FinishCreate(), kNoErr);
    }
    // Takes things down from the users to the used: editors, their manager, the handlers, the
    // asset manager, and last the base fixture, which unloads the plug-in.
    void TearDown() override {
        if (iManager) {
            // Messages already queued are delivered while the editors they may concern still
            // exist; the second Settle takes those that the deletions queued.
            Settle();
            iManager->DeleteAllEditors();
            iManager.reset();
            Settle();
        }
        // The asset manager lets go of its current handler before the loop below gives up the
        // references, so it is not left pointing at a released one.
        if (iAssets) iAssets->SetCurrentHandler(nullptr);
        for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
        iAssets.reset();
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
        XmpPlugin::TearDown();
    }

    // Handling a Qt event can queue a Nimb message and the other way round, so both queues are run
    // in turn. The count is fixed at three rounds: a longer chain of follow-up messages would not
    // be finished here.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // Makes a handler over the paths, in their order, and returns a borrowed pointer: the
    // reference belongs to iHandlers and TearDown releases it. The check on Init is an EXPECT
    // because a gtest ASSERT cannot be used in a function that returns a value.
    QVAssetHandler* Handler(const QStringList& paths) {
        auto made = MakeNimb<QVAssetHandler>();
        EXPECT_EQ(made->Init(), kNoErr);
        QVAssetHandler* handler = made.release();
        // release() ends the smart pointer's hold, and this Retain is the reference that
        // TearDown's Release gives back.
        handler->Retain();
        for (const QString& path : paths)
            handler->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(path)));
        iHandlers.push_back(handler);
        return handler;
    }
    // A missing entry fails the test but returns from this helper alone, so a caller such as
    // TypeNewFields goes on with its next field.
    static void Type(QVEditor* editor, int32_t fieldId, const char* text) {
        QVEntry* entry = editor->FindEntry(fieldId);
        ASSERT_NE(entry, nullptr) << fieldId;
        entry->SetText(QString::fromUtf8(text));
    }
    static void TypeNewFields(QVEditor* editor) {
        Type(editor, kCaptionField, kNewCaption);
        Type(editor, kAuthorField, kNewAuthor);
        Type(editor, kCopyrightField, kNewCopyright);
    }
    // Sends the editor its save message and hands back the answer, which the callers take as
    // success.
    static bool Save(QVEditor* editor) {
        return NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
    }
    // A description that replaces the three fields.
    static void Describe(QVClipboard* description, int32_t mode) {
        // Sets the three fields and leaves any others of the description alone. Whether the texts
        // replace or add is decided by `mode`, which is set per field because the description is a
        // shared one and may hold an earlier mode.
        for (const auto& [field, text] :
             {std::pair{kCaptionField, kNewCaption}, std::pair{kAuthorField, kNewAuthor},
              std::pair{kCopyrightField, kNewCopyright}}) {
            description->SetValueKind(field, 0);
            description->SetInsertMode(field, mode);
            description->SetText(field, QString::fromUtf8(text));
        }
    }

public:
    // The roads, as the test's table names them.
    // Each picture in its own editor, typed into and saved there.
    void SaveOneByOne(const QStringList& paths) {
        // Each editor is deleted before the next file opens. A file that does not open ends the
        // whole loop, since the ASSERT returns from this method, and the files after it keep their
        // old values.
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            NimbFile file(path);
            QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
            ASSERT_NE(editor, nullptr);
            TypeNewFields(editor);
            EXPECT_TRUE(Save(editor)) << iAlerts.Joined();
            iManager->DeleteEditor(editor);
        }
    }
    // One multi-file editor over the pictures, typed into once.
    void SaveAsMultipleFiles(const QStringList& paths) {
        // This editor works on a description, not on a file: the values are typed once and the
        // save applies them to the handler's assets.
        QVClipboard* multi = QVClipboardMgr::GetInstance()->GetMultiEditClipboard();
        ASSERT_NE(multi, nullptr);
        // The modes are set before the editor opens on the description, so that the typed texts
        // replace the old values instead of being added to them.
        for (int32_t field : {kCaptionField, kAuthorField, kCopyrightField})
            multi->SetInsertMode(field, QVClipboard::kModeReplace);
        QVEditor* editor = iManager->EditDescription(multi);
        ASSERT_NE(editor, nullptr);
        editor->SetMultipleFiles(true);
        editor->SetHandlerViewer(true);
        editor->SetAssetHandler(Handler(paths));
        TypeNewFields(editor);
        // The recorder starts out answering OK, so Yes has to be in place before Save, inside
        // which any question is raised and answered.
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        EXPECT_TRUE(Save(editor));
        // A true result from Save is not taken as enough: the editor must also regard its changes
        // as saved.
        EXPECT_FALSE(editor->IsModified()) << iAlerts.Joined();
        iManager->DeleteEditor(editor);
    }
    // The standard description inserted into the marked pictures.
    void InsertIntoMarked(const QStringList& paths) {
        // No editor takes part in this road. The insert message goes to the manager, which finds
        // its pictures through the current handler and its marked list, so both must be set before
        // the message is sent.
        QVAssetHandler* handler = Handler(paths);
        auto marked = std::make_unique<NimbList>();
        // All items are marked, so the insert is expected to reach all the paths.
        for (int32_t i = 0; i < handler->GetCount(); ++i) marked->Append(handler->GetItem(i));
        handler->SetMarkedList(std::move(marked));
        iAssets->SetCurrentHandler(handler);
        iAssets->SetCurrentHandlerDirty(false);
        Describe(QVClipboardMgr::GetInstance()->GetStandardClipboard(), QVClipboard::kModeReplace);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        // The result is dropped; a failed insert shows in the caller's check of the alert texts
        // and in the tags read back.
        NimbMessage insert(QVEditor::kMsgInsertStandards, nullptr, iManager.get());
        (void)iManager->HandleMessage(insert);
        iAssets->SetCurrentHandler(nullptr);
    }

protected:
    // TearDown resets both pointers itself, because the order in which they go matters and member
    // destruction would come only after the base TearDown.
    NimbPtr<QVEditorMgr> iManager;
    NimbPtr<QVAssetMgr> iAssets;
    // Holds one reference to each handler made by Handler().
    std::vector<QVAssetHandler*> iHandlers;
    // As a member it is built before SetUp and destroyed after TearDown, so the Exif module counts
    // as loaded for the whole life of a test.
    ExifModuleOn iExifModule;
};

// exiftool's tags of several files by path; empty when it fails.
std::map<QString, QJsonObject> TagsOf(const QStringList& arguments, const QStringList& paths) {
    // Reads all files in one exiftool run and keys the result by SourceFile, the path as it was
    // passed, so callers look files up with the same string. With -G1 the keys carry the group, as
    // in "IFD0:Artist", and -sep joins list items with "|".
    QByteArray json;
    std::map<QString, QJsonObject> result;
    if (!ExifTool(QStringList{"-j", "-G1", "-sep", "|"} + arguments + paths, &json)) return result;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array())
        result[value.toObject().value("SourceFile").toString()] = value.toObject();
    return result;
}

}  // namespace

// Each road gets its own eight files, four kinds with and without the Exif fields, so 24 files are
// saved in all and no road sees another's result.
TEST_F(SaveRoads, EveryRoadPutsTheFieldsIntoEveryFormTheFileHas) {
    struct Road {
        const char* name;
        void (SaveRoads::*save)(const QStringList&);
    };
    const Road roads[] = {
        {"single", &SaveRoads::SaveOneByOne},
        {"multi-file", &SaveRoads::SaveAsMultipleFiles},
        {"batch insert", &SaveRoads::InsertIntoMarked},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QStringList paths;
        std::map<QString, bool> hadExifFields;
        for (const FileKind& kind : kKinds)
            for (bool exifFields : {true, false}) {
                // The road's name keeps the files apart and its spaces become underscores: "batch
                // insert" with the bare CR2-like kind gives "batch_insert-CR2-like-bare.cr2".
                const QString name =
                    QStringLiteral("%1-%2-%3.%4")
                        .arg(road.name, kind.name, exifFields ? "exif" : "bare", kind.extension)
                        .replace(u' ', u'_');
                const QString path = iDir.Write(name, Picture(kind.kind, exifFields));
                paths << path;
                hadExifFields[path] = exifFields;
            }
        // Drops earlier alerts, so that the check after the save judges this road alone.
        iAlerts.Clear();
        (this->*road.save)(paths);
        // Questions may appear, but a text containing "not", as in "was not saved", counts as a
        // failure. The match is case-sensitive.
        EXPECT_TRUE(iAlerts.Texts().filter("not").isEmpty()) << iAlerts.Joined();

        const auto tags =
            TagsOf({"-IPTC:Caption-Abstract", "-IPTC:By-line", "-IPTC:CopyrightNotice",
                    "-XMP-dc:Description", "-XMP-dc:Creator", "-XMP-dc:Rights",
                    "-IFD0:ImageDescription", "-IFD0:Artist", "-IFD0:Copyright", "-IFD0:Make"},
                   paths);
        // A second run, because -use MWG makes exiftool choose among the forms as an MWG reader
        // does. An ImageDescription left old would win here even with IPTC and XMP up to date.
        const auto mwg =
            TagsOf({"-use", "MWG", "-MWG:Description", "-MWG:Creator", "-MWG:Copyright"}, paths);
        for (const QString& path : paths) {
            SCOPED_TRACE(path.toStdString());
            // at() throws for a missing key, so a failed exiftool run, which gives an empty map,
            // has to stop the test here.
            ASSERT_TRUE(tags.count(path) && mwg.count(path));
            const QJsonObject& file = tags.at(path);
            // Value gives an empty string for a tag that is missing, so these comparisons also
            // fail when a form was not written at all.
            EXPECT_EQ(Value(file, "IPTC:Caption-Abstract"), kNewCaption);
            EXPECT_EQ(Value(file, "IPTC:By-line"), kNewAuthor);
            EXPECT_EQ(Value(file, "IPTC:CopyrightNotice"), kNewCopyright);
            EXPECT_EQ(Value(file, "XMP-dc:Description"), kNewCaption);
            EXPECT_EQ(Value(file, "XMP-dc:Creator"), kNewAuthor);
            EXPECT_EQ(Value(file, "XMP-dc:Rights"), kNewCopyright);
            // The camera's own Exif stays as it was.
            EXPECT_TRUE(Value(file, "IFD0:Make") == "Camera" ||
                        Value(file, "IFD0:Make") == "Canon");
            if (hadExifFields.at(path)) {
                // The camera's placeholder gave way to the caption.
                EXPECT_EQ(Value(file, "IFD0:ImageDescription"), kNewCaption);
                EXPECT_EQ(Value(file, "IFD0:Artist"), kNewAuthor);
                EXPECT_EQ(Value(file, "IFD0:Copyright"), kNewCopyright);
            } else {
                // 'Sa01' adds no Exif tag.
                EXPECT_FALSE(file.contains("IFD0:ImageDescription"));
                // Asks for the key itself, since Value would return the same empty string for an
                // absent tag and an empty one.
                EXPECT_FALSE(file.contains("IFD0:Artist"));
                EXPECT_FALSE(file.contains("IFD0:Copyright"));
            }
            // For the bare files there is no Exif tag to prefer, so these values come from IPTC or
            // XMP.
            EXPECT_EQ(Value(mwg.at(path), "MWG:Description"), kNewCaption);
            EXPECT_EQ(Value(mwg.at(path), "MWG:Creator"), kNewAuthor);
            EXPECT_EQ(Value(mwg.at(path), "MWG:Copyright"), kNewCopyright);
        }
    }
}

// The other two IPTC save modes: 'Sa05' writes the three tags wherever the
// file has Exif; 'Sa10' removes a JPEG's Exif, while a TIFF keeps its IFD0
// and the tags it has there follow the caption. MWG readers show the new
// values in every case.
TEST_F(SaveRoads, OtherModesWriteOrRemoveTheTags) {
    struct Case {
        const char* name;
        uint32_t mode;
        Kind kind;
        bool exifFields;
        bool tagsAfter;  // the three IFD0 tags hold the new values; else none is there
    };
    // The pairs differ in one thing at a time. With 'Sa05' a JPEG ends up with the tags whether it
    // had them or not; with 'Sa10' the same starting tags vanish from a JPEG but stay, with new
    // values, in a TIFF.
    const Case cases[] = {
        {"Sa05, JPEG with the tags", QVAppGlobals::kCmdSaveIptcAndExif, Kind::kJpeg, true, true},
        {"Sa05, JPEG without them", QVAppGlobals::kCmdSaveIptcAndExif, Kind::kJpeg, false, true},
        {"Sa05, TIFF without them", QVAppGlobals::kCmdSaveIptcAndExif, Kind::kTiff, false, true},
        {"Sa10, JPEG with the tags", QVAppGlobals::kCmdSaveIptcRemoveExif, Kind::kJpeg, true,
         false},
        {"Sa10, TIFF with the tags", QVAppGlobals::kCmdSaveIptcRemoveExif, Kind::kTiff, true, true},
        {"Sa10, TIFF without them", QVAppGlobals::kCmdSaveIptcRemoveExif, Kind::kTiff, false,
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the editor opens, so both the reading and the save run under the case's mode.
        QVAppGlobals::GetInstance()->SetIptcSaveMode(c.mode);
        // The running index keeps the names apart where kind and extension repeat: mode0.jpg,
        // mode1.jpg, mode2.tif and so on.
        const QString path = iDir.Write(
            QStringLiteral("mode%1.%2").arg(index++).arg(c.kind == Kind::kJpeg ? "jpg" : "tif"),
            Picture(c.kind, c.exifFields));
        SaveOneByOne({path});
        const auto tags =
            TagsOf({"-IFD0:ImageDescription", "-IFD0:Artist", "-IFD0:Copyright"}, {path});
        const auto mwg =
            TagsOf({"-use", "MWG", "-MWG:Description", "-MWG:Creator", "-MWG:Copyright"}, {path});
        ASSERT_TRUE(tags.count(path) && mwg.count(path));
        if (c.tagsAfter) {
            EXPECT_EQ(Value(tags.at(path), "IFD0:ImageDescription"), kNewCaption);
            EXPECT_EQ(Value(tags.at(path), "IFD0:Artist"), kNewAuthor);
            EXPECT_EQ(Value(tags.at(path), "IFD0:Copyright"), kNewCopyright);
        } else {
            EXPECT_FALSE(tags.at(path).contains("IFD0:ImageDescription"));
            EXPECT_FALSE(tags.at(path).contains("IFD0:Artist"));
            EXPECT_FALSE(tags.at(path).contains("IFD0:Copyright"));
        }
        // Where tagsAfter is false the Exif tags are gone or were never there, so the values here
        // show that IPTC or XMP took over.
        EXPECT_EQ(Value(mwg.at(path), "MWG:Description"), kNewCaption);
        EXPECT_EQ(Value(mwg.at(path), "MWG:Creator"), kNewAuthor);
        EXPECT_EQ(Value(mwg.at(path), "MWG:Copyright"), kNewCopyright);
    }
}

// A picture whose only caption is the camera's "OLYMPUS DIGITAL CAMERA"
// opens with an empty caption field; a description added to it is the
// description alone, and the save puts it in place of the placeholder.
TEST_F(SaveRoads, CameraPlaceholderIsNoCaptionToAddTo) {
    // Built by hand because Picture always adds an IPTC caption, and here the placeholder must be
    // the sole caption in the file.
    QVTiffBuilder exif(false);
    const int ifd0 = exif.AddDirectory();
    exif.Ascii(ifd0, 271, "OLYMPUS IMAGING CORP.");
    // Padded with trailing spaces, unlike the string in Picture, so the placeholder has to be
    // recognised in this form too.
    exif.Ascii(ifd0, 270, "OLYMPUS DIGITAL CAMERA         ");
    const QString path = iDir.Write("placeholder.jpg",
                                    QVJpegBuilder().SetImage(64, 48).AddExif(exif.Build()).Build());
    NimbFile file(path);
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindEntry(kCaptionField), nullptr);
    // Had the placeholder been shown, the insert below would have added the new caption to it. An
    // empty field is the starting point that the later check relies on.
    EXPECT_EQ(editor->FindEntry(kCaptionField)->GetText(), QString());

    QVClipboard* standard = QVClipboardMgr::GetInstance()->GetStandardClipboard();
    standard->SetValueKind(kCaptionField, 0);
    // In add mode the result is the old text with the new one joined to it, so equality with the
    // new caption alone proves that there was nothing to add to.
    standard->SetInsertMode(kCaptionField, kInsertModeAdd);
    standard->SetText(kCaptionField, QString::fromUtf8(kNewCaption));
    // Sent to the open editor and not to the manager as in InsertIntoMarked: it fills the entry,
    // and the file is written by the Save that follows.
    NimbMessage insert(QVEditor::kMsgInsertStandards, nullptr, editor);
    (void)editor->HandleMessage(insert);
    EXPECT_EQ(editor->FindEntry(kCaptionField)->GetText(), QString::fromUtf8(kNewCaption));
    EXPECT_TRUE(Save(editor)) << iAlerts.Joined();

    const auto tags = TagsOf(
        {"-IPTC:Caption-Abstract", "-XMP-dc:Description", "-IFD0:ImageDescription", "-IFD0:Artist"},
        {path});
    const auto mwg = TagsOf({"-use", "MWG", "-MWG:Description"}, {path});
    ASSERT_TRUE(tags.count(path) && mwg.count(path));
    EXPECT_EQ(Value(tags.at(path), "IPTC:Caption-Abstract"), kNewCaption);
    EXPECT_EQ(Value(tags.at(path), "XMP-dc:Description"), kNewCaption);
    EXPECT_EQ(Value(tags.at(path), "IFD0:ImageDescription"), kNewCaption);
    // The file had no Artist and no author was entered, so the default mode must not create the
    // tag.
    EXPECT_FALSE(tags.at(path).contains("IFD0:Artist"));
    EXPECT_EQ(Value(mwg.at(path), "MWG:Description"), kNewCaption);
}

// The save-options flyout names what the default mode does to Exif.
TEST_F(SaveRoads, DefaultModeSaysTheCaptionTagsAreKeptInStep) {
    const QString path = iDir.Write("flyout.jpg", Picture(Kind::kJpeg, true));
    NimbFile file(path);
    // The editor stays open at the end of the test; DeleteAllEditors in TearDown disposes of it.
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
    ASSERT_NE(editor, nullptr);
    // The message has to be handled first, since the menu fetched below is the one it prepares.
    NimbMessage show(QVEditor::kMsgSaveOptionsMenu, nullptr, editor);
    (void)editor->HandleMessage(show);
    NimbMenu* menu = QVEditor::GetSaveOptionsMenu();
    ASSERT_NE(menu, nullptr);
    // Fatal, because the items are then fetched by index.
    ASSERT_EQ(menu->CountItems(), 3);
    EXPECT_EQ(menu->GetItem(0)->GetText(),
              "Save IPTC only (Exif camera data unchanged; Exif caption, artist and copyright "
              "kept in step)");
    // The first item is the mode that SetUp chose, so it carries the check mark.
    EXPECT_TRUE(menu->GetItem(0)->IsChecked());
}

// The Author field shows one of a picture's two by-lines; a new author typed
// there replaces both in IPTC, XMP and Exif Artist, so no reader credits
// the creator the user never saw.
TEST_F(SaveRoads, AnAuthorTypedOverTwoBylinesReplacesBoth) {
    // Picture writes a single by-line, so this test builds its own file with two.
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Camera");
    // Exif has one Artist string, with the names parted by "; ", while IPTC repeats dataset 2:80
    // for each name. A save has to replace both shapes.
    tiff.Ascii(ifd0, 315, "Ann Old; Bob Old");
    const Bytes iim =
        QVIimBuilder().Number16(2, 0, 4).Text(2, 80, "Ann Old").Text(2, 80, "Bob Old").Bytes();
    const QString path = iDir.Write(
        "bylines.jpg", QVJpegBuilder()
                           .SetImage(64, 48)
                           .AddExif(tiff.Build())
                           .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
                           .Build());
    NimbFile file(path);
    QVEditor* editor = QVEditorMgr::OpenEditorForFile(&file);
    ASSERT_NE(editor, nullptr);
    Type(editor, kAuthorField, kNewAuthor);
    EXPECT_TRUE(Save(editor)) << iAlerts.Joined();

    const auto tags = TagsOf({"-IPTC:By-line", "-XMP-dc:Creator", "-IFD0:Artist"}, {path});
    const auto mwg = TagsOf({"-use", "MWG", "-MWG:Creator"}, {path});
    ASSERT_TRUE(tags.count(path) && mwg.count(path));
    // Lists arrive joined with "|", so a second creator left behind would read "Cleo Writer|Bob
    // Old" and fail the comparison.
    for (const char* tag : {"IPTC:By-line", "XMP-dc:Creator", "IFD0:Artist"})
        EXPECT_EQ(Value(tags.at(path), tag), kNewAuthor) << tag;
    EXPECT_EQ(Value(mwg.at(path), "MWG:Creator"), kNewAuthor);
}
