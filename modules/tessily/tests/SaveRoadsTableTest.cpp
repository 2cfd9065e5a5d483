// One change (City "Paris" becomes "Lutetia") through every road that saves
// pictures, in the whole program with its Tessily, Portling, Exif and XMP
// plug-ins: an editor's own save, the multi-picture save under each
// automatic-insert preference, the batch insert of a description, the
// Portling import and Tessily's Replace All in Files. Each road gives the
// same bytes as the editor's own save, keeps every value the change did not
// touch as it was, and writes nothing when it runs again. The pictures are
// small files that show the faults: an Exif DateTime not in Exif form, a
// caption with CR line breaks, an urgency the editor cannot show, a plain
// captioned JPEG, a TIFF; the last description holds a stranger's caption
// that no batch road may write.

#if defined(QV_PORTLING_PLUGIN_PATH) && defined(QV_EXIF_PLUGIN_PATH)

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <map>

#include "assets/QVAssetSupplier.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "modules/tessily/tests/SaveRoads.h"
#include "nimb/NimbSystem.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"

namespace {

using namespace tessily_test;
using Bytes = std::vector<uint8_t>;

Bytes Iim(const char* caption) {
    QVIimBuilder iim;
    iim.Number16(2, 0, 4);
    if (*caption) iim.Text(2, 120, caption);
    iim.Text(2, 90, "Paris");
    return iim.Bytes();
}

Bytes JpegWith(const char* caption, const Bytes& exif = {}) {
    QVJpegBuilder jpeg;
    jpeg.SetImage(64, 48);
    if (!exif.empty()) jpeg.AddExif(exif);
    return jpeg.AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Iim(caption)).Bytes()).Build();
}

struct Fixture {
    const char* name;
    Bytes (*make)();
};
const Fixture kFixtures[] = {
    // No caption, and an Exif DateTime in another form than Exif's.
    {"datetime.jpg",
     [] {
         QVTiffBuilder exif(false);
         const int ifd0 = exif.AddDirectory();
         exif.Ascii(ifd0, 271, "Camera");
         exif.Ascii(ifd0, 306, "2004-07-13T21:23:44Z");
         return JpegWith("", exif.Build());
     }},
    // No IPTC and no caption: the automatic insert "If empty" would fill it.
    {"xmp-only.jpg",
     [] {
         return QVJpegBuilder()
             .SetImage(64, 48)
             .AddXmp(
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                 "rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                 "photoshop:City=\"Paris\"/></rdf:RDF></x:xmpmeta>")
             .Build();
     }},
    {"cr-lines.jpg", [] { return JpegWith("Line one\rLine two\rLine three"); }},
    // An urgency the editor's field cannot show (IIM's 9, "user defined").
    {"urgency-nine.jpg",
     [] {
         QVIimBuilder iim;
         iim.Number16(2, 0, 4).Text(2, 10, "9").Text(2, 90, "Paris");
         return QVJpegBuilder()
             .SetImage(64, 48)
             .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
             .Build();
     }},
    {"plain.jpg", [] { return JpegWith("Harbour at dawn"); }},
    {"plain.tif",
     [] {
         QVTiffBuilder tiff(false);
         const int ifd0 = tiff.AddDirectory();
         tiff.GrayStrips(ifd0, 16, 16, 16);
         tiff.Bytes(ifd0, 33723, 7, Iim("Harbour at dusk"));
         return tiff.Build();
     }},
};

// exiftool's tags of the file by group and name, lists joined with "|".
QJsonObject AllTags(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-a", "-G1", "-sep", "|", path});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
}

QString Value(const QJsonObject& tags, const char* key) {
    return tags.value(QLatin1String(key)).toVariant().toString();
}

// Tags that name the file or the tool rather than what the file holds, and
// the City the change is about.
bool IsAboutTheChange(const QString& key) {
    return key.startsWith("System:") || key.startsWith("ExifTool:") || key == "SourceFile" ||
           key.startsWith("File:") || key.endsWith(":City");
}

class SaveRoadsTable : public SaveRoads {
protected:
    QStringList WriteFixtures(const QString& folder) {
        QStringList paths;
        for (const Fixture& fixture : kFixtures)
            paths << iDir.Write(folder + "/" + fixture.name, fixture.make());
        return paths;
    }
};

}  // namespace

