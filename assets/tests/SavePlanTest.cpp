/*
 * Runs the save plan through tables of cases, without opening a file. A test fills a Facts value,
 * hands it to Make and compares the plan's answers: the refusal with its reason, the action for
 * each metadata block, the sidecar and the rules for caption fields. Two further tests cover where
 * facts come from: the actions a save type asks for, and what Gather takes from the preferences.
 * Those preferences are shared by the whole program, so the test that changes them puts the
 * defaults back at its end.
 */
#include <gtest/gtest.h>

#include "assets/QVSavePlan.h"
#include "nimb/NimbLocalizer.h"

namespace {

using Prefs = QVSaveOptionsPrefs2;

// One-letter forms of write, keep and remove for the tables below. Where a row gives three in a
// sequence, the order is XMP, Exif, IPTC.
constexpr QVSaveAction W = kSaveActionWrite;
constexpr QVSaveAction K = kSaveActionKeep;
constexpr QVSaveAction R = kSaveActionRemove;

// Sets the three actions and leaves the rest of the request as constructed. All parameters have
// the same type, so the compiler does not notice two swapped arguments.
QVSaveRequest Wanted(QVSaveAction xmp, QVSaveAction exif, QVSaveAction iptc) {
    QVSaveRequest request;
    request.xmpAction = xmp;
    request.exifAction = exif;
    request.iptcAction = iptc;
    return request;
}

}  // namespace

