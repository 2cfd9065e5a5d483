// The XMP plug-in, loaded from a Modules folder by the program's own loader
// and reached only as the host reaches it (QVxmpWrapper::GetInstance). Files
// are made by the byte builders and by exiftool; exiftool and exiv2 read back
// what the plug-in wrote.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <map>

#include "assets/QVAsset.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSaveOutcome.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVXmpStandardNamespaces.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbObjectResources.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

// The namespace the plug-in writes is the one the namespace bound knows from
// the start (the plug-in may not include the bound, so it keeps its own copy).
constexpr const char* kQuorvelNs = QVXmpStandardNamespaces::kProgramNamespace.data();

// The record read from a packet whose one property is the creation date
// `xmpDate`; null when the packet does not read.
NimbPtr<QVAnpaInfo> RecordOfDateCreated(QVxmpWrapper& module, const char* xmpDate) {
    const QByteArray packet =
        QByteArray(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                   R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                   R"(<rdf:Description rdf:about="" )"
                   R"(xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/">)"
                   "<photoshop:DateCreated>") +
        xmpDate + "</photoshop:DateCreated></rdf:Description></rdf:RDF></x:xmpmeta>";
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    if (!module.ReadAnpaFromXmpStream(
            *record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(packet.data()),
                                              size_t(packet.size()))))
        return nullptr;
    return record;
}

}  // namespace

TEST_F(XmpPlugin, LoadsAsTheXmpModule) {
    EXPECT_STREQ(iModule->GetClassName(), "QVXmpModule");
    EXPECT_EQ(iApp->GetXmpModule(), iModule);
}

// Values go into XMP without C0 controls; dates become ISO 8601 with the time
// and offset the IIM holds; the module's own fields go into its namespace.
TEST_F(XmpPlugin, WritesCleanValuesAndDates) {
    struct Case {
        const char* name;
        const char* date;  // 2:55
        const char* time;  // 2:60, may be empty
        const char* xmpDate;
    };
    const Case cases[] = {
        {"date alone", "20240517", "", "2024-05-17"},
        {"date, time and offset", "20240517", "143000+0200", "2024-05-17T14:30:00+02:00"},
        {"time in UTC", "20240517", "143000+0000", "2024-05-17T14:30:00Z"},
        {"unknown day", "20240500", "", "2024-05"},
        {"no date", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values set as the user sets them: every one is new to the packet.
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        record->SetCaption(QStringLiteral("Line\x01one\tTab\nTwo\x1F"));
        record->SetDateCreated(QString::fromLatin1(c.date));
        if (*c.time) record->SetKeptTexts(60, {QString::fromLatin1(c.time)});
        record->SetLabel(QStringLiteral("Desk\x07"));
        QVXmpPtr xmp = iModule->NewXmpMeta();
        ASSERT_TRUE(xmp);
        iModule->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);

        XmpStringPtr value = xmp_string_new();
        XmpStringPtr lang = xmp_string_new();
        ASSERT_TRUE(xmp_get_localized_text(xmp.get(), NS_DC, "description", "", "x-default", lang,
                                           value, nullptr));
        EXPECT_EQ(QString::fromUtf8(xmp_string_cstr(value)).remove('\r'),
                  QStringLiteral("Lineone\tTab\nTwo"));
        EXPECT_TRUE(xmp_get_property(xmp.get(), kQuorvelNs, "Label", value, nullptr));
        EXPECT_STREQ(xmp_string_cstr(value), "Desk");
        const bool hasDate =
            xmp_get_property(xmp.get(), NS_PHOTOSHOP, "DateCreated", value, nullptr);
        EXPECT_EQ(hasDate, *c.xmpDate != 0);
        if (hasDate) {
            EXPECT_STREQ(xmp_string_cstr(value), c.xmpDate);
        }
        xmp_string_free(value);
        xmp_string_free(lang);

        // The packet parses back into the same caption and date.
        std::unique_ptr<std::vector<uint8_t>> packet = iModule->XmpToStream(xmp.get());
        ASSERT_TRUE(packet);
        auto back = MakeNimb<QVAnpaInfo>();
        (void)back->Init();
        EXPECT_TRUE(iModule->ReadAnpaFromXmpStream(*back, *packet));
        EXPECT_EQ(back->GetLabel(), QStringLiteral("Desk"));
        EXPECT_EQ(back->GetDateCreated().left(6), QString::fromLatin1(c.date).left(6));
    }
}

// The toolkit writes a delete character as a space, and reads one in UTF-8
// as a space too, but keeps it in a UTF-16 packet: such a packet reads as it
// would be written back, so its caption survives a round trip.
TEST_F(XmpPlugin, DeleteCharacterReadsAsTheSpaceTheToolkitWrites) {
    const QByteArray utf8 =
        QByteArray(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                   R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                   R"(<rdf:Description rdf:about="" )"
                   R"(xmlns:dc="http://purl.org/dc/elements/1.1/">)"
                   "<dc:subject><rdf:Bag><rdf:li>\x7Fone</rdf:li></rdf:Bag></dc:subject>"
                   "</rdf:Description></rdf:RDF></x:xmpmeta>");
    // UTF-16 in little-endian order after its byte order mark
    QByteArray packet("\xFF\xFE", 2);
    for (const QChar c : QString::fromLatin1(utf8))
        packet.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    ASSERT_TRUE(iModule->ReadAnpaFromXmpStream(
        *record, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(packet.data()),
                                          size_t(packet.size()))));
    EXPECT_EQ(record->GetKeywords(), QStringList{QStringLiteral(" one")});
    QVXmpPtr xmp = iModule->NewXmpMeta();
    ASSERT_TRUE(xmp);
    iModule->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);
    std::unique_ptr<std::vector<uint8_t>> written = iModule->XmpToStream(xmp.get());
    ASSERT_TRUE(written);
    auto back = MakeNimb<QVAnpaInfo>();
    (void)back->Init();
    ASSERT_TRUE(iModule->ReadAnpaFromXmpStream(*back, *written));
    EXPECT_EQ(back->GetKeywords(), record->GetKeywords());
}

// A date that XMP holds without month or day reads as the IIM date it can go
// back as: no day without its month, no time without a whole date, and the
// record written into a new packet reads back the same.
TEST_F(XmpPlugin, IncompleteDatesReadAsTheyCanBeWrittenBack) {
    struct Case {
        const char* name;
        const char* xmpDate;
        const char* date;  // 2:55
        const char* time;  // 2:60
    };
    const Case cases[] = {
        {"day of an unknown month", "2023-00-17T14:30:00+02:00", "20230000", ""},
        {"time of an unknown day", "2024-05-00T10:00:00Z", "20240500", ""},
        {"whole date and time", "2024-05-17T10:00:00Z", "20240517", "100000+0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVAnpaInfo> record = RecordOfDateCreated(*iModule, c.xmpDate);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetDateCreated(), QString::fromLatin1(c.date));
        EXPECT_EQ(record->GetKeptTexts(60).value(0), QString::fromLatin1(c.time));

        QVXmpPtr xmp = iModule->NewXmpMeta();
        ASSERT_TRUE(xmp);
        iModule->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);
        std::unique_ptr<std::vector<uint8_t>> written = iModule->XmpToStream(xmp.get());
        ASSERT_TRUE(written);
        auto back = MakeNimb<QVAnpaInfo>();
        (void)back->Init();
        ASSERT_TRUE(iModule->ReadAnpaFromXmpStream(*back, *written));
        EXPECT_EQ(back->GetDateCreated(), record->GetDateCreated());
        EXPECT_EQ(back->GetKeptTexts(60), record->GetKeptTexts(60));
    }
}