TEST_F(SaveRoadsTable, EveryRoadGivesTheBytesOfTheEditorsOwnSave) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    struct Road {
        const char* name;
        void (SaveRoadsTable::*run)(const QString&, int32_t);
        int32_t autoInsert;
    };
    const Road roads[] = {
        {"single", &SaveRoadsTable::SingleSave, kAutoInsertNever},
        {"multi-never", &SaveRoadsTable::MultiSave, kAutoInsertNever},
        {"multi-if-empty", &SaveRoadsTable::MultiSave, kAutoInsertIfEmpty},
        {"multi-always", &SaveRoadsTable::MultiSave, kAutoInsertAlways},
        {"batch-insert", &SaveRoadsTable::BatchInsert, kAutoInsertAlways},
        {"portling", &SaveRoadsTable::PortlingImport, kAutoInsertAlways},
        {"tessily", &SaveRoadsTable::TessilyReplace, kAutoInsertAlways},
    };
    std::map<QString, QJsonObject> before;
    for (const Fixture& fixture : kFixtures) {
        const QString path = iDir.Write(QStringLiteral("original/") + fixture.name, fixture.make());
        before[fixture.name] = AllTags(path);
        ASSERT_FALSE(before[fixture.name].isEmpty()) << fixture.name;
    }
    std::map<QString, Bytes> expected;  // the editor's own save, by file name
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QStringList paths = WriteFixtures(road.name);
        iAlerts.Clear();
        (this->*road.run)(road.name, road.autoInsert);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(iAlerts.Texts().filter("not", Qt::CaseInsensitive).isEmpty())
            << iAlerts.Joined();
        for (const QString& path : paths) {
            const QString name = QFileInfo(path).fileName();
            SCOPED_TRACE(name.toStdString());
            const Bytes bytes = QVTestDir::ReadBytes(path);
            const QJsonObject after = AllTags(path);
            EXPECT_EQ(Value(after, "IPTC:City"), "Lutetia");
            EXPECT_EQ(Value(after, "XMP-photoshop:City"), "Lutetia");
            // Every value the change did not touch reads as it was.
            const QJsonObject& old = before[name];
            for (auto it = old.begin(); it != old.end(); ++it) {
                if (IsAboutTheChange(it.key())) continue;
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
            if (expected.count(name) == 0) {
                expected[name] = bytes;
            } else {
                EXPECT_TRUE(bytes == expected[name]) << "differs from the editor's own save";
            }
        }
        // The same road again finds nothing to change and writes nothing.
        std::vector<Bytes> saved;
        for (const QString& path : paths) saved.push_back(QVTestDir::ReadBytes(path));
        (this->*road.run)(road.name, road.autoInsert);
        for (size_t i = 0; i < size_t(paths.size()); ++i)
            EXPECT_TRUE(QVTestDir::ReadBytes(paths[qsizetype(i)]) == saved[i])
                << "second run wrote " << paths[qsizetype(i)].toStdString();
    }
}