// Every rule of the plan as one row: what it is asked, what it answers.
TEST(SavePlan, DecidesEveryBlockOrRefuses) {
    // Rows are filled by position, so a new field belongs at the end with a default, or each row
    // has to change.
    struct Case {
        const char* name;
        // A plain integer rather than the enum, so that a row can pass 3, a type the plan has to
        // refuse.
        int32_t saveType;
        QVSaveRequest wanted;
        bool xmpModule;
        bool exifModule;
        bool fileTakesIptc;
        bool sidecarRead;
        NimbErr refusal;
        const char* reasonPart;  // a part of the reason; null: no reason
        // The actions expected from the plan, which may differ from those wanted: asked for W, R,
        // W without the Exif module, it answers W, K, W, because Exif is then left alone.
        QVSaveAction xmp, exif, iptc;
        bool sidecar;
        // Decides between two rows that both have the XMP module and take no IPTC: with a picture
        // the caption goes into XMP, without one the save is refused as kErrNotJPEG.
        bool picture = true;
        // The loop below passes no cause along with this flag, so the row that sets it expects the
        // words belonging to the default cause in Facts.
        bool xmpUnreadable = false;
    };
    // Rows are best read in pairs. Wanted W, W, W without the XMP module gives K, W, W as long as
    // the file takes IPTC; with fileTakesIptc also false the caption would have no place left, and
    // the same request is refused.
    const Case cases[] = {
        {"IPTC and XMP, all modules: everything written", Prefs::kSaveAlsoIptc, Wanted(W, W, W),
         true, true, true, false, kNoErr, nullptr, W, W, W, false},
        {"XMP only keeps IPTC", Prefs::kSaveXmpOnly, Wanted(W, W, K), true, true, true, false,
         kNoErr, nullptr, W, W, K, false},
        {"delete IPTC removes it", Prefs::kSaveDeleteIptc, Wanted(W, W, R), true, true, true, false,
         kNoErr, nullptr, W, W, R, false},
        {"Exif side with Exif removed", Prefs::kSaveAlsoIptc, Wanted(W, R, W), true, true, true,
         false, kNoErr, nullptr, W, R, W, false},
        {"without the Exif module Exif is kept", Prefs::kSaveAlsoIptc, Wanted(W, R, W), true, false,
         true, false, kNoErr, nullptr, W, K, W, false},
        {"without the XMP module IPTC alone is written, XMP kept", Prefs::kSaveAlsoIptc,
         Wanted(W, W, W), false, true, true, false, kNoErr, nullptr, K, W, W, false},
        {"XMP only without the XMP module is refused", Prefs::kSaveXmpOnly, Wanted(W, W, K), false,
         true, true, false, kErrUnsupported, "puts the caption into XMP only", K, K, K, false},
        {"delete IPTC without the XMP module is refused", Prefs::kSaveDeleteIptc, Wanted(W, W, R),
         false, true, true, false, kErrUnsupported, "puts the caption into XMP only", K, K, K,
         false},
        {"a file without IPTC needs the XMP module", Prefs::kSaveAlsoIptc, Wanted(W, W, W), false,
         true, false, false, kErrUnsupported, "keeps its caption only in XMP", K, K, K, false},
        {"a file without IPTC never writes or removes it", Prefs::kSaveDeleteIptc, Wanted(W, W, R),
         true, true, false, false, kNoErr, nullptr, W, W, K, false},
        {"a save that keeps XMP needs no XMP module", Prefs::kSaveXmpOnly, Wanted(K, W, K), false,
         true, true, false, kNoErr, nullptr, K, W, K, false},
        {"the sidecar goes with a written XMP", Prefs::kSaveAlsoIptc, Wanted(W, W, W), true, true,
         true, true, kNoErr, nullptr, W, W, W, true},
        {"no sidecar when XMP is kept", Prefs::kSaveAlsoIptc, Wanted(K, W, W), true, true, true,
         true, kNoErr, nullptr, K, W, W, false},
        {"a file that cannot hold a caption is refused", Prefs::kSaveAlsoIptc, Wanted(W, W, W),
         true, true, false, false, kErrNotJPEG,
         "the file is not a picture, and cannot hold a caption here", K, K, K, false, false},
        {"an unknown save type is refused", 3, Wanted(W, W, W), true, true, true, false, kErrParam,
         "save type in the save options is not known", K, K, K, false},
        {"XMP that could not be read refuses every save, also one keeping XMP", Prefs::kSaveXmpOnly,
         Wanted(K, W, K), true, true, true, false, kErrTooComplex, "nests too deeply", K, K, K,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSavePlan::Facts facts;
        facts.saveType = c.saveType;
        facts.wanted = c.wanted;
        facts.xmpModule = c.xmpModule;
        facts.exifModule = c.exifModule;
        facts.fileTakesIptc = c.fileTakesIptc;
        facts.sidecarRead = c.sidecarRead;
        facts.fileIsPicture = c.picture;
        facts.xmpUnreadable = c.xmpUnreadable;
        const QVSavePlan plan = QVSavePlan::Make(facts);
        EXPECT_EQ(plan.GetRefusal(), c.refusal);
        EXPECT_EQ(plan.IsRefused(), c.refusal != kNoErr);
        const NimbWString reason = plan.GetReason();
        // A null part is a check too: a plan that goes ahead must give no reason at all. Otherwise
        // a fragment is enough, which leaves the rest of the sentence free to change.
        if (c.reasonPart) {
            EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        }
        // Checked for refused plans as well. Their rows expect K three times, so a refusal also
        // means a request that changes nothing.
        EXPECT_EQ(plan.GetRequest().xmpAction, c.xmp);
        EXPECT_EQ(plan.GetRequest().exifAction, c.exif);
        EXPECT_EQ(plan.GetRequest().iptcAction, c.iptc);
        EXPECT_EQ(plan.WritesSidecar(), c.sidecar);
        // The plan decides; it never carries blocks of its own.
        EXPECT_FALSE(plan.GetRequest().xmpStream || plan.GetRequest().iptcStream ||
                     plan.GetRequest().exifStream);
        // A refused plan may come from a type outside the enum, such as 3, so its save type is not
        // compared.
        if (!plan.IsRefused()) {
            EXPECT_EQ(int32_t(plan.GetSaveType()), c.saveType);
        }
    }
}

// A save over XMP that was left out of the read is refused with the cause
// the check found, each in its own words.
TEST(SavePlan, EachUnreadableXmpRefusalNamesItsCause) {
    using Why = QVXmpPacketCheck::Result;
    struct Case {
        Why why;
        const char* words;
    };
    const Case cases[] = {
        {Why::kTooDeep, "nests too deeply"},
        {Why::kUnclosed, "is not closed"},
        {Why::kDeclaration, "holds a document type declaration"},
        {Why::kTooManyProperties, "gives more properties or elements"},
        {Why::kTooLarge, "is longer than the program reads"},
        {Why::kClaimsMoreThanFile, "claims more bytes than the file holds"},
        {Why::kTooLargeToCheck, "too large for the program to check"},
        {Why::kTagDataExceedsFile, "TIFF tags adds up to more than the file holds"},
        {Why::kCrowdedNamespaces, "more namespaces under one prefix"},
        {Why::kTooManyStructures, "more segments, chunks, blocks, resources or fill bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        QVSavePlan::Facts facts;
        facts.saveType = Prefs::kSaveAlsoIptc;
        facts.wanted = Wanted(W, W, W);
        facts.xmpUnreadable = true;
        // The error code is the same for each cause, so the reason's words are what tells the
        // causes apart.
        facts.xmpUnreadableWhy = c.why;
        const QVSavePlan plan = QVSavePlan::Make(facts);
        EXPECT_EQ(plan.GetRefusal(), kErrTooComplex);
        EXPECT_TRUE(plan.GetReason().contains(QLatin1String(c.words)))
            << plan.GetReason().toStdString();
    }
}

// Only the IPTC action depends on the save type; XMP and Exif are asked to be written for all
// three. Keeping or removing Exif is therefore not something these types ask for.
TEST(SavePlan, SaveTypesAskForTheirIptcAction) {
    struct Case {
        int32_t type;
        QVSaveAction iptc;
    };
    for (const Case& c : {Case{Prefs::kSaveAlsoIptc, W}, Case{Prefs::kSaveXmpOnly, K},
                          Case{Prefs::kSaveDeleteIptc, R}}) {
        SCOPED_TRACE(c.type);
        const QVSaveRequest request = QVSavePlan::ActionsForSaveType(c.type);
        EXPECT_EQ(request.iptcAction, c.iptc);
        EXPECT_EQ(request.xmpAction, W);
        EXPECT_EQ(request.exifAction, W);
    }
}

// Without an asset the facts are the program-wide preferences.
TEST(SavePlan, GathersThePreferences) {
    ASSERT_TRUE(Prefs::SetTypeForSaving(Prefs::kSaveDeleteIptc));
    ASSERT_TRUE(Prefs::SetIPTCTypeForSaving(Prefs::kSaveIptcMwg));
    // The two flags come back as fileTakesIptc and sidecarRead. They are given different values so
    // that a mix-up between them would show.
    const QVSavePlan::Facts facts = QVSavePlan::Gather(nullptr, false, true);
    EXPECT_EQ(facts.saveType, Prefs::kSaveDeleteIptc);
    EXPECT_EQ(facts.iptcSaveType, Prefs::kSaveIptcMwg);
    // Not set directly: it follows from the stored type, as kSaveDeleteIptc asks for IPTC to be
    // removed.
    EXPECT_EQ(facts.wanted.iptcAction, R);
    EXPECT_FALSE(facts.fileTakesIptc);
    EXPECT_TRUE(facts.sidecarRead);
    // The preferences outlive this test, and later tests in the same process would otherwise start
    // with IPTC deletion switched on.
    Prefs::SetDefaults();
}

// Caption, by-lines and copyright follow the Exif action the save mode
// wanted: into every Exif tag with the mode that writes Exif, only into the
// tags the file holds with the one that keeps it, nowhere with the one that
// removes it. The Exif block is touched only with its module; a TIFF's own
// IFD0 tags follow the rule also without it, and stay (so follow the caption
// where present) when Exif is removed.
TEST(SavePlan, CaptionFieldsFollowTheExifActionTheModeWanted) {
    using Rule = QVSavePlan::ExifCaption;
    struct Case {
        const char* name;
        QVSaveAction wantedExif;
        bool exifModule;
        int32_t saveType;
        Rule exifCaption;
        Rule tiff;
    };
    // The wanted action alone does not settle the Exif rule: K gives kPresentTags with the module
    // but kNone without it, while the TIFF rule stays kPresentTags in both rows. The unknown type
    // 3 turns both rules to kNone although W was wanted.
    const Case cases[] = {
        {"'Sa05' writes Exif", W, true, Prefs::kSaveAlsoIptc, Rule::kAllTags, Rule::kAllTags},
        {"'Sa01' keeps Exif", K, true, Prefs::kSaveAlsoIptc, Rule::kPresentTags,
         Rule::kPresentTags},
        {"'Sa10' removes Exif", R, true, Prefs::kSaveAlsoIptc, Rule::kNone, Rule::kPresentTags},
        {"'Sa01' without the Exif module", K, false, Prefs::kSaveAlsoIptc, Rule::kNone,
         Rule::kPresentTags},
        {"a refused save", W, true, 3, Rule::kNone, Rule::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSavePlan::Facts facts;
        facts.saveType = c.saveType;
        facts.wanted = Wanted(W, c.wantedExif, W);
        // Present in each row, so that no row is refused for lack of the XMP module and the
        // results depend on the Exif facts and the save type.
        facts.xmpModule = true;
        facts.exifModule = c.exifModule;
        const QVSavePlan plan = QVSavePlan::Make(facts);
        EXPECT_EQ(plan.GetExifCaption(), c.exifCaption);
        EXPECT_EQ(plan.GetTiffCaption(), c.tiff);
    }
}