// Dates and times convert part by part, each part taken only in its whole
// form: fractions of a second and offsets in every form the IIM and XMP
// give them, text around a date, and what is no date or no time at all
// (another script's digits, a separator without digits, a part too long).
TEST_F(XmpPlugin, DatesAndTimesConvertPartByPart) {
    struct ToXmp {
        const char* name;
        const char* date;  // 2:55
        const char* time;  // 2:60
        const char* xmpDate;
    };
    const ToXmp toXmp[] = {
        {"fractions after a comma", "20240517", "143000,25+0200", "2024-05-17T14:30:00.25+02:00"},
        {"fractions without offset", "20240517", "143000.125", "2024-05-17T14:30:00.125"},
        {"negative zero offset", "20240517", "143000-0000", "2024-05-17T14:30:00Z"},
        {"time without offset", "20240517", "143000", "2024-05-17T14:30:00"},
        {"spaces around both", " 20240517 ", " 143000+0100 ", "2024-05-17T14:30:00+01:00"},
        {"time without seconds", "20240517", "1430", "2024-05-17"},
        {"separator without fractions", "20240517", "143000.+0200", "2024-05-17"},
        {"offset too long", "20240517", "143000+02000", "2024-05-17"},
        {"unknown month", "20240017", "143000", "2024"},
        {"another script's digits", "\u0662\u0660\u0662\u0664\u0660\u0665\u0661\u0667", "", ""},
    };
    for (const ToXmp& c : toXmp) {
        SCOPED_TRACE(c.name);
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        record->SetDateCreated(QString::fromUtf8(c.date));
        if (*c.time) record->SetKeptTexts(60, {QString::fromLatin1(c.time)});
        QVXmpPtr xmp = iModule->NewXmpMeta();
        ASSERT_TRUE(xmp);
        iModule->WriteAnpaToXmp(xmp.get(), *record, nullptr, nullptr);
        XmpStringPtr value = xmp_string_new();
        const bool hasDate =
            xmp_get_property(xmp.get(), NS_PHOTOSHOP, "DateCreated", value, nullptr);
        EXPECT_EQ(hasDate ? xmp_string_cstr(value) : "", std::string(c.xmpDate));
        xmp_string_free(value);
    }

    struct ToIim {
        const char* name;
        const char* xmpDate;
        const char* date;  // 2:55
        const char* time;  // 2:60
    };
    const ToIim toIim[] = {
        {"fractions dropped, offset kept", "2024-05-17T14:30:00,5-05:30", "20240517",
         "143000-0530"},
        {"minutes without seconds", "2024-05-17T14:30", "20240517", "143000"},
        {"UTC", "2024-05-17T14:30:00Z", "20240517", "143000+0000"},
        {"separator without fractions", "2024-05-17T14:30:00.Z", "20240517", ""},
        {"text after the offset", "2024-05-17T14:30:00Zx", "20240517", ""},
        {"seconds of one digit", "2024-05-17T14:30:0", "20240517", ""},
        {"text after the day", "2024-05-17xyz", "20240517", ""},
        {"year and month", "2024-05", "20240500", ""},
        {"month of one digit", "2024-5-17", "20240000", ""},
        {"another script's digits", "\u0662\u0660\u0662\u0664-05-17", "", ""},
    };
    for (const ToIim& c : toIim) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVAnpaInfo> record = RecordOfDateCreated(*iModule, c.xmpDate);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetDateCreated(), QString::fromLatin1(c.date));
        EXPECT_EQ(record->GetKeptTexts(60).value(0), QString::fromLatin1(c.time));
    }
}

// Every mapped field the module writes reads back identically through
// exiftool's IPTC and XMP tags, and through exiv2.
TEST_F(XmpPlugin, EveryMappedFieldReadsBackThroughOtherReaders) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const QString path = Jpeg("fields.jpg");
    const QSet<QString> warningsBefore = Warnings(path);
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    // The datasets the record keeps as bytes, in the forms other programs write.
    record->SetKeptTexts(4, {QStringLiteral("001:Current")});
    record->SetKeptTexts(12, {QStringLiteral("IPTC:04000000")});
    record->SetKeptTexts(135, {QStringLiteral("de")});
    record->SetKeptTexts(100, {QStringLiteral("DEU")});
    record->SetDateCreated(QStringLiteral("20240517"));
    record->SetKeptTexts(60, {QStringLiteral("143000+0200")});
    record->SetObjectName(QStringLiteral("Object"));
    record->SetHeadline(QStringLiteral("Headline"));
    record->SetCaption(QString::fromUtf8("Caption \xC3\xA4\xE2\x82\xAC"));
    record->GetKeywords() = QStringList{"zeta", "alpha", "mu"};
    record->SetByline(QStringLiteral("Ana"));
    record->GetRepeatedValues(80)->append(QStringLiteral("Ben"));
    record->SetBylineTitle(QStringLiteral("Staff"));
    record->SetWriter(QStringLiteral("Desk"));
    record->SetCredit(QStringLiteral("Credit"));
    record->SetSource(QStringLiteral("Source"));
    record->SetCopyrightNotice(QStringLiteral("(c) Ana"));
    record->SetCopyrightUrl(QStringLiteral("http://example.com/rights"));
    record->SetSpecialInstructions(QStringLiteral("Embargo"));
    record->SetTransmissionReference(QStringLiteral("TR-1"));
    record->SetCategory(QStringLiteral("SPO"));
    record->GetSupplementalCategories() = QStringList{"Football", "Cup"};
    record->SetUrgency(2);  // held one lower than the IIM digit
    record->SetCity(QStringLiteral("Bonn"));
    record->SetSublocation(QStringLiteral("Rheinaue"));
    record->SetProvinceState(QStringLiteral("NRW"));
    record->SetCountry(QStringLiteral("Germany"));
    iAlerts.Clear();
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();

    struct Row {
        const char* iptc;  // exiftool's IPTC (or Photoshop) tag, null for none
        const char* xmp;
        const char* exiv2;  // exiv2's XMP key
        QString value;
    };
    const Row rows[] = {
        {"IPTC:ObjectName", "XMP-dc:Title", "Xmp.dc.title", "Object"},
        {"IPTC:Headline", "XMP-photoshop:Headline", "Xmp.photoshop.Headline", "Headline"},
        {"IPTC:Caption-Abstract", "XMP-dc:Description", "Xmp.dc.description",
         QString::fromUtf8("Caption \xC3\xA4\xE2\x82\xAC")},
        {"IPTC:Keywords", "XMP-dc:Subject", "Xmp.dc.subject", "zeta|alpha|mu"},
        {"IPTC:By-line", "XMP-dc:Creator", "Xmp.dc.creator", "Ana|Ben"},
        {"IPTC:By-lineTitle", "XMP-photoshop:AuthorsPosition", "Xmp.photoshop.AuthorsPosition",
         "Staff"},
        {"IPTC:Writer-Editor", "XMP-photoshop:CaptionWriter", "Xmp.photoshop.CaptionWriter",
         "Desk"},
        {"IPTC:Credit", "XMP-photoshop:Credit", "Xmp.photoshop.Credit", "Credit"},
        {"IPTC:Source", "XMP-photoshop:Source", "Xmp.photoshop.Source", "Source"},
        {"IPTC:CopyrightNotice", "XMP-dc:Rights", "Xmp.dc.rights", "(c) Ana"},
        {"Photoshop:URL", "XMP-xmpRights:WebStatement", "Xmp.xmpRights.WebStatement",
         "http://example.com/rights"},
        {"IPTC:SpecialInstructions", "XMP-photoshop:Instructions", "Xmp.photoshop.Instructions",
         "Embargo"},
        {"IPTC:OriginalTransmissionReference", "XMP-photoshop:TransmissionReference",
         "Xmp.photoshop.TransmissionReference", "TR-1"},
        {"IPTC:Category", "XMP-photoshop:Category", "Xmp.photoshop.Category", "SPO"},
        {"IPTC:SupplementalCategories", "XMP-photoshop:SupplementalCategories",
         "Xmp.photoshop.SupplementalCategories", "Football|Cup"},
        {"IPTC:Urgency", "XMP-photoshop:Urgency", "Xmp.photoshop.Urgency", "3"},
        {"IPTC:City", "XMP-photoshop:City", "Xmp.photoshop.City", "Bonn"},
        {"IPTC:Sub-location", "XMP-iptcCore:Location", "Xmp.iptc.Location", "Rheinaue"},
        {"IPTC:Province-State", "XMP-photoshop:State", "Xmp.photoshop.State", "NRW"},
        {"IPTC:Country-PrimaryLocationName", "XMP-photoshop:Country", "Xmp.photoshop.Country",
         "Germany"},
        {"IPTC:ObjectAttributeReference", "XMP-iptcCore:IntellectualGenre",
         "Xmp.iptc.IntellectualGenre", "001:Current"},
        {"IPTC:SubjectReference", "XMP-iptcCore:SubjectCode", "Xmp.iptc.SubjectCode",
         "IPTC:04000000"},
        {"IPTC:LanguageIdentifier", "XMP-dc:Language", "Xmp.dc.language", "de"},
        {"IPTC:Country-PrimaryLocationCode", "XMP-iptcCore:CountryCode", "Xmp.iptc.CountryCode",
         "DEU"},
        {nullptr, "XMP-photoshop:DateCreated", "Xmp.photoshop.DateCreated",
         "2024:05:17 14:30:00+02:00"},
    };
    const QJsonObject tags = Tags(path);
    QByteArray exiv2;
    const bool haveExiv2 =
        QVTestDir::HasTool("exiv2") && RunTool("exiv2", {"-q", "-PXkv", path}, &exiv2);
    std::map<QString, QStringList> exiv2Values;
    for (const QByteArray& line : exiv2.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype space = text.indexOf(u' ');
        if (space > 0) exiv2Values[text.left(space)].append(text.mid(space).trimmed());
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xmp);
        if (row.iptc) {
            EXPECT_EQ(Value(tags, row.iptc), row.value);
        }
        EXPECT_EQ(Value(tags, row.xmp), row.value);
        if (!haveExiv2) continue;
        // exiv2 shows an array as its items joined with ", " and an alt text
        // with its language.
        QString shown = exiv2Values[row.exiv2].join(u'|');
        shown.remove(QStringLiteral("lang=\"x-default\" "));
        QString expected = row.value;
        if (QString(row.exiv2) == QLatin1String("Xmp.photoshop.DateCreated"))
            expected = QStringLiteral("2024-05-17T14:30:00+02:00");
        EXPECT_EQ(shown.replace(QStringLiteral(", "), QStringLiteral("|")), expected);
    }
    EXPECT_EQ(Value(tags, "IPTC:DateCreated"), QStringLiteral("2024:05:17"));
    EXPECT_EQ(Value(tags, "IPTC:TimeCreated"), QStringLiteral("14:30:00+02:00"));
    EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
}