// What another program does to pictures after the program read them (the
// gallery stays open and has not scanned since): strips their IPTC and XMP,
// puts back a copy from before the road's first run, changes one field, or
// puts back the copy and changes it once more while the save is under way.
// The same road then runs again. Each picture ends with the road's values
// and every value the other program left, in the bytes the road writes into
// that file in a fresh start of the program; the one changed again is
// refused and named, and keeps the other program's bytes. The report counts
// only what the disk holds, and the gallery's mark and record are the file's.
TEST_F(SaveRoadsTable, AnotherProgramsChangeAfterTheReadIsBuiltOnNeverWrittenOver) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // What each road tells: its question, then counts that hold for the disk
    // (a picture holding the road's value already counts as saved).
    const QString refused = QStringLiteral(
        "These files were not saved because another program changed them after they were "
        "opened:\nagain.jpg");
    struct Road {
        const char* name;
        void (SaveRoadsTable::*run)(const QString&, int32_t);
        QStringList told;
    };
    const Road roads[] = {
        {"batch-insert",
         &SaveRoadsTable::BatchInsert,
         {QString::fromUtf8("Do you really want to insert the description “Default” into the 4 "
                            "selected pictures?"),
          "3 of 4 pictures were saved.\n" + refused}},
        {"multi",
         &SaveRoadsTable::MultiSave,
         {QString::fromUtf8("Save 4 pictures?\nCity: replaced — 1 of 4 pictures keep theirs"),
          "3 of 4 pictures were saved.\n" + refused}},
        {"portling",
         &SaveRoadsTable::PortlingImport,
         {QString::fromUtf8("4 pictures were written to “changed-portling-values.txt”."),
          "4 records read, 4 files found.\n\n3 of 4 pictures were updated. Not updated:\n"
          "again.jpg (another program changed or holds the file)"}},
        {"tessily",
         &SaveRoadsTable::TessilyReplace,
         {"Do you really want to replace and save into multiple images?",
          "1 of 2 pictures was saved. Not saved:\n"
          "again.jpg (another program changed or holds the file)"}},
    };
    const Bytes original = JpegWith("Harbour at dawn");
    const Bytes changedAgain = JpegWith("Changed again while the save ran");
    // Into the file itself, as a copy over it writes.
    const auto writeInPlace = [](const QString& path, const Bytes& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
                   qint64(bytes.size());
    };
    const auto exiftool = [](const QString& path, const QStringList& arguments) {
        return QProcess::execute("exiftool", QStringList{"-q", "-overwrite_original"} + arguments +
                                                 QStringList{path}) == 0;
    };
    struct Change {
        const char* file;
        std::function<bool(const QString&)> apply;
    };
    const Change changes[] = {
        {"strip.jpg",
         [&](const QString& path) {
             return exiftool(path, {"-IPTC:all=", "-XMP:all="});
         }},
        {"putback.jpg", [&](const QString& path) { return writeInPlace(path, original); }},
        {"field.jpg",
         [&](const QString& path) {
             return exiftool(path, {"-IPTC:Caption-Abstract=Changed by another program",
                                    "-XMP-dc:Description=Changed by another program"});
         }},
        {"again.jpg", [&](const QString& path) { return writeInPlace(path, original); }},
    };
    // No scan of the update interval, and none after a reported change: the
    // roads meet the pictures as the gallery read them.
    NimbSystem::SetTickSource([] { return 1000u; });
    struct TicksBack {
        ~TicksBack() { NimbSystem::SetTickSource({}); }
    } ticksBack;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QString folder = QStringLiteral("changed-") + road.name;
        const QString fresh = QStringLiteral("fresh-") + road.name;
        for (const Change& change : changes) iDir.Write(folder + "/" + change.file, original);
        iKeepGalleries = true;
        (this->*road.run)(folder, kAutoInsertAlways);
        if (HasFatalFailure()) return;
        QVGallery* gallery = QVGallery::FindGalleryOfFolder(NimbFile(Folder(folder)));
        ASSERT_NE(gallery, nullptr);
        QVAssetHandler* shown = gallery->GetAssetHandler();
        for (int32_t i = 0; i < shown->GetCount(); ++i)
            ASSERT_NE(shown->GetItem(i)->GetAnpaInfo(), nullptr);

        std::map<QString, Bytes> changed;
        std::map<QString, QJsonObject> changedTags;
        for (const Change& change : changes) {
            const QString path = Folder(folder + "/" + change.file);
            ASSERT_TRUE(change.apply(path)) << change.file;
            changed[change.file] = QVTestDir::ReadBytes(path);
            changedTags[change.file] = AllTags(path);
            if (QString(change.file) != "again.jpg")
                iDir.Write(fresh + "/" + change.file, changed[change.file]);
        }
        QVFailingFileLayer layer;
        layer.iBeforeLock = [&](const QString& path) {
            if (QFileInfo(path).fileName() == "again.jpg" &&
                QVTestDir::ReadBytes(path) != changedAgain)
                (void)writeInPlace(path, changedAgain);
        };
        iAlerts.Clear();
        {
            QVFileLayerScope scope(&layer);
            (this->*road.run)(folder, kAutoInsertAlways);
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(iAlerts.Texts(), road.told);

        // The gallery shows what each file holds.
        for (int32_t i = 0; i < shown->GetCount(); ++i) {
            QVAsset* asset = shown->GetItem(i);
            SCOPED_TRACE(asset->GetName().toStdString());
            const NimbPtr<QVAssetSupplier> file =
                QVAssetSupplier::NewSupplierForFile(asset->GetFile());
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(asset->GetCaptionStatus(), file->GetCaptionStatus());
            ASSERT_NE(asset->GetAnpaInfo(), nullptr);
            ASSERT_NE(file->GetAnpaInfo(), nullptr);
            EXPECT_EQ(asset->GetAnpaInfo()->GetCity(), file->GetAnpaInfo()->GetCity());
            EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), file->GetAnpaInfo()->GetCaption());
        }
        iKeepGalleries = false;
        CloseAll();
        // The same road in a fresh start, on copies of the changed files.
        (this->*road.run)(fresh, kAutoInsertAlways);
        if (HasFatalFailure()) return;

        for (const Change& change : changes) {
            SCOPED_TRACE(change.file);
            const QString path = Folder(folder + "/" + change.file);
            const Bytes bytes = QVTestDir::ReadBytes(path);
            if (QString(change.file) == "again.jpg") {
                EXPECT_TRUE(bytes == changedAgain) << "the other program's bytes were replaced";
                continue;
            }
            EXPECT_TRUE(bytes == QVTestDir::ReadBytes(Folder(fresh + "/" + change.file)))
                << "differs from a fresh start's save";
            // Every value the other program left reads as it did.
            const QJsonObject after = AllTags(path);
            const QJsonObject& before = changedTags[change.file];
            for (auto it = before.begin(); it != before.end(); ++it) {
                if (IsAboutTheChange(it.key())) continue;
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
    }
}

