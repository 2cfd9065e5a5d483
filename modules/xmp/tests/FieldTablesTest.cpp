// The per-field tables against the caption record's field table: every text
// or list field of record 2 goes into XMP through the plug-in's map and comes
// back in its own dataset, and has an editor field id whose accessor reads
// that dataset. A field left out of the XMP map or the editor on purpose is
// named below with its reason; a field missing anywhere else, or a named one
// that is no longer missing, fails.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/QVxmpWrapper.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryValue.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVTestApplication.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

// Fields of record 2 that stay in the IIM alone: IPTC Core has no property
// for them, and a property of the program's own namespace would be read by
// no other program.
const std::map<int, const char*> kNotInXmp = {
    {7, "Edit Status: an agency's workflow state, no IPTC Core property"},
    {22, "Fixture Identifier: a newsroom's regular feature, no IPTC Core property"},
    {23, "dataset 23: no name in IIM, kept as the record reads it"},
    {37, "Expiration Date: no IPTC Core property"},
    {62, "Digital Creation Date: no IPTC Core property (Exif holds the digitising date)"},
    {65, "Originating Program: no IPTC Core property (xmp:CreatorTool names the writer)"},
    {154, "Audio Outcue: no IPTC Core property"},
};

// Fields of record 2 the editor does not show.
const std::map<int, const char*> kNotInEditor = {
    {23, "dataset 23: no name in IIM, so no field to show it under"},
};

// Datasets that hold an IIM date (CCYYMMDD) take a date as their sample
// value, since XMP holds a date as a date.
const std::set<int> kDateDatasets = {37, 55, 62};

// Field ids run from 0 to below this (Exif fields included).
constexpr int32_t kFieldIdEnd = 100;

int32_t EditorFieldOf(int32_t dataset) {
    for (int32_t id = 0; id < kFieldIdEnd; ++id)
        if (QVEntryControl::RecordOfField(id) == 2 && QVEntryControl::DatasetOfField(id) == dataset)
            return id;
    return -1;
}

}  // namespace

TEST_F(XmpPlugin, EveryTextFieldOfRecord2HasAnXmpRowAndAnEditorField) {
    // One sample value per field, each its own, so a row that reaches
    // another field's member shows as well as a missing one; short enough
    // for the smallest IIM maximum (2:15, 3 bytes).
    std::map<int, std::string> samples;
    QVIimBuilder iim;
    int day = 1;
    for (const QVAnpaInfo::FieldRow& row : QVAnpaInfo::ListFields()) {
        if (row.record != 2 || (row.holds != QVAnpaInfo::FieldHolds::kText &&
                                row.holds != QVAnpaInfo::FieldHolds::kList))
            continue;
        std::string sample = "T" + std::to_string(row.dataset);
        if (kDateDatasets.contains(row.dataset)) {
            sample = "202405" + std::string(day < 10 ? "0" : "") + std::to_string(day);
            ++day;
        }
        samples[row.dataset] = sample;
        iim.Text(2, row.dataset, sample);
    }
    ASSERT_GT(samples.size(), 20U) << "the field table lost its text fields";

    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    ASSERT_EQ(record->ReadIIM(iim.Bytes()), kNoErr);

    // Into a new packet (a copy of the values noted nothing as shown, so it
    // writes every mapped field), out of it into a new record, and that
    // record's IIM.
    NimbPtr<QVAnpaInfo> values = record->CopyOfValues();
    QVXmpPtr xmp = iModule->NewXmpMeta();
    ASSERT_TRUE(xmp);
    iModule->WriteAnpaToXmp(xmp.get(), *values, nullptr, nullptr);
    std::unique_ptr<std::vector<uint8_t>> packet = iModule->XmpToStream(xmp.get());
    ASSERT_TRUE(packet);
    auto back = MakeNimb<QVAnpaInfo>();
    (void)back->Init();
    ASSERT_TRUE(iModule->ReadAnpaFromXmpStream(*back, *packet));
    QVAnpaInfo::Bytes written;
    (void)back->WriteIIM(written);
    std::vector<QVIimBuilder::Dataset> datasets;
    ASSERT_TRUE(QVIimBuilder::Split(written, datasets));
    std::map<int, std::vector<std::string>> fromXmp;
    for (const QVIimBuilder::Dataset& dataset : datasets)
        if (dataset.record == 2) fromXmp[dataset.dataset].push_back(dataset.data);

    const NimbWString separator = QStringLiteral("; ");
    for (const auto& [dataset, sample] : samples) {
        SCOPED_TRACE("2:" + std::to_string(dataset));
        const std::vector<std::string> got = fromXmp[dataset];
        const bool reachesXmp = got == std::vector<std::string>{sample};
        if (kNotInXmp.contains(dataset)) {
            EXPECT_TRUE(got.empty()) << "listed as staying in the IIM, yet XMP brings it back";
        } else {
            EXPECT_TRUE(reachesXmp)
                << "no XMP row brings it back; got " << testing::PrintToString(got);
        }

        const int32_t id = EditorFieldOf(dataset);
        if (kNotInEditor.contains(dataset)) {
            EXPECT_EQ(id, -1) << "listed as not shown, yet field id " << id << " shows it";
            continue;
        }
        ASSERT_NE(id, -1) << "no editor field id";
        // The id's accessor reads the member this dataset was read into.
        EXPECT_EQ(QVEntryValue::GetIptcValue(id, record.get(), nullptr, separator).toStdString(),
                  sample)
            << "field id " << id;
    }
    // A listed exception names a text field the table still has.
    for (const auto& listed : {kNotInXmp, kNotInEditor})
        for (const auto& [dataset, reason] : listed)
            EXPECT_TRUE(samples.contains(dataset)) << "2:" << dataset << " " << reason;

    // The other way round: every editor field of record 2 names a row.
    for (int32_t id = 0; id < kFieldIdEnd; ++id) {
        if (QVEntryControl::RecordOfField(id) != 2) continue;
        const int32_t dataset = QVEntryControl::DatasetOfField(id);
        EXPECT_TRUE(dataset >= 0 && QVAnpaInfo::FindIimLimit(2, uint8_t(dataset)) != nullptr)
            << "field id " << id << " names 2:" << dataset << ", which the table lacks";
    }
}