// Reading follows the IPTC digest: XMP wins while the digest is current or
// absent, IPTC wins when it is stale; a field only one form has is read from it.
TEST_F(XmpPlugin, ReadingFollowsTheIptcDigest) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* name;
        bool iptc;
        bool xmp;
        const char* digest;  // exiftool's value for IPTCDigest; null for none
        const char* caption;
    };
    const Case cases[] = {
        {"XMP only", false, true, nullptr, "from XMP"},
        {"IPTC only", true, false, nullptr, "from IPTC"},
        {"both without digest", true, true, nullptr, "from XMP"},
        {"both, digest current", true, true, "new", "from XMP"},
        {"both, digest stale", true, true, "0123456789abcdef0123456789abcdef", "from IPTC"},
    };
    // A TIFF keeps its IPTC in tag 33723 and the digest in the resource block (34377).
    for (const bool tiff : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
            const QString name = QString::fromLatin1(c.name).replace(u' ', u'_');
            const QString path = tiff ? Tiff(name + ".tif") : Jpeg(name + ".jpg");
            QStringList arguments{"-q", "-overwrite_original"};
            if (c.iptc)
                arguments << "-IPTC:Caption-Abstract=from IPTC"
                          << "-IPTC:Headline=IPTC head";
            if (c.xmp)
                arguments << "-XMP-dc:Description=from XMP"
                          << "-XMP-photoshop:City=XMP city";
            ASSERT_TRUE(ExifTool(arguments << path));
            // The digest is set last, so "new" is the MD5 of the IPTC as written.
            ASSERT_TRUE(ExifTool({"-q", "-overwrite_original",
                                  c.digest ? QString("-Photoshop:IPTCDigest=") + c.digest
                                           : QString("-Photoshop:IPTCDigest="),
                                  path}));
            iAlerts.Clear();
            NimbPtr<QVHFSSupplier> supplier = Supplier(path);
            ASSERT_TRUE(supplier);
            QVAnpaInfo* record = supplier->GetAnpaInfo();
            EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.caption));
            // The state the host hands the module: the toolkit's own reading of
            // a TIFF can hide a wrong one.
            const int32_t state = !c.digest ? QVxmpWrapper::kIptcDigestAbsent
                                  : QString(c.digest) == QLatin1String("new")
                                      ? QVxmpWrapper::kIptcDigestCurrent
                                      : QVxmpWrapper::kIptcDigestStale;
            EXPECT_EQ(supplier->GetIptcDigestState(), state);
            EXPECT_EQ(record->GetHeadline(), c.iptc ? QStringLiteral("IPTC head") : QString());
            EXPECT_EQ(record->GetCity(), c.xmp ? QStringLiteral("XMP city") : QString());
            // With the module present the "module is required" notes never show.
            EXPECT_TRUE(iAlerts.Alerts().empty()) << iAlerts.Joined();
        }
}

// A save keeps every XMP property the module does not map, in the file and in
// a sidecar, and adds no warning of exiftool's validation.
TEST_F(XmpPlugin, SaveKeepsUnmappedPropertiesAndAddsNoWarning) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const QString jpeg = Jpeg("keep.jpg");
    const QString png = iDir.File("side.png");
    {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(png, "PNG"));
    }
    const QString sidecar = iDir.File("side.xmp");
    const QStringList unmapped{
        "-q", "-overwrite_original", "-XMP-xmp:Label=Keep me", "-XMP-xmp:Rating=4",
        // Three languages: the toolkit's parser folds a
        // lone second language into x-default.
        "-XMP-dc:Description=Old caption", "-XMP-dc:Description-de=Alte Beschreibung",
        "-XMP-dc:Description-fr=Vieille légende", "-XMP-iptcExt:PersonInImage=Cleo",
        "-XMP-xmpMM:DocumentID=xmp.did:1234", "-XMP-iptcCore:Scene=011900"};
    ASSERT_TRUE(ExifTool(unmapped + QStringList{jpeg}));
    ASSERT_TRUE(ExifTool(unmapped + QStringList{"-o", sidecar, png}));
    ASSERT_TRUE(QFile::exists(sidecar));
    // The packet inside a PNG, a TIFF and a TIFF that calls itself DNG.
    const QString innerPng = iDir.File("inner.png");
    ASSERT_TRUE(QFile::copy(png, innerPng));
    const QString tiff = Tiff("keep.tif");
    const QString dng = Tiff("keep-dng.tif");
    ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-IFD0:DNGVersion=1.4.0.0", dng}));
    for (const QString& file : {innerPng, tiff, dng})
        ASSERT_TRUE(ExifTool(unmapped + QStringList{file}));

    // What a save may change: the caption and the toolkit's own mark.
    const QStringList changed{"XMP-dc:Description", "XMP-x:XMPToolkit"};
    for (const auto& [image, xmpFile] :
         {std::pair{jpeg, jpeg}, std::pair{png, sidecar}, std::pair{innerPng, innerPng},
          std::pair{tiff, tiff}, std::pair{dng, dng}}) {
        SCOPED_TRACE(xmpFile.toStdString());
        const auto before = XmpTags(xmpFile, changed);
        ASSERT_FALSE(before.empty());
        const QSet<QString> warningsBefore = Warnings(image);
        NimbPtr<QVHFSSupplier> supplier = Supplier(image);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        EXPECT_EQ(record->GetCaption(), QStringLiteral("Old caption"));
        record->SetCaption(QStringLiteral("New caption"));
        iAlerts.Clear();
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();
        const auto kept = XmpTags(xmpFile, changed);
        for (const auto& [tag, value] : before) {
            SCOPED_TRACE(tag.toStdString());
            ASSERT_TRUE(kept.count(tag));
            EXPECT_EQ(kept.at(tag), value);
        }
        const QJsonObject after = Tags(xmpFile);
        EXPECT_EQ(Value(after, "XMP-dc:Description"), QStringLiteral("New caption"));
        EXPECT_EQ(Value(after, "XMP-dc:Description-de"), QStringLiteral("Alte Beschreibung"));
        const QSet<QString> added = Warnings(image).subtract(warningsBefore);
        EXPECT_TRUE(added.isEmpty()) << QStringList(added.values()).join(" / ").toStdString();
    }
}