// What another program does to a picture after the program read it, on
// every road: removes it, renames it away, puts another file under its name,
// changes it after a Save Anyway that wrote nothing (the disk was full), or
// changes it after a TIFF save whose lookup of the version it wrote failed.
// No picture is told saved unless the disk holds the road's values; a
// picture that is gone is named once with its reason; nothing but the
// road's question and its report shows. Vigilo's tasks go through the batch
// insert's run, on new files only: a picture it never read has no version to
// go stale, so it has no row here.
TEST_F(SaveRoadsTable, APictureGoneOrChangedAfterItsReadIsNeverToldSaved) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // Another program's caption, with the City every road changes put back.
    const auto exiftool = [](const QString& path, const QString& caption) {
        return QProcess::execute("exiftool",
                                 {"-q", "-overwrite_original", "-IPTC:Caption-Abstract=" + caption,
                                  "-XMP-dc:Description=" + caption, "-IPTC:City=Paris",
                                  "-XMP-photoshop:City=Paris", path}) == 0;
    };
    const QString gone = QString::fromUtf8("event.jpg (the file or folder no longer exists)");
    using Road = void (SaveRoadsTable::*)(const QString&, int32_t);
    struct Row {
        const char* road;
        Road run;
        // The lines of the report after the event hit one of two pictures.
        QString goneReport;
        QString savedReport;  // empty: the road tells nothing when all went in
    };
    const Row rows[] = {
        {"batch-insert",
         &SaveRoadsTable::BatchInsert,
         "1 of 2 pictures was saved. Not saved:\n" + gone,
         {}},
        {"multi", &SaveRoadsTable::MultiSave, "1 of 2 pictures was saved. Not saved:\n" + gone, {}},
        {"portling", &SaveRoadsTable::PortlingImport,
         "2 records read, 2 files found.\n\n1 of 2 pictures was updated. Not updated:\n" + gone,
         "2 records read, 2 files found."},
        {"tessily", &SaveRoadsTable::TessilyReplace, "", {}},
    };
    enum class Event { kRemoved, kRenamed, kReplaced, kAfterSaveAnyway, kAfterTiffLookup };
    const std::pair<Event, const char*> events[] = {
        {Event::kRemoved, "removed"},
        {Event::kRenamed, "renamed"},
        {Event::kReplaced, "replaced"},
        {Event::kAfterSaveAnyway, "save-anyway"},
        {Event::kAfterTiffLookup, "tiff-lookup"},
    };
    NimbSystem::SetTickSource([] { return 1000u; });
    struct TicksBack {
        ~TicksBack() { NimbSystem::SetTickSource({}); }
    } ticksBack;
    const auto tags = [](const QString& path) {
        const QJsonObject all = AllTags(path);
        return Value(all, "IPTC:City") + "|" + Value(all, "IPTC:Caption-Abstract");
    };
    for (const Row& row : rows) {
        for (const auto& [event, eventName] : events) {
            SCOPED_TRACE(std::string(row.road) + " " + eventName);
            const QString folder = QStringLiteral("after-read-%1-%2").arg(row.road, eventName);
            const bool tiff = event == Event::kAfterTiffLookup;
            const QString name = tiff ? "event.tif" : "event.jpg";
            (void)iDir.Write(folder + "/keep.jpg", JpegWith("Harbour at dawn"));
            const QString path = iDir.Write(
                folder + "/" + name, tiff ? kFixtures[5].make() : JpegWith("Harbour at dawn"));
            iCity = QStringLiteral("Lutetia");
            const bool isGone = event == Event::kRemoved || event == Event::kRenamed;
            // A picture gone already holds the road's values: nothing the
            // run sets differs from its record, and only its file tells.
            if (isGone) {
                ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original",
                                                         "-IPTC:City=Lutetia", path}),
                          0);
            }
            iKeepGalleries = true;
            QVGallery* gallery = SelectAllIn(folder);
            ASSERT_NE(gallery, nullptr);
            for (int32_t i = 0; i < gallery->GetAssetHandler()->GetCount(); ++i)
                ASSERT_NE(gallery->GetAssetHandler()->GetItem(i)->GetAnpaInfo(), nullptr);
            QString expected = "Lutetia|Harbour at dawn";
            switch (event) {
                case Event::kRemoved:
                    ASSERT_TRUE(QFile::remove(path));
                    break;
                case Event::kRenamed:
                    ASSERT_TRUE(QDir().mkpath(Folder(folder + "-elsewhere")));
                    ASSERT_TRUE(QFile::rename(path, Folder(folder + "-elsewhere/" + name)));
                    break;
                case Event::kReplaced: {
                    const QString other =
                        iDir.Write(folder + "-other.jpg", JpegWith("Another file"));
                    ASSERT_TRUE(QFile::remove(path));
                    ASSERT_TRUE(QFile::rename(other, path));
                    expected = "Lutetia|Another file";
                    break;
                }
                case Event::kAfterSaveAnyway: {
                    // The user's editor: another program's change is asked
                    // about, Save Anyway meets a full disk and writes nothing.
                    QVEditor* editor = OpenEditor(path);
                    ASSERT_NE(editor, nullptr);
                    ASSERT_TRUE(exiftool(path, "Changed once"));
                    editor->FindEntry(kCityField)->SetText("Roma");
                    QVFailingFileLayer full;
                    full.iFailAfterBytes = 0;
                    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
                    {
                        QVFileLayerScope scope(&full);
                        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
                    }
                    ASSERT_EQ(tags(path), "Paris|Changed once");
                    editor->SetModified(false);
                    QVEditorMgr::GetInstance()->DeleteEditor(editor);
                    Settle();
                    ASSERT_TRUE(exiftool(path, "Changed twice"));
                    expected = "Lutetia|Changed twice";
                    break;
                }
                case Event::kAfterTiffLookup: {
                    // The road's own save, whose lookup of what it wrote fails.
                    QVFailingFileLayer lookup;
                    lookup.iFailStat = true;
                    {
                        QVFileLayerScope scope(&lookup);
                        (this->*row.run)(folder, kAutoInsertAlways);
                    }
                    if (HasFatalFailure()) return;
                    ASSERT_EQ(tags(path), "Lutetia|Harbour at dusk");
                    ASSERT_TRUE(exiftool(path, "Changed after the save"));
                    expected = "Lutetia|Changed after the save";
                    break;
                }
            }
            const Bytes renamedBefore =
                event == Event::kRenamed
                    ? QVTestDir::ReadBytes(Folder(folder + "-elsewhere/" + name))
                    : Bytes();
            iAlerts.Clear();
            (this->*row.run)(folder, kAutoInsertAlways);
            if (HasFatalFailure()) return;
            const QStringList told = iAlerts.Texts();
            EXPECT_TRUE(told.filter("locked", Qt::CaseInsensitive).isEmpty()) << iAlerts.Joined();
            EXPECT_EQ(tags(Folder(folder + "/keep.jpg")), "Lutetia|Harbour at dawn");
            if (isGone) {
                EXPECT_FALSE(QFileInfo::exists(path));
                if (event == Event::kRenamed) {
                    EXPECT_TRUE(QVTestDir::ReadBytes(Folder(folder + "-elsewhere/" + name)) ==
                                renamedBefore)
                        << "the file renamed away was written";
                }
                // The report is the last message; the question, when the
                // road asks one, comes before it.
                if (!row.goneReport.isEmpty()) {
                    ASSERT_FALSE(told.isEmpty());
                    EXPECT_EQ(told.last().toStdString(), row.goneReport.toStdString());
                }
                EXPECT_LE(told.filter("event.jpg").size(), 1) << iAlerts.Joined();
            } else {
                EXPECT_EQ(tags(path),
                          tiff ? expected.replace("Harbour at dawn", "Harbour at dusk") : expected);
                if (!row.savedReport.isEmpty()) {
                    ASSERT_FALSE(told.isEmpty());
                    EXPECT_EQ(told.last().toStdString(), row.savedReport.toStdString());
                }
                EXPECT_TRUE(told.filter("not", Qt::CaseInsensitive).isEmpty()) << iAlerts.Joined();
            }
            EXPECT_LE(told.size(), 2) << iAlerts.Joined();
            iKeepGalleries = false;
            CloseAll();
        }
    }
}

