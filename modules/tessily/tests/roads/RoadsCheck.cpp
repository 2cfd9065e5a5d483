// The driver of scripts/roads-check.sh: one save road of the whole program
// run over folders of pictures that the script prepared, with the change
// Caption "Roads check caption", City "Lutetia". It only drives the road and
// notes what the program said and what each picture should now hold; the
// script reads the files with independent tools and judges them.
//
// Read from the environment:
//   QV_ROADS_ROOT    the folder that holds the groups (one folder each)
//   QV_ROADS_GROUPS  the groups to run, in order, separated by spaces
//   QV_ROADS_ROAD    single | multi-always | batch-insert | portling | tessily
//   QV_ROADS_REPEAT  1 on the second run of a road over the same pictures
//   QV_ROADS_OUT     a file that gets one JSON line as each group starts and
//                    one when it ends, so a crash names its group

#if defined(QV_PORTLING_PLUGIN_PATH) && defined(QV_EXIF_PLUGIN_PATH)

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "editor/QVEntryControl.h"
#include "formats/QVAnpaInfo.h"
#include "modules/tessily/tests/SaveRoads.h"
#include "tests/support/QVTestApplication.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

using namespace tessily_test;

constexpr int32_t kIimApplication = 2;
constexpr int32_t kIimCaption = 120;
constexpr int32_t kIimCity = 90;
const char* const kFieldSeparator = "<-->\t";
const char* const kRecordSeparator = "<--->\r\n";

QString Env(const char* name) { return qEnvironmentVariable(name); }

QString ValueOf(QVAsset* asset, int32_t dataset) {
    const QVAnpaInfo* record = asset ? asset->GetAnpaInfo() : nullptr;
    NimbWString value;
    if (record) (void)record->GetValue(value, kIimApplication, dataset, nullptr);
    return value;
}

class RoadsCheck : public SaveRoads {
protected:
    void SetUp() override {
        SaveRoads::SetUp();
        iRoot = Env("QV_ROADS_ROOT");
        iCaption = QStringLiteral("Roads check caption");
        iRepeat = Env("QV_ROADS_REPEAT") == "1";
    }

    void Note(const QJsonObject& line) {
        QFile out(Env("QV_ROADS_OUT"));
        if (!out.open(QIODevice::Append)) return;
        out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
        out.flush();
    }

    // The export's columns: the file name, then every field in the order of
    // the field definitions (Portling's default structure).
    int32_t ColumnOf(int32_t dataset) {
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        if (!editors->AreDefinitionsLoaded()) editors->LoadFieldDefinitions();
        int32_t column = 1;
        for (int32_t i = 0; i < editors->GetDefinitionCount(false); ++i) {
            const QVEntryControl* definition = editors->GetDefinitionAt(i, false);
            if (!definition) continue;
            int32_t record = 0, set = 0;
            definition->GetRecordAndDataset(record, set);
            if (record == kIimApplication && set == dataset) return column;
            ++column;
        }
        return -1;
    }
    void ChangeExportedValues(QByteArray& bytes) override {
        const int32_t caption = ColumnOf(kIimCaption), city = ColumnOf(kIimCity);
        QByteArray rest = bytes, changed;
        while (!rest.isEmpty()) {
            qsizetype end = rest.indexOf(kRecordSeparator);
            QByteArray record = end < 0 ? rest : rest.left(end);
            rest = end < 0 ? QByteArray() : rest.mid(end + qsizetype(strlen(kRecordSeparator)));
            QList<QByteArray> fields;
            for (qsizetype at = 0;;) {
                const qsizetype next = record.indexOf(kFieldSeparator, at);
                fields << record.mid(at, next < 0 ? -1 : next - at);
                if (next < 0) break;
                at = next + qsizetype(strlen(kFieldSeparator));
            }
            if (caption > 0 && caption < fields.size()) fields[caption] = iCaption.toUtf8();
            if (city > 0 && city < fields.size()) fields[city] = iCity.toUtf8();
            changed += fields.join(kFieldSeparator);
            if (end >= 0) changed += kRecordSeparator;
        }
        bytes = changed;
    }