// A save writes the value the editor showed into both forms, so a field whose
// IPTC and XMP differed agrees afterwards, and the digest is current again.
TEST_F(XmpPlugin, SaveBringsDifferingFormsInStep) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* name;
        const char* digest;
        const char* shown;
    };
    const Case cases[] = {
        {"digest current: XMP was shown", "new", "from XMP"},
        {"digest stale: IPTC was shown", "0123456789abcdef0123456789abcdef", "from IPTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(QString::fromLatin1(c.digest) + ".jpg");
        ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-IPTC:Caption-Abstract=from IPTC",
                              "-XMP-dc:Description=from XMP", path}));
        ASSERT_TRUE(ExifTool(
            {"-q", "-overwrite_original", QString("-Photoshop:IPTCDigest=") + c.digest, path}));
        const QSet<QString> warningsBefore = Warnings(path);
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.shown));
        record->SetHeadline(QStringLiteral("Only the headline changed"));
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();
        const QJsonObject tags =
            Tags(path, {"-Photoshop:all", "-IPTC:all", "-XMP:all", "-CurrentIPTCDigest"});
        EXPECT_EQ(Value(tags, "IPTC:Caption-Abstract"), QString::fromLatin1(c.shown));
        EXPECT_EQ(Value(tags, "XMP-dc:Description"), QString::fromLatin1(c.shown));
        EXPECT_EQ(Value(tags, "IPTC:Headline"), Value(tags, "XMP-photoshop:Headline"));
        EXPECT_EQ(Value(tags, "Photoshop:IPTCDigest"), Value(tags, "File:CurrentIPTCDigest"));
        EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
    }
}

// Exif ImageDescription, Artist and Copyright count only where neither IPTC
// nor XMP holds the field: Exif never hides a desk's caption. (A camera's
// placeholder fills nothing at all: CameraPlaceholdersNeverFillACaption.)
TEST_F(XmpPlugin, ExifFillsOnlyFieldsIptcAndXmpLack) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const ExifModuleOn exifModule;
    struct Case {
        const char* name;
        QStringList tags;  // exiftool's assignments
        const char* caption;
        QStringList bylines;
        const char* copyright;
        bool sidecar = false;  // a sidecar holding only a headline
    };
    const QStringList camera = {"-EXIF:ImageDescription=Written by another program",
                                "-EXIF:Artist=Ann; Bob", "-EXIF:Copyright=(c) Exif"};
    const Case cases[] = {
        {"Exif only", camera, "Written by another program", {"Ann", "Bob"}, "(c) Exif"},
        {"IPTC caption",
         camera + QStringList{"-IPTC:Caption-Abstract=Desk caption"},
         "Desk caption",
         {"Ann", "Bob"},
         "(c) Exif"},
        {"XMP without the fields",
         camera + QStringList{"-XMP-photoshop:Headline=Headline"},
         "Written by another program",
         {"Ann", "Bob"},
         "(c) Exif"},
        {"IPTC caption and XMP without it",
         camera +
             QStringList{"-IPTC:Caption-Abstract=Desk caption", "-XMP-photoshop:Headline=Headline"},
         "Desk caption",
         {"Ann", "Bob"},
         "(c) Exif"},
        {"sidecar without the fields",
         camera,
         "Written by another program",
         {"Ann", "Bob"},
         "(c) Exif",
         true},
        {"XMP fields",
         camera + QStringList{"-XMP-dc:Description=XMP caption", "-XMP-dc:Creator=Cy",
                              "-XMP-dc:Rights=(c) XMP"},
         "XMP caption",
         {"Cy"},
         "(c) XMP"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(QStringLiteral("fill%1.jpg").arg(index++));
        ASSERT_TRUE(
            ExifTool(QStringList{"-q", "-overwrite_original"} + c.tags + QStringList{path}));
        if (c.sidecar) {
            QString xmp = path;
            xmp.replace(QStringLiteral(".jpg"), QStringLiteral(".xmp"));
            ASSERT_TRUE(ExifTool({"-q", "-XMP-photoshop:Headline=Headline", "-o", xmp}));
        }
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        EXPECT_EQ(record->GetCaption(), QString::fromLatin1(c.caption));
        QStringList bylines{record->GetByline()};
        bylines += *record->GetRepeatedValues(80);
        EXPECT_EQ(bylines, c.bylines);
        EXPECT_EQ(record->GetCopyrightNotice(), QString::fromLatin1(c.copyright));
    }
}

// A TIFF whose caption lives only in its IFD0 tags, and a JPEG with the same
// tags in its Exif as the control: the reconciling roads (the merged read,
// reached with "Read from IPTC only" on a file without IPTC, Reload from
// "Merge using xmp Library" and the reload from merged XMP) fill the fields whether or not the Exif
// plug-in is loaded; the default reading, and the merge of the xmp Library (MWG), fill them from
// Exif only with the plug-in, as they always did.
TEST_F(XmpPlugin, TiffCaptionTagsFillTheReconcilingRoadsWithOrWithoutTheExifPlugin) {
    auto tags = [](QVTiffBuilder& builder, int dir) {
        builder.Ascii(dir, 270, "Tag caption");
        builder.Ascii(dir, 315, "Ann; Bob");
        builder.Ascii(dir, 33432, "(c) Tag");
    };
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 16, 16);
    tags(tiff, ifd0);
    QVTiffBuilder exif(false);
    tags(exif, exif.AddDirectory());
    const QString tiffPath = iDir.Write("tags.tif", tiff.Build());
    const QString jpegPath =
        iDir.Write("tags.jpg", QVJpegBuilder().SetImage(64, 48).AddExif(exif.Build()).Build());

    enum class Road { kRead, kReloadMwg, kReload };
    struct Setting {
        const char* name;
        int32_t type, iptcType;
        Road road;
        bool fillsWithoutExifPlugin;
    };
    const Setting settings[] = {
        {"default reading", QVSaveOptionsPrefs2::kReadMerge, QVSaveOptionsPrefs2::kReadIptcAll,
         Road::kRead, false},
        {"merge using the xmp Library", QVSaveOptionsPrefs2::kReadMerge,
         QVSaveOptionsPrefs2::kReadIptcMwg, Road::kRead, false},
        {"IPTC only, none there: the merged read", QVSaveOptionsPrefs2::kReadIptcOnly,
         QVSaveOptionsPrefs2::kReadIptcAll, Road::kRead, true},
        {"Reload from: Merge using xmp Library", QVSaveOptionsPrefs2::kReadMerge,
         QVSaveOptionsPrefs2::kReadIptcAll, Road::kReloadMwg, true},
        {"Reload from merged XMP", QVSaveOptionsPrefs2::kReadMerge,
         QVSaveOptionsPrefs2::kReadIptcAll, Road::kReload, true},
    };
    for (const Setting& setting : settings) {
        ASSERT_TRUE(QVSaveOptionsPrefs2::SetTypeForReading(setting.type));
        ASSERT_TRUE(QVSaveOptionsPrefs2::SetIPTCTypeForReading(setting.iptcType));
        for (const QString& path : {tiffPath, jpegPath}) {
            for (const bool exifPlugin : {true, false}) {
                SCOPED_TRACE(std::string(setting.name) + ", " +
                             path.section('/', -1).toStdString() +
                             (exifPlugin ? ", Exif plug-in" : ", no Exif plug-in"));
                QVMetaStreams::SetExifModuleOverride(exifPlugin);
                NimbPtr<QVHFSSupplier> supplier = Supplier(path);
                ASSERT_TRUE(supplier);
                if (setting.road == Road::kReload) supplier->ReadAnpaInfo(0, 0);
                if (setting.road == Road::kReloadMwg) supplier->ReadAnpaInfo(8, 0);
                QVAnpaInfo* record = supplier->GetAnpaInfo();
                ASSERT_NE(record, nullptr);
                const bool filled = exifPlugin || setting.fillsWithoutExifPlugin;
                QStringList bylines{record->GetByline()};
                if (const QStringList* more = record->GetRepeatedValues(80)) bylines += *more;
                bylines.removeAll(QString());
                EXPECT_EQ(record->GetCaption(), filled ? "Tag caption" : "");
                EXPECT_EQ(bylines, filled ? QStringList({"Ann", "Bob"}) : QStringList());
                EXPECT_EQ(record->GetCopyrightNotice(), filled ? "(c) Tag" : "");
            }
        }
    }
    QVMetaStreams::SetExifModuleOverride(std::nullopt);
    (void)QVSaveOptionsPrefs2::SetTypeForReading(QVSaveOptionsPrefs2::kReadMerge);
    (void)QVSaveOptionsPrefs2::SetIPTCTypeForReading(QVSaveOptionsPrefs2::kReadIptcAll);
}