// The editor's own save after the same events: a picture gone is named with
// its reason; a change after a Save Anyway that wrote nothing, or after a
// TIFF save whose lookup of its version failed, is asked about again, and
// Cancel keeps the other program's bytes.
TEST_F(SaveRoadsTable, AnEditorsSaveAfterItsReadIsNeverToldSaved) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const auto exiftool = [](const QString& path, const QString& caption) {
        return QProcess::execute("exiftool",
                                 {"-q", "-overwrite_original", "-IPTC:Caption-Abstract=" + caption,
                                  "-XMP-dc:Description=" + caption, path}) == 0;
    };
    const QString changed =
        QStringLiteral("The file was changed by another program after it was opened.");
    struct Row {
        const char* name;
        const char* file;
        // Done to the file while the editor is open (its City set to Roma).
        std::function<void(QVEditor&, const QString&)> event;
        QStringList told;
    };
    const Row rows[] = {
        {"removed",
         "a.jpg",
         [](QVEditor&, const QString& p) { ASSERT_TRUE(QFile::remove(p)); },
         {QString::fromUtf8("Could not save “a.jpg”: the file or folder no longer exists.")}},
        {"renamed",
         "b.jpg",
         [](QVEditor&, const QString& p) { ASSERT_TRUE(QFile::rename(p, p + ".moved")); },
         {QString::fromUtf8("Could not save “b.jpg”: the file or folder no longer exists.")}},
        {"save-anyway",
         "c.jpg",
         [&](QVEditor& editor, const QString& p) {
             ASSERT_TRUE(exiftool(p, "Changed once"));
             QVFailingFileLayer full;
             full.iFailAfterBytes = 0;
             iAlerts.SetAnswers({NimbAlert::kAnswerYes});
             {
                 QVFileLayerScope scope(&full);
                 (void)NimbMessage::SendForResult(nullptr, &editor, QVEditor::kMsgEditorSave);
             }
             ASSERT_TRUE(editor.IsModified());
             ASSERT_TRUE(exiftool(p, "Changed twice"));
         },
         {changed}},
        {"tiff-lookup",
         "d.tif",
         [&](QVEditor& editor, const QString& p) {
             QVFailingFileLayer lookup;
             lookup.iFailStat = true;
             {
                 QVFileLayerScope scope(&lookup);
                 (void)NimbMessage::SendForResult(nullptr, &editor, QVEditor::kMsgEditorSave);
             }
             ASSERT_FALSE(editor.IsModified());
             ASSERT_TRUE(exiftool(p, "Changed after the save"));
             editor.FindEntry(kCityField)->SetText("Lutetia");
         },
         {changed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool tiff = QString(row.file).endsWith(".tif");
        const QString path = iDir.Write(QStringLiteral("editor-after-read/") + row.file,
                                        tiff ? kFixtures[5].make() : JpegWith("Harbour at dawn"));
        QVEditor* editor = OpenEditor(path);
        ASSERT_NE(editor, nullptr);
        editor->FindEntry(kCityField)->SetText("Roma");
        row.event(*editor, path);
        if (HasFatalFailure()) return;
        const Bytes before = QFileInfo::exists(path) ? QVTestDir::ReadBytes(path) : Bytes();
        iAlerts.Clear();
        iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        EXPECT_EQ(iAlerts.Joined(), row.told.join("\n").toStdString());
        EXPECT_TRUE(editor->IsModified()) << "told saved";
        if (!before.empty()) {
            EXPECT_TRUE(QVTestDir::ReadBytes(path) == before);
        }
        editor->SetModified(false);
        QVEditorMgr::GetInstance()->DeleteEditor(editor);
        Settle();
    }
}

// The user's own editor, open on a picture that another program then
// strips, puts back as it was before the editor's last save, or changes a
// field of: the editor is never read again under the user's edits, and its
// save asks. Cancel keeps the other program's bytes; Reload shows what the
// file holds, and the value typed again is saved with the bytes a fresh
// start's editor writes.
TEST_F(SaveRoadsTable, AnEditorAsksBeforeItsSaveMeetsAnotherProgramsChange) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const Bytes original = JpegWith("Harbour at dawn");
    struct Change {
        const char* file;
        QStringList exiftool;  // none: the copy from before the last save put back
    };
    const Change changes[] = {
        {"strip.jpg", {"-IPTC:all=", "-XMP:all="}},
        {"putback.jpg", {}},
        {"field.jpg",
         {"-IPTC:Caption-Abstract=Changed by another program",
          "-XMP-dc:Description=Changed by another program"}},
    };
    for (const Change& change : changes) iDir.Write(QString("editor/") + change.file, original);
    SingleSave("editor", kAutoInsertNever);
    iCity = QStringLiteral("Roma");
    for (const Change& change : changes) {
        SCOPED_TRACE(change.file);
        const QString path = Folder(QString("editor/") + change.file);
        QVEditor* editor = OpenEditor(path);
        ASSERT_NE(editor, nullptr);
        if (change.exiftool.isEmpty()) {
            iDir.Write(QString("editor/") + change.file, original);
        } else {
            ASSERT_EQ(QProcess::execute("exiftool", QStringList{"-q", "-overwrite_original"} +
                                                        change.exiftool + QStringList{path}),
                      0);
        }
        const Bytes changed = QVTestDir::ReadBytes(path);
        iDir.Write(QString("editor-fresh/") + change.file, changed);
        Settle();
        QVEntry* city = editor->FindEntry(kCityField);
        ASSERT_NE(city, nullptr);
        EXPECT_EQ(city->GetText(), "Lutetia") << "read again under the editor";
        city->SetText(iCity);

        iAlerts.Clear();
        iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        EXPECT_EQ(iAlerts.Texts(),
                  QStringList{"The file was changed by another program after it was opened."});
        EXPECT_TRUE(QVTestDir::ReadBytes(path) == changed);
        EXPECT_TRUE(editor->IsModified());

        iAlerts.SetAnswers({NimbAlert::kAnswerNo});  // Reload
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        EXPECT_TRUE(QVTestDir::ReadBytes(path) == changed);
        const NimbPtr<QVAssetSupplier> file =
            QVAssetSupplier::NewSupplierForFile(editor->GetAsset()->GetFile());
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->GetAnpaInfo(), nullptr);
        city = editor->FindEntry(kCityField);
        EXPECT_EQ(city->GetText(), file->GetAnpaInfo()->GetCity());
        city->SetText(iCity);
        iAlerts.Clear();
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        QVEditorMgr::GetInstance()->DeleteEditor(editor);
        Settle();
    }
    SingleSave("editor-fresh", kAutoInsertNever);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.file);
        const Bytes bytes = QVTestDir::ReadBytes(Folder(QString("editor/") + change.file));
        EXPECT_TRUE(bytes == QVTestDir::ReadBytes(Folder(QString("editor-fresh/") + change.file)))
            << "differs from a fresh start's save";
        EXPECT_EQ(Value(AllTags(Folder(QString("editor/") + change.file)), "IPTC:City"), "Roma");
    }
}