    // Replace All in Files, one picture at a time: its caption's first line
    // becomes the new caption (on the repeat run, the new caption itself).
    void TessilyEach(const QString& group, QJsonObject& files) {
        QVGallery* gallery = SelectAllIn(group);
        ASSERT_NE(gallery, nullptr);
        QVAssetHandler* handler = gallery->GetAssetHandler();
        std::vector<QVAsset*> assets;
        for (int32_t i = 0; i < handler->GetCount(); ++i) assets.push_back(handler->GetItem(i));
        for (QVAsset* asset : assets) {
            if (!asset || asset->IsFolder()) continue;
            const QString caption = ValueOf(asset, kIimCaption);
            const QString firstLine = caption.split(QRegularExpression("[\r\n]")).value(0);
            const QString find = iRepeat ? iCaption : firstLine;
            QJsonObject file = files.value(asset->GetName()).toObject();
            file["find"] = find;
            if (find.isEmpty() || (iRepeat && !caption.contains(find))) {
                file["expect_caption"] = QJsonValue();
                files[asset->GetName()] = file;
                continue;
            }
            QString expected = caption;
            file["expect_caption"] = expected.replace(find, iCaption);
            files[asset->GetName()] = file;
            handler->Select(asset, true, true);
            handler->MarkSelection();
            Press(*gallery->GetGalleryWindow(), Qt::Key_F, Qt::ControlModifier);
            SetFind(find, iCaption, false, true);
            Activate(*gallery->GetGalleryWindow());
            handler->Select(asset, true, true);
            handler->MarkSelection();
            iAlerts.SetAnswers({NimbAlert::kAnswerYes});
            Click(kReplaceInFiles);
        }
        CloseAll();
    }

    void RunGroup(const QString& road, const QString& group) {
        Note({{"event", "start"}, {"road", road}, {"group", group}});
        QJsonObject files;
        {
            // What the program reads before the road runs.
            QVGallery* gallery = OpenGallery(Folder(group));
            if (gallery)
                for (int32_t i = 0; i < gallery->GetAssetHandler()->GetCount(); ++i) {
                    QVAsset* asset = gallery->GetAssetHandler()->GetItem(i);
                    if (!asset || asset->IsFolder()) continue;
                    QJsonObject file;
                    file["caption_before"] = ValueOf(asset, kIimCaption);
                    file["city_before"] = ValueOf(asset, kIimCity);
                    file["expect_caption"] = road == "multi-always"
                                                 ? QJsonValue(ValueOf(asset, kIimCaption))
                                                 : QJsonValue(iCaption);
                    file["expect_city"] = road == "tessily" ? QJsonValue() : QJsonValue(iCity);
                    files[asset->GetName()] = file;
                }
            CloseAll();
        }
        iAlerts.Clear();
        if (road == "single") SingleSave(group, kAutoInsertNever);
        if (road == "multi-always") MultiSave(group, kAutoInsertAlways);
        if (road == "batch-insert") BatchInsert(group, kAutoInsertAlways);
        if (road == "portling") PortlingImport(group, kAutoInsertAlways);
        if (road == "tessily") TessilyEach(group, files);
        QJsonArray alerts;
        for (const NimbWString& text : iAlerts.Texts()) alerts << text;
        Note({{"event", "end"},
              {"road", road},
              {"group", group},
              {"files", files},
              {"alerts", alerts},
              {"remembered", LastDescriptionCaption()}});
    }

    bool iRepeat = false;
};

TEST_F(RoadsCheck, RunTheRoad) {
    const QString road = Env("QV_ROADS_ROAD");
    ASSERT_FALSE(iRoot.isEmpty() || road.isEmpty() || Env("QV_ROADS_OUT").isEmpty())
        << "QV_ROADS_ROOT, QV_ROADS_ROAD and QV_ROADS_OUT are needed";
    iAlerts.SetDefaultAnswer(NimbAlert::kAnswerOK);
    for (const QString& group : Env("QV_ROADS_GROUPS").split(' ', Qt::SkipEmptyParts)) {
        RunGroup(road, group);
        CloseAll();
    }
}

}  // namespace

#endif