// A save of only the caption puts it into Exif too, so MWG readers, which take
// Exif first, show it; the other fields keep their Exif and read as shown.
TEST_F(XmpPlugin, ChangedCaptionReachesExifAndOthersStay) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const ExifModuleOn exifModule;
    const QString path = Jpeg(QStringLiteral("camera.jpg"));
    ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-EXIF:ImageDescription=DIGITAL CAMERA",
                          "-EXIF:Artist=Ann; Bob", "-EXIF:Copyright=(c) Exif",
                          "-IPTC:Caption-Abstract=Desk caption", path}));
    const QSet<QString> warningsBefore = Warnings(path);
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_EQ(record->GetCaption(), QStringLiteral("Desk caption"));
    record->SetCaption(QStringLiteral("New caption"));
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();

    QJsonObject mwg;
    ASSERT_TRUE(MwgTags(path, mwg));
    EXPECT_EQ(Value(mwg, "MWG:Description"), QStringLiteral("New caption"));
    EXPECT_EQ(Value(mwg, "MWG:Creator"), QStringLiteral("Ann|Bob"));
    EXPECT_EQ(Value(mwg, "MWG:Copyright"), QStringLiteral("(c) Exif"));
    // The unchanged fields' Exif is as the camera wrote it.
    const QJsonObject exif = Tags(path, {"-EXIF:Artist", "-EXIF:Copyright"});
    EXPECT_EQ(Value(exif, "IFD0:Artist"), QStringLiteral("Ann; Bob"));
    EXPECT_EQ(Value(exif, "IFD0:Copyright"), QStringLiteral("(c) Exif"));
    EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
}

// A caption over 64 KB cannot go into the Exif segment's copy of it: the
// save is refused with words naming that copy and the limit, and the file
// stays as it was.
TEST_F(XmpPlugin, ACaptionTooLargeForTheExifCopyIsRefusedNamingIt) {
    const ExifModuleOn exifModule;
    QVTiffBuilder exif(false);
    exif.Ascii(exif.AddDirectory(), 270, "Old caption");
    const QString path =
        iDir.Write("long.jpg", QVJpegBuilder().SetImage(64, 48).AddExif(exif.Build()).Build());
    const std::vector<uint8_t> before = QVTestDir::ReadBytes(path);
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    ASSERT_EQ(supplier->GetAnpaInfo()->GetCaption(), QStringLiteral("Old caption"));
    supplier->GetAnpaInfo()->SetCaption(QString(70000, u'a'));
    const QVSaveOutcome outcome = supplier->Save();
    EXPECT_EQ(outcome.code, kErrTooLarge);
    EXPECT_EQ(outcome.reason.toStdString(),
              "The caption of \"long.jpg\" was not saved: the file's Exif keeps a copy of the "
              "caption, by-lines and copyright (ImageDescription, Artist, Copyright), and with "
              "this caption its Exif segment would be larger than the 65533 bytes a JPEG segment "
              "holds. The file was left as it was.");
    EXPECT_EQ(QVTestDir::ReadBytes(path), before);
}

