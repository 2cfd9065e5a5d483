// Caption, by-lines and copyright as Exif IFD0 holds them: a camera's
// placeholder never fills a caption field, and a save puts the changed fields
// into the tags as the save plan's rule says.

#include <gtest/gtest.h>

#include "assets/QVExifCaption.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "tests/support/QVTiffBuilder.h"

namespace {

using Rule = QVSavePlan::ExifCaption;

// An Exif record of an IFD0 with Make and the given description and artist
// (null: no tag).
NimbPtr<QVExifInfo> ExifWith(const char* description, const char* artist) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Camera");
    if (description) tiff.Ascii(ifd0, 270, description);
    if (artist) tiff.Ascii(ifd0, 315, artist);
    auto exif = MakeNimb<QVExifInfo>();
    (void)exif->Init();
    exif->ReadFromExifBlock(tiff.Build());
    return exif;
}

NimbPtr<QVAnpaInfo> EmptyRecord() {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    return record;
}

QString Text(const QVExifInfo& exif, uint16_t tag) {
    NimbWString text;
    return exif.GetEntryTextW(tag, QVExifInfo::kKindInfo, &text) ? text : QStringLiteral("<none>");
}

}  // namespace

TEST(ExifCaption, CameraPlaceholdersAreNoCaption) {
    struct Case {
        const char* text;
        bool placeholder;
    };
    const Case cases[] = {
        {"", true},
        {"                                ", true},
        {"OLYMPUS DIGITAL CAMERA         ", true},
        {"  olympus   digital camera", true},
        {"DIGITAL CAMERA", true},
        {"SONY DSC", true},
        {"DCF 1.0", true},
        {"KONICA MINOLTA DIGITAL CAMERA", true},
        {"SANYO DIGITAL CAMERA", true},
        {"PENTAX DIGITAL CAMERA", true},
        {"Kodak Digital Still Camera", true},
        {"SAMSUNG CAMERA PICTURES", true},
        {"OLYMPUS DIGITAL CAMERA at the harbour", false},
        {"My digital camera", false},
        {"Harbour at dawn", false},
        {"Sony DSC-RX100 review shot", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QVExifCaption::IsCameraPlaceholder(QString::fromLatin1(c.text)), c.placeholder);
    }
    // Padding of NULs and controls, as some cameras fill the whole tag.
    EXPECT_TRUE(QVExifCaption::IsCameraPlaceholder(QString(8, QChar(0))));
    EXPECT_TRUE(
        QVExifCaption::IsCameraPlaceholder(QStringLiteral("SONY DSC") + QString(4, QChar(0))));
}

// A placeholder fills nothing; a real description or artist fills only the
// fields IPTC and XMP left empty.
TEST(ExifCaption, PlaceholdersFillNoField) {
    struct Case {
        const char* name;
        const char* description;
        const char* artist;
        const char* caption;  // the record's own caption before the fill
        const char* captionAfter;
        QStringList bylinesAfter;
    };
    const Case cases[] = {
        {"a placeholder alone", "OLYMPUS DIGITAL CAMERA", "   ", "", "", {}},
        {"a description fills an empty caption",
         "Harbour at dawn",
         "Ann; Bob",
         "",
         "Harbour at dawn",
         {"Ann", "Bob"}},
        {"a caption of its own stays",
         "Harbour at dawn",
         nullptr,
         "Desk caption",
         "Desk caption",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVAnpaInfo> record = EmptyRecord();
        record->SetCaption(QString::fromLatin1(c.caption));
        QVExifCaption::FillMissing(*record, *ExifWith(c.description, c.artist));
        const QVExifCaption::Fields fields = QVExifCaption::FieldsOf(*record);
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.captionAfter));
        EXPECT_EQ(fields[1], c.bylinesAfter);
    }
}

// A changed caption and by-line go into the Exif record by the rule: into
// every tag, only into the tags the record holds, or nowhere; unchanged
// fields and an emptied field's absent tag are left alone.
TEST(ExifCaption, ChangedFieldsGoWhereTheRuleSays) {
    struct Case {
        const char* name;
        Rule rule;
        const char* description;  // 270 before, null: none
        bool changed;
        const char* descriptionAfter;
        const char* artistAfter;
    };
    const Case cases[] = {
        {"present tags: the description is replaced, no artist added", Rule::kPresentTags,
         "OLYMPUS DIGITAL CAMERA", true, "New caption", "<none>"},
        {"present tags: nothing to replace", Rule::kPresentTags, nullptr, false, "<none>",
         "<none>"},
        {"all tags: both are added", Rule::kAllTags, nullptr, true, "New caption", "Cleo"},
        {"none: the record stays", Rule::kNone, "Old caption", false, "Old caption", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVAnpaInfo> record = EmptyRecord();
        record->SetCopyrightNotice(QStringLiteral("(c) kept"));
        const QVExifCaption::Fields shown = QVExifCaption::FieldsOf(*record);
        record->SetCaption(QStringLiteral("New caption"));
        record->SetByline(QStringLiteral("Cleo"));
        NimbPtr<QVExifInfo> exif = ExifWith(c.description, nullptr);
        EXPECT_EQ(QVExifCaption::PutChanged(*record, shown, c.rule, *exif), c.changed);
        EXPECT_EQ(exif->HasPendingChanges(), c.changed);
        EXPECT_EQ(Text(*exif, 270), QString::fromLatin1(c.descriptionAfter));
        EXPECT_EQ(Text(*exif, 315), QString::fromLatin1(c.artistAfter));
        // The copyright did not change: no tag for it.
        EXPECT_EQ(Text(*exif, 33432), QStringLiteral("<none>"));
    }
}