// A picture whose XMP is not closed, or gives a property twice so that the
// toolkit cannot parse it, is refused on every road, and the report says why
// in the save's words, not only in the words of its code.
TEST_F(SaveRoadsTable, EveryRoadNamesTheReasonOfARefusal) {
    struct Road {
        const char* name;
        void (SaveRoadsTable::*run)(const QString&, int32_t);
    };
    const Road roads[] = {
        {"single", &SaveRoadsTable::SingleSave},
        {"multi", &SaveRoadsTable::MultiSave},
        {"batch-insert", &SaveRoadsTable::BatchInsert},
        {"portling", &SaveRoadsTable::PortlingImport},
        {"tessily", &SaveRoadsTable::TessilyReplace},
    };
    struct Refused {
        const char* file;
        std::string packet;
        const char* reason;
    };
    const Refused refused[] = {
        {"unclosed.jpg", QVXmpBombs::NestedPacket(20, false), "is not closed"},
        {"twice.jpg", QVXmpBombs::DuplicatedPropertyPacket("Harbour at noon"),
         "cannot be read (it gives a property twice"},
    };
    for (const Refused& picture : refused) {
        SCOPED_TRACE(picture.file);
        const Bytes bytes =
            QVJpegBuilder()
                .SetImage(64, 48)
                .AddXmp(picture.packet)
                .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Iim("Harbour at noon")).Bytes())
                .Build();
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            const QString folder = QStringLiteral("refused-%1-").arg(picture.file) + road.name;
            const QString path = iDir.Write(folder + "/" + picture.file, bytes);
            (void)iDir.Write(folder + "/plain.jpg", JpegWith("Harbour at dawn"));
            iAlerts.Clear();
            (this->*road.run)(folder, kAutoInsertNever);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(QVTestDir::ReadBytes(path) == bytes);
            EXPECT_EQ(iAlerts.Texts().filter(picture.reason).size(), 1) << iAlerts.Joined();
        }
    }
}