// The IIM datasets the record keeps only as bytes are read from XMP too. A
// save that changes another field copies none of them into an IPTC that
// lacks them; where the IPTC holds an older value the XMP won at the read,
// the save brings it in step in IIM form, but a date or time the XMP gives
// with fewer parts (no time of day, no zone) leaves the IPTC's as it is.
TEST_F(XmpPlugin, KeptDatasetsReadFromXmpOnly) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* name;
        QStringList tags;  // exiftool assignments
        QString genre;
        QStringList subjects;
        QString countryCode, language, date, time;  // as the caption shows them
        const char* iptcDate;                       // exiftool's IPTC tags after a save
        const char* iptcTime;
    };
    const Case cases[] = {
        {"all with offset, no IPTC",
         {"-XMP-iptcCore:IntellectualGenre=Porträt", "-XMP-iptcCore:SubjectCode=04000000",
          "-XMP-iptcCore:SubjectCode+=15000000", "-XMP-iptcCore:CountryCode=CHE",
          "-XMP-dc:Language=de", "-XMP-photoshop:DateCreated=2024:05:17 14:30:05+02:00"},
         "Porträt",
         {"04000000", "15000000"},
         "CHE",
         "de",
         "20240517",
         "143005+0200",
         "",
         ""},
        {"UTC time replaces an older IPTC date and time",
         {"-IPTC:DateCreated=2000:01:01", "-IPTC:TimeCreated=10:10:10+01:00",
          "-XMP-photoshop:DateCreated=2023:01:02 03:04:05Z"},
         {},
         {},
         {},
         {},
         "20230102",
         "030405+0000",
         "2023:01:02",
         "03:04:05+00:00"},
        {"a date alone keeps the IPTC time",
         {"-IPTC:DateCreated=2022:11:29", "-IPTC:TimeCreated=12:00:00+01:00",
          "-XMP-photoshop:DateCreated=2022:11:30"},
         {},
         {},
         {},
         {},
         "20221130",
         {},
         "2022:11:30",
         "12:00:00+01:00"},
        {"a time without its zone keeps the IPTC zone",
         {"-IPTC:DateCreated=2022:11:30", "-IPTC:TimeCreated=23:37:53+00:00",
          "-XMP-photoshop:DateCreated=2022:11:30 23:37:53"},
         {},
         {},
         {},
         {},
         "20221130",
         "233753",
         "2022:11:30",
         "23:37:53+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Jpeg(QString::fromLatin1(c.name).replace(u' ', u'_') + ".jpg");
        ASSERT_TRUE(ExifTool(QStringList{"-q", "-overwrite_original"} + c.tags << path));
        const QJsonObject before = Tags(path, {"-XMP:all"});
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        EXPECT_EQ(record->GetKeptTexts(4),
                  c.genre.isEmpty() ? QStringList{} : QStringList{c.genre});
        EXPECT_EQ(record->GetKeptTexts(12), c.subjects);
        EXPECT_EQ(record->GetKeptTexts(100).value(0), c.countryCode);
        EXPECT_EQ(record->GetKeptTexts(135).value(0), c.language);
        EXPECT_EQ(record->GetDateCreated(), c.date);
        EXPECT_EQ(record->GetKeptTexts(60).value(0), c.time);

        record->SetHeadline(QStringLiteral("saved"));
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();
        const QJsonObject tags = Tags(path, {"-IPTC:all", "-XMP:all"});
        for (const char* tag : {"IPTC:ObjectAttributeReference", "IPTC:SubjectReference",
                                "IPTC:Country-PrimaryLocationCode", "IPTC:LanguageIdentifier"})
            EXPECT_FALSE(tags.contains(tag)) << tag;
        EXPECT_EQ(Value(tags, "IPTC:DateCreated"), QString::fromUtf8(c.iptcDate));
        EXPECT_EQ(Value(tags, "IPTC:TimeCreated"), QString::fromUtf8(c.iptcTime));
        // The XMP is as exiftool wrote it.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key().startsWith(QLatin1String("XMP-")) &&
                it.key() != QLatin1String("XMP-x:XMPToolkit")) {
                EXPECT_EQ(tags.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
    }
}

// Values read from XMP into the datasets the record keeps as bytes stay whole
// in the record and the XMP. One the IPTC cannot hold whole does not replace
// the IPTC's older value there: nobody typed it, so the save shortens
// nothing of it and the IPTC keeps its bytes; one that fits is brought into
// the IPTC.
TEST_F(XmpPlugin, KeptDatasetsFromXmpOverTheIimMaximaLeaveTheIptcAsItWas) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const QString umlauts = QString(40, QChar(0xE4));  // 80 bytes in UTF-8
    const QString subject = QString(300, u'7');
    const QString path = Jpeg(QStringLiteral("long.jpg"));
    ASSERT_TRUE(
        ExifTool({"-q", "-overwrite_original", "-IPTC:ObjectAttributeReference=001:Old",
                  "-IPTC:SubjectReference=01000000", "-IPTC:Country-PrimaryLocationCode=XXX",
                  "-IPTC:LanguageIdentifier=en", "-XMP-iptcCore:IntellectualGenre=" + umlauts,
                  "-XMP-iptcCore:SubjectCode=" + subject, "-XMP-iptcCore:CountryCode=DEUX",
                  "-XMP-dc:Language=de", path}));
    const QSet<QString> warningsBefore = Warnings(path);
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    struct Row {
        uint8_t dataset;
        const char* iptc;
        const char* xmp;
        QString whole;
        bool fits;  // into the IPTC dataset
    };
    const Row rows[] = {
        // 80 bytes in UTF-8, over 68
        {4, "IPTC:ObjectAttributeReference", "XMP-iptcCore:IntellectualGenre", umlauts, false},
        {12, "IPTC:SubjectReference", "XMP-iptcCore:SubjectCode", subject, false},
        {100, "IPTC:Country-PrimaryLocationCode", "XMP-iptcCore:CountryCode",
         QStringLiteral("DEUX"), false},
        {135, "IPTC:LanguageIdentifier", "XMP-dc:Language", QStringLiteral("de"), true},
    };
    const QJsonObject iptcBefore = Tags(path, {"-IPTC:all"});
    for (const Row& row : rows) EXPECT_EQ(record->GetKeptTexts(row.dataset).value(0), row.whole);
    record->SetHeadline(QStringLiteral("saved"));
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();
    const QJsonObject tags = Tags(path, {"-IPTC:all", "-XMP:all"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.iptc);
        EXPECT_EQ(Value(tags, row.iptc), row.fits ? row.whole : Value(iptcBefore, row.iptc));
        EXPECT_EQ(Value(tags, row.xmp), row.whole);
    }
    EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
}

// On a TIFF (and a TIFF that calls itself DNG) the caption, by-lines and
// copyright the user changed reach ImageDescription, Artist and Copyright of
// IFD0, so MWG readers show them; the fields the user did not change keep
// their Exif, and the strips stay byte for byte.
TEST_F(XmpPlugin, ChangedFieldsReachTiffExifAndOthersStay) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const ExifModuleOn exifModule;
    struct Case {
        const char* name;
        bool dng;
        bool caption;  // the caption changes
        bool bylines;  // the by-lines change
    };
    const Case cases[] = {
        {"TIFF, caption only", false, true, false},
        {"DNG-like TIFF, caption only", true, true, false},
        {"TIFF, caption and by-lines", false, true, true},
        {"TIFF, by-lines only", false, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Tiff(QStringLiteral("camera%1.tif").arg(index++));
        // The camera's description differs from the desk's caption: only a
        // changed caption replaces it.
        QStringList tags{"-q",
                         "-overwrite_original",
                         "-IFD0:ImageDescription=DIGITAL CAMERA",
                         "-IFD0:Artist=Ann; Bob",
                         "-IFD0:Copyright=(c) Exif",
                         "-IPTC:Caption-Abstract=Desk caption",
                         "-IPTC:By-line=Ann",
                         "-IPTC:By-line+=Bob",
                         "-IPTC:CopyrightNotice=(c) Exif"};
        if (c.dng) tags << "-IFD0:DNGVersion=1.4.0.0";
        ASSERT_TRUE(ExifTool(tags << path));
        const QByteArray strips = TiffImageData(path);
        ASSERT_FALSE(strips.isEmpty());
        const QSet<QString> warningsBefore = Warnings(path);

        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_EQ(record->GetCaption(), QStringLiteral("Desk caption"));
        if (c.caption) record->SetCaption(QStringLiteral("New caption"));
        if (c.bylines) {
            record->SetByline(QStringLiteral("Cy"));
            record->GetRepeatedValues(80)->clear();
        }
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();

        QJsonObject mwg;
        ASSERT_TRUE(MwgTags(path, mwg));
        EXPECT_EQ(Value(mwg, "MWG:Description"), c.caption ? "New caption" : "DIGITAL CAMERA");
        EXPECT_EQ(Value(mwg, "MWG:Creator"), c.bylines ? QStringLiteral("Cy") : "Ann|Bob");
        EXPECT_EQ(Value(mwg, "MWG:Copyright"), QStringLiteral("(c) Exif"));
        // The Exif of a field the user did not change is as its writer left it.
        const QJsonObject exif = Tags(path, {"-IFD0:Artist", "-IFD0:ImageDescription"});
        EXPECT_EQ(Value(exif, "IFD0:Artist"), c.bylines ? QStringLiteral("Cy") : "Ann; Bob");
        EXPECT_EQ(Value(exif, "IFD0:ImageDescription"),
                  c.caption ? "New caption" : "DIGITAL CAMERA");
        EXPECT_EQ(TiffImageData(path), strips);
        EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
    }
}

// A language alternative of x-default and one other language: exempi's parser
// reads both items as the x-default text. A save that changes only x-default
// keeps the other language as its writer left it, in the file and in a
// sidecar, and a title the user did not touch keeps both of its languages.
// A description in the other language alone gets the changed caption in a
// new x-default item beside it, which makes the same pair: the other
// language keeps its text there too (a packet of x-default texts alone is
// written without the walks that keep a second language, these with them).
TEST_F(XmpPlugin, SecondLanguageSurvivesAChangeOfXDefault) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    struct Case {
        const char* name;
        QStringList tags;     // written by exiftool
        const char* caption;  // the caption read
        const char* titleFr;  // the French title afterwards; null for none
    };
    const Case cases[] = {
        {"two",
         {"-XMP-dc:Description=Old caption", "-XMP-dc:Description-de-DE=Alte Beschreibung",
          "-XMP-dc:Title=Title", "-XMP-dc:Title-fr=Titre"},
         "Old caption",
         "Titre"},
        {"lone",
         {"-XMP-dc:Description-de-DE=Alte Beschreibung", "-XMP-dc:Title=Title"},
         "Alte Beschreibung",
         nullptr},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QStringList write = QStringList{"-q", "-overwrite_original"} + c.tags;
        const QString jpeg = Jpeg(name + "-jpeg.jpg");
        const QString tiff = Tiff(name + "-tiff.tif");
        const QString png = iDir.File(name + ".png");
        {
            QImage image(16, 12, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(png, "PNG"));
        }
        const QString sidecar = iDir.File(name + ".xmp");
        for (const QString& file : {jpeg, tiff}) ASSERT_TRUE(ExifTool(write + QStringList{file}));
        ASSERT_TRUE(ExifTool(write + QStringList{"-o", sidecar, png}));
        for (const auto& [image, xmpFile] :
             {std::pair{jpeg, jpeg}, std::pair{tiff, tiff}, std::pair{png, sidecar}}) {
            SCOPED_TRACE(xmpFile.toStdString());
            NimbPtr<QVHFSSupplier> supplier = Supplier(image);
            ASSERT_TRUE(supplier);
            QVAnpaInfo* record = supplier->GetAnpaInfo();
            ASSERT_EQ(record->GetCaption(), QString::fromUtf8(c.caption));
            record->SetCaption(QStringLiteral("New caption"));
            ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
            supplier.reset();
            const QJsonObject tags = Tags(xmpFile, {"-XMP-dc:all"});
            EXPECT_EQ(Value(tags, "XMP-dc:Description"), QStringLiteral("New caption"));
            EXPECT_EQ(Value(tags, "XMP-dc:Description-de-DE"), QStringLiteral("Alte Beschreibung"));
            EXPECT_EQ(Value(tags, "XMP-dc:Title"), QStringLiteral("Title"));
            EXPECT_EQ(Value(tags, "XMP-dc:Title-fr"), QString::fromUtf8(c.titleFr));
        }
    }
}

// A Photoshop document stays with the generic supplier; its IPTC and Exif,
// which only the toolkit reads, reach the caption through the toolkit. A
// save keeps the document's copyright flag and URL, which the toolkit
// would otherwise drop for want of their XMP properties.
TEST_F(XmpPlugin, PhotoshopCaptionIsReadThroughTheToolkit) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    // The smallest RGB document: header, empty colour mode data, resources
    // and layers, then raw image data.
    QByteArray psd("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14);
    psd += QByteArray("\x00\x00\x00\x04\x00\x00\x00\x04\x00\x08\x00\x03", 12);
    psd += QByteArray(12, '\0');
    psd += QByteArray("\x00\x00", 2) + QByteArray(3 * 4 * 4, '\x7F');
    const QString path = iDir.Write("document.psd", psd);
    ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-IPTC:Caption-Abstract=PSD caption",
                          "-IPTC:Headline=PSD headline", "-EXIF:Artist=Ann",
                          "-Photoshop:CopyrightFlag=True", "-Photoshop:URL=https://example.org/c",
                          "-XMP-dc:Title=T", path}));
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    EXPECT_STREQ(supplier->GetClassName(), "QVHFSSupplier");
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCaption(), QStringLiteral("PSD caption"));
    EXPECT_EQ(record->GetHeadline(), QStringLiteral("PSD headline"));
    EXPECT_EQ(record->GetByline(), QStringLiteral("Ann"));

    // A changed caption is what a fresh reading and MWG readers show.
    const QSet<QString> warningsBefore = Warnings(path);
    record->SetCaption(QStringLiteral("New caption"));
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();
    EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), QStringLiteral("New caption"));
    QByteArray json;
    ASSERT_TRUE(ExifTool({"-j", "-use", "MWG", "-MWG:Description", path}, &json));
    EXPECT_EQ(Value(QJsonDocument::fromJson(json).array().first().toObject(), "Description"),
              QStringLiteral("New caption"));
    EXPECT_EQ(Warnings(path).subtract(warningsBefore), QSet<QString>{});
    ASSERT_TRUE(ExifTool({"-s3", "-Photoshop:CopyrightFlag", "-Photoshop:URL", path}, &json));
    EXPECT_EQ(json, QByteArray("True\nhttps://example.org/c\n"));
}

// The caption read hands the packet to the plug-in and keeps no object of it
// with the asset: what the picture's display still asks of the packet (its
// orientation) is answered all the same, and a save reads the packet again,
// so that what the program does not map stays in the file.
TEST_F(XmpPlugin, CaptionReadKeepsNoPacketObjectYetOrientationAndSaveLoseNothing) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const QString path = Jpeg("orientation.jpg");
    ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-n", "-XMP-tiff:Orientation=6",
                          "-XMP-dc:Description=From XMP", "-XMP-xmp:Label=Keep me", path}));
    NimbPtr<QVHFSSupplier> supplier = Supplier(path);
    ASSERT_TRUE(supplier);
    QVAnpaInfo* record = supplier->GetAnpaInfo();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCaption(), QStringLiteral("From XMP"));
    EXPECT_EQ(supplier->GetXmpObject(), nullptr);
    EXPECT_EQ(supplier->GetOrientation(), 6);

    record->SetCaption(QStringLiteral("Changed"));
    ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
    supplier.reset();
    const QJsonObject after = Tags(path, {"-n"});
    EXPECT_EQ(Value(after, "XMP-dc:Description"), QStringLiteral("Changed"));
    EXPECT_EQ(Value(after, "XMP-xmp:Label"), QStringLiteral("Keep me"));
    EXPECT_EQ(Value(after, "XMP-tiff:Orientation"), QStringLiteral("6"));
}

// The packet the plug-in now parses for the host is checked first, as every
// packet is: one that nests too deeply or is not closed never reaches the
// toolkit, the picture reads without it and no save writes over it.
TEST_F(XmpPlugin, PacketsHandedToThePlugInAreCheckedBeforeTheToolkitSeesThem) {
    const struct {
        const char* name;
        std::string packet;
    } cases[] = {
        // Deeper than any packet may nest, yet small enough for the one segment.
        {"1,200 levels", QVXmpBombs::NestedPacket(1200, true)},
        {"1,500 levels never closed", QVXmpBombs::NestedPacket(1500, false)},
        {"a few tags never closed", QVXmpBombs::NestedPacket(3, false)},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVXmpBombs::Bytes bytes = QVXmpBombs::JpegWithXmp(c.packet);
        const QString path = iDir.Write(QStringLiteral("bomb%1.jpg").arg(index++), bytes);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->GetCaption(), QStringLiteral("Deep caption"));
        record->SetCaption(QStringLiteral("New caption"));
        EXPECT_EQ(asset->Save().code, kErrTooComplex);
        (void)asset->Release();
        EXPECT_EQ(QVTestDir::ReadBytes(path), bytes);
    }
    // A sound packet of the same making reads.
    const QString plain =
        iDir.Write("plain.jpg", QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain caption")));
    EXPECT_EQ(Supplier(plain)->GetAnpaInfo()->GetCaption(), QStringLiteral("Plain caption"));
}