// A caption whose lines the file breaks with CR alone (or LF alone, or CR
// LF) in IPTC, XMP and Exif: "harbour" replaced by "port" in every line
// keeps the file's line breaks in every form, on Tessily's road as in the
// editor's own save, which give the same bytes.
struct LineBreakRow {
    const char* name;
    const char* xmpBreak;  // as the packet writes it
    const char* lineBreak;
};
class LineBreakRoads : public SaveRoadsTable, public ::testing::WithParamInterface<LineBreakRow> {};
INSTANTIATE_TEST_SUITE_P(Breaks, LineBreakRoads,
                         ::testing::Values(LineBreakRow{"cr", "&#xD;", "\r"},
                                           LineBreakRow{"lf", "&#xA;", "\n"},
                                           LineBreakRow{"crlf", "&#xD;&#xA;", "\r\n"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(LineBreakRoads, AChangedCaptionKeepsTheLineBreaksOfEachForm) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const LineBreakRow& row = GetParam();
    {
        const std::string br = row.lineBreak;
        const std::string caption = "harbour one" + br + "harbour two" + br + "three";
        QVTiffBuilder exif(false);
        exif.Ascii(exif.AddDirectory(), 270, caption);
        QVIimBuilder iim;
        iim.Number16(2, 0, 4).Text(2, 120, caption);
        const std::string xmpCaption =
            std::string("harbour one") + row.xmpBreak + "harbour two" + row.xmpBreak + "three";
        const Bytes jpeg =
            QVJpegBuilder()
                .SetImage(64, 48)
                .AddExif(exif.Build())
                .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                .AddXmp(
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                    "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
                    "<rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                    xmpCaption +
                    "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>")
                .Build();
        const QString folder = QString::fromLatin1(row.name);
        const QString single = iDir.Write("single/" + folder + ".jpg", jpeg);
        const QString tessily = iDir.Write(folder + "/" + folder + ".jpg", jpeg);

        QVEditor* editor = OpenEditor(single);
        ASSERT_NE(editor, nullptr);
        // The editor works in CR LF, whatever the file holds.
        editor->FindEntry(kCaptionField)->SetText("port one\r\nport two\r\nthree");
        (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
        QVEditorMgr::GetInstance()->DeleteEditor(editor);
        iAlerts.Clear();
        QVGallery* gallery = SelectAllIn(folder);
        ASSERT_NE(gallery, nullptr);
        gallery->GetAssetHandler()->DeselectAll(true);
        Press(*gallery->GetGalleryWindow(), Qt::Key_F, Qt::ControlModifier);
        SetFind("harbour", "port");
        Activate(*gallery->GetGalleryWindow());
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        Click(kReplaceInFiles);
        CloseAll();
        EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();

        const QString expected =
            QString::fromStdString("port one" + br + "port two" + br + "three");
        const QJsonObject tags = AllTags(tessily);
        for (const char* key :
             {"IPTC:Caption-Abstract", "XMP-dc:Description", "IFD0:ImageDescription"})
            EXPECT_EQ(Value(tags, key).toStdString(), expected.toStdString()) << key;
        EXPECT_TRUE(QVTestDir::ReadBytes(tessily) == QVTestDir::ReadBytes(single))
            << "differs from the editor's own save";
    }
}

// Replace All in Files finds and changes the first by-line, the one a mask
// shows; a further by-line it never showed stays in every form.
TEST_F(SaveRoadsTable, AReplacementInTheFirstBylineKeepsTheOthers) {
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 80, "Ann Harbour").Text(2, 80, "Bob").Text(2, 120, "Boats");
    const QString path =
        iDir.Write("bylines/two.jpg",
                   QVJpegBuilder()
                       .SetImage(64, 48)
                       .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
                       .Build());
    QVGallery* gallery = SelectAllIn("bylines");
    ASSERT_NE(gallery, nullptr);
    gallery->GetAssetHandler()->DeselectAll(true);
    Press(*gallery->GetGalleryWindow(), Qt::Key_F, Qt::ControlModifier);
    SetFind("harbour", "port");
    Activate(*gallery->GetGalleryWindow());
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});
    Click(kReplaceInFiles);
    CloseAll();

    const QJsonObject tags = AllTags(path);
    for (const char* key : {"IPTC:By-line", "XMP-dc:Creator"}) {
        const QStringList bylines = Value(tags, key).split(QLatin1Char('|'));
        ASSERT_EQ(bylines.size(), 2) << key << ": " << Value(tags, key).toStdString();
        EXPECT_TRUE(bylines[0].startsWith("Ann ") && bylines[0].contains("port")) << key;
        EXPECT_EQ(bylines[1], "Bob") << key;
    }
}

#endif