namespace {

// A packet that gives the fields the rules weigh, beside an IPTC caption.
QVXmpBombs::Bytes WithPlainPacket(QVXmpBombs::Bytes (*make)(std::string_view),
                                  std::string_view caption) {
    return make(QVXmpBombs::PlainPacket(caption));
}

// The smallest RGB document: header, empty colour mode data, resources and
// layers, then raw image data.
QVXmpBombs::Bytes SmallestRgbDocument() {
    QByteArray psd("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14);
    psd += QByteArray("\x00\x00\x00\x04\x00\x00\x00\x04\x00\x08\x00\x03", 12);
    psd += QByteArray(12, '\0');
    psd += QByteArray("\x00\x00", 2) + QByteArray(3 * 4 * 4, '\x7F');
    return QVXmpBombs::Bytes(psd.begin(), psd.end());
}

}  // namespace

// Every other file's packet is read by the toolkit as before (a TIFF's and a
// Photoshop document's with the file's own fields folded in, a sidecar in
// place of the picture's packet) and read once: the plug-in takes the fields
// from that object, which no asset keeps; its orientation still answers and
// a save reads the packet again, losing nothing the program does not map.
TEST_F(XmpPlugin, CaptionReadOfEachKindKeepsNoPacketObjectAndReadsAsBefore) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const struct {
        const char* name;
        QString file;
        QVXmpBombs::Bytes bytes;
        QString sidecar;   // beside the picture, with the packet's own tags, when not empty
        QStringList tags;  // written into the picture
        QString caption;
        QString byline;
        bool packetOrientation;   // the packet holds tiff:Orientation 6
        int32_t orientation;      // what GetOrientation answers
        bool exifModule = false;  // with the Exif plug-in
    } cases[] = {
        // The packet as the file holds it (the toolkit's TIFF handler, which
        // folded Artist into it, no longer reads it): the byline comes from
        // Artist through the program's own Exif read.
        {"TIFF",
         "tiff.tif",
         WithPlainPacket(QVXmpBombs::TiffWithXmp, "XMP caption"),
         {},
         {"-IPTC:Caption-Abstract=IPTC caption", "-IFD0:Artist=Art"},
         "XMP caption",
         "Art",
         true,
         -1,  // tag 274 answers for a TIFF
         true},
        {"sidecar beside a JPEG",
         "side.jpg",
         WithPlainPacket(QVXmpBombs::JpegWithXmp, "Embedded caption"),
         "side.xmp",
         {"-IPTC:Caption-Abstract=IPTC caption", "-IPTC:By-line=IPTC byline"},
         "Sidecar caption",
         "IPTC byline",
         true,
         6},
        {"PNG",
         "png.png",
         WithPlainPacket(QVXmpBombs::PngWithXmp, "XMP caption"),
         {},
         {"-XMP-dc:Creator=XMP creator"},
         "XMP caption",
         "XMP creator",
         true,
         6},
        // The document's IPTC reaches the caption through the toolkit.
        {"Photoshop document",
         "psd.psd",
         SmallestRgbDocument(),
         {},
         {"-IPTC:By-line=IPTC byline", "-XMP-dc:Description=XMP caption"},
         "XMP caption",
         "IPTC byline",
         false,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(c.file, c.bytes);
        QStringList own = {"-XMP-xmp:Label=Keep me"};
        if (c.packetOrientation) own << "-XMP-tiff:Orientation=6";
        ASSERT_TRUE(ExifTool(QStringList{"-q", "-overwrite_original", "-n"} + c.tags +
                             (c.sidecar.isEmpty() ? own : QStringList()) + QStringList{path}));
        QString sidecar;
        if (!c.sidecar.isEmpty()) {
            sidecar = iDir.Write(
                c.sidecar, QByteArray::fromStdString(QVXmpBombs::PlainPacket("Sidecar caption")));
            ASSERT_TRUE(ExifTool(QStringList{"-q", "-overwrite_original", "-n"} + own +
                                 QStringList{sidecar}));
        }

        QVMetaStreams::SetExifModuleOverride(c.exifModule);
        NimbPtr<QVHFSSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetCaption(), c.caption);
        EXPECT_EQ(record->GetByline(), c.byline);
        EXPECT_EQ(supplier->GetXmpObject(), nullptr);
        EXPECT_EQ(supplier->GetOrientation(), c.orientation);

        record->SetCaption(QStringLiteral("Changed"));
        ASSERT_EQ(supplier->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        supplier.reset();
        EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), QStringLiteral("Changed"));
        const QJsonObject after = Tags(sidecar.isEmpty() ? path : sidecar, {"-n"});
        EXPECT_EQ(Value(after, "XMP-dc:Description"), QStringLiteral("Changed"));
        EXPECT_EQ(Value(after, "XMP-xmp:Label"), QStringLiteral("Keep me"));
        if (c.packetOrientation) {
            EXPECT_EQ(Value(after, "XMP-tiff:Orientation"), QStringLiteral("6"));
        }
    }
}

// The plug-in reads the fields of an object as it reads them from the
// object's serialisation, under every state of the IPTC digest.
TEST_F(XmpPlugin, ObjectAndItsSerialisationMergeAlike) {
    if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
    const QString path =
        iDir.Write("alike.tif", QVXmpBombs::TiffWithXmp(QVXmpBombs::PlainPacket("XMP caption")));
    ASSERT_TRUE(ExifTool({"-q", "-overwrite_original", "-IFD0:Artist=Art", "-XMP-dc:Subject=one",
                          "-XMP-dc:Subject=two", "-XMP-photoshop:Headline=XMP headline",
                          "-XMP-dc:Description-de=Zweite Sprache", path}));
    const NimbFile file(path);
    QVXmpPtr xmp = ReadXmpFromFile(&file, kXmpReadOnlyXmp);
    ASSERT_TRUE(xmp);
    const QByteArray text = SerializeXmp(xmp.get());
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.constData()),
                                         size_t(text.size()));
    for (int32_t digest : {QVxmpWrapper::kIptcDigestAbsent, QVxmpWrapper::kIptcDigestCurrent,
                           QVxmpWrapper::kIptcDigestStale}) {
        SCOPED_TRACE(digest);
        auto fromText = MakeNimb<QVAnpaInfo>();
        auto fromObject = MakeNimb<QVAnpaInfo>();
        for (QVAnpaInfo* record : {fromText.get(), fromObject.get()}) {
            (void)record->Init();
            record->SetCaption(QStringLiteral("IPTC caption"));
            record->SetCity(QStringLiteral("IPTC city"));
        }
        ASSERT_TRUE(iModule->MergeXmpStreamIntoAnpa(*fromText, bytes, digest,
                                                    QVSaveOptionsPrefs2::kReadMerge));
        const QVxmpWrapper::PacketMerge merge = iModule->MergeXmpIntoAnpa(
            *fromObject, xmp.get(), digest, QVSaveOptionsPrefs2::kReadMerge);
        EXPECT_TRUE(merge.merged);
        EXPECT_TRUE(merge.hasProperties);
        QVAnpaInfo::Bytes a;
        QVAnpaInfo::Bytes b;
        (void)fromText->WriteIIM(a);
        (void)fromObject->WriteIIM(b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(fromText->GetCaption(), fromObject->GetCaption());
        EXPECT_EQ(fromText->GetKeywords(), fromObject->GetKeywords());
    }
}

// A packet too deep for the toolkit is refused before the toolkit sees it in
// every container the plug-in's reading now takes its object from, and no
// save writes over it.
TEST_F(XmpPlugin, DeepPacketsOfOtherKindsAreRefusedBeforeTheToolkit) {
    const std::string deep = QVXmpBombs::NestedPacket(1200, true);
    const QVXmpBombs::Bytes plain = QVXmpBombs::JpegWithXmp(QVXmpBombs::PlainPacket("Plain"));
    const struct {
        const char* name;
        QString file;
        QVXmpBombs::Bytes bytes;
        std::string sidecar;
    } cases[] = {
        {"TIFF", "deep.tif", QVXmpBombs::TiffWithXmp(deep), {}},
        {"PNG", "deep.png", QVXmpBombs::PngWithXmp(deep), {}},
        {"Photoshop document", "deep.psd", QVXmpBombs::PsdWithXmp(deep), {}},
        {"sidecar", "side.jpg", plain, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = iDir.Write(c.file, c.bytes);
        QString sidecar;
        if (!c.sidecar.empty())
            sidecar = iDir.Write(QString(c.file).replace(".jpg", ".xmp"),
                                 QByteArray::fromStdString(c.sidecar));
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->GetCaption(), QStringLiteral("Deep caption"));
        record->SetCaption(QStringLiteral("New caption"));
        EXPECT_EQ(asset->Save().code, kErrTooComplex);
        (void)asset->Release();
        EXPECT_EQ(QVTestDir::ReadBytes(path), c.bytes);
        if (!sidecar.isEmpty()) {
            EXPECT_EQ(QVTestDir::ReadBytes(sidecar),
                      QVXmpBombs::Bytes(c.sidecar.begin(), c.sidecar.end()));
        }
    }
}
