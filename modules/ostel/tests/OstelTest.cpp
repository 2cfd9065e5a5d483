// The Ostel plug-in loaded from the program's Modules folder: the customer
// mask with its German titles, grey fields, protected calendar week and
// button tooltips; the calendar week following the typed dates; the
// broadcast time checked when the field is left and before a save; wrong
// times and dates that stop the save with the field named and the file
// untouched; a whole caption saved and read back by exiftool; the date
// popup's today button and year range; and the standard mask without the
// plug-in.

#include <QAbstractButton>
#include <QAction>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <string>

#include "app/tests/QVMenuSearch.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVEntryControl.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "modules/ostel/tests/OstelFixture.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestApplication.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

using namespace ostel_test;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kSendedatum = 11;
constexpr int32_t kSendezeit = 14;
constexpr int32_t kZweitsendung = 26;
constexpr int32_t kKalenderwoche = 27;
constexpr int32_t kSchlagworte = 19;

// A small JPEG with a UTF-8 caption and, when given, a date created.
Bytes Jpeg(const std::string& dateCreated = {}) {
    QVIimBuilder builder;
    builder.Text(1, 90, "\x1b%G").Number16(2, 0, 4).Text(2, 120, "Archiv");
    if (!dateCreated.empty()) builder.Text(2, 55, dateCreated);
    const Bytes iim = builder.Bytes();
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
        .Build();
}

// What exiftool reads of the file's IPTC, by tag name.
QJsonObject IptcByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:all", path});
    if (!tool.waitForFinished(60000)) return {};
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return results.size() == 1 ? results[0].toObject() : QJsonObject();
}

// The title label of an entry: the first static text of its box.
QString TitleOf(QVEntry* entry) {
    for (NimbView* view : entry->GetSubviews())
        if (auto* text = dynamic_cast<NimbStaticText*>(view)) return text->GetText();
    return {};
}

QAbstractButton* ButtonOf(NimbView* box, const char (&command)[5]) {
    for (NimbView* view : box->GetSubviews())
        if (auto* button = dynamic_cast<NimbButton*>(view);
            button && button->GetCommand() == FourCC(command))
            return qobject_cast<QAbstractButton*>(button->GetWidget());
    return nullptr;
}

QString RangeText() {
    return QStringLiteral("Das OSTEL Module erlaubt keine Werte die vor 1980 oder nach %1 liegen.")
        .arg(QDate::currentDate().year() + 2);
}

using OstelTest = OstelFixture;

class OstelAbsentTest : public OstelFixture {
protected:
    bool WithPlugin() const override { return false; }
};

}  // namespace

TEST_F(OstelTest, LoadsFromTheModulesFolderAndOpensTheCustomerMask) {
    const QVModuleLoader::Plugin* plugin = iApp->GetModuleLoader().FindPlugin("Ostel");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->state, QVModuleLoader::State::Running) << plugin->error.toStdString();
    NimbModule* module = iApp->GetOstelModule();
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->GetClassName(), "QVOSTELModule");
    EXPECT_EQ(QVEditor::GetEditorDelegate(), module);
    // The plug-in's code wins once: a later plug-in keeps the mask it found.
    QVEditorMgr::SetCustomMaskId(FourCC("XXXX"));
    EXPECT_EQ(QVEditorMgr::GetCustomMaskId(), FourCC("OSTL"));

    QVEditor* editor = OpenEditor(iDir.Write("a.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    struct Title {
        int32_t field;
        const char* title;
    };
    const Title titles[] = {{3, "Sendetitel:"},    {6, "Untertitel:"},     {1, "Caption:"},
                            {19, "Schlagworte:"},  {12, "Sender:"},        {16, "Ressort:"},
                            {8, "Quelle:"},        {11, "Sendedatum:"},    {14, "Sendezeit:"},
                            {26, "Zweitsendung:"}, {27, "Kalenderwoche:"}, {5, "Regie/Autor:"},
                            {13, "Land, Jahr:"},   {2, "Caption-Autor:"},  {10, "Objektname:"},
                            {9, "Rechtehinweis:"}, {4, "Bemerkung:"}};
    for (const Title& t : titles) {
        SCOPED_TRACE(t.title);
        QVEntry* entry = editor->FindEntry(t.field);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(TitleOf(entry), QString::fromUtf8(t.title));
        // The mask names the fields: messages and lists use its titles.
        QString bare = QString::fromUtf8(t.title);
        bare.chop(1);
        EXPECT_EQ(entry->GetDefinition()->GetTitle(), bare);
    }
    EXPECT_STREQ(editor->FindEntry(kSendezeit)->GetClassName(), "QVostelEntry");

    // Fields the desk fills from fixed lists show on a grey ground; the others do not.
    for (const int32_t field : {2, 5, 8, 10, 12, 16, 3, 14}) {
        SCOPED_TRACE(field);
        QWidget* widget = FieldOf(editor, field)->GetWidget();
        const bool grey = field != 3 && field != 14;
        EXPECT_EQ(widget->palette().color(QPalette::Base) == QColor(231, 231, 231), grey);
    }

    // The calendar week is never typed into.
    TypeInto(FieldOf(editor, kKalenderwoche), "KW99");
    EXPECT_EQ(TextOf(editor, kKalenderwoche), "");
    EXPECT_FALSE(editor->IsModified());

    // The entry buttons carry pictures and tooltips, spelt right.
    struct Tip {
        int32_t field;
        const char (&command)[5];
        const char* tooltip;
    };
    const Tip tips[] = {{kSchlagworte, "SoUp", "Sort ascending"},
                        {kSchlagworte, "SoDo", "Sort descending"},
                        {kSchlagworte, "AEth", "Show Thesaurus"},
                        {1, "AEce", "Open Text Editor"}};
    for (const Tip& tip : tips) {
        SCOPED_TRACE(tip.tooltip);
        QAbstractButton* button = ButtonOf(editor->FindEntry(tip.field), tip.command);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip.tooltip));
        EXPECT_FALSE(button->icon().isNull());
    }
}

TEST_F(OstelAbsentTest, WithoutThePluginTheStandardMaskOpens) {
    EXPECT_EQ(iApp->GetOstelModule(), nullptr);
    EXPECT_EQ(QVEditor::GetEditorDelegate(), nullptr);
    EXPECT_EQ(QVEditorMgr::GetCustomMaskId(), 0u);
    QVEditor* editor = OpenEditor(iDir.Write("a.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    QVEntry* headline = editor->FindEntry(3);
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(TitleOf(headline), "Headline");
    EXPECT_STREQ(editor->FindEntry(kSendezeit)->GetClassName(), "QVEntry");
}

TEST_F(OstelTest, TheCalendarWeekFollowsTheTypedDates) {
    QVEditor* editor = OpenEditor(iDir.Write("a.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    // Each step types into the mask as it stands after the step before;
    // weeks and years are ISO 8601 (1 January 2010 is in week 53 of 2009,
    // 31 December 2024 in week 1 of 2025).
    struct Step {
        const char* what;
        int32_t field;
        const char* day;
        const char* month;
        const char* year;
        const char* week;
    };
    const Step steps[] = {
        {"the second date alone", kZweitsendung, "01", "01", "2010", "KW532009"},
        {"the first date wins", kSendedatum, "05", "02", "2009", "KW062009"},
        {"the first date at a year's end", kSendedatum, "31", "12", "2024", "KW012025"},
        {"the first date emptied", kSendedatum, "", "", "", "KW532009"},
        {"both emptied", kZweitsendung, "", "", "", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TypeDate(editor, step.field, step.day, step.month, step.year);
        EXPECT_EQ(TextOf(editor, kKalenderwoche), QString::fromUtf8(step.week));
    }
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
}

TEST_F(OstelTest, LeavingTheBroadcastTimeChecksIt) {
    QVEditor* editor = OpenEditor(iDir.Write("a.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    NimbView* time = FieldOf(editor, kSendezeit);
    ASSERT_NE(time, nullptr);
    const QString format = "Sendezeit: Die Zeitangabe bitte in der Form ##:## angeben.";
    struct Case {
        const char* typed;
        const char* shown;
        QString message;
    };
    const Case cases[] = {
        {"9:30", "09:30", {}},
        {":30", "00:30", {}},
        {"24:15", "00:15", {}},
        {"23:59", "23:59", {}},
        {"25:00", "25:00", "Sendezeit: Die Stunden bitte zwischen 0 und 23 angeben."},
        {"12:60", "12:60", "Sendezeit: Die Minuten bitte zwischen 0 und 59 angeben."},
        {"1230", "1230", format},
        {"123:00", "123:00", format},
        {"12:300", "12:300", format},
        // Letters are no digits of a time.
        {"ab:cd", "ab:cd", format},
        {"9:3x", "9:3x", format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        iAlerts.Clear();
        TypeInto(time, c.typed);
        Press(*editor->GetEditorWindow(), Qt::Key_Tab);
        EXPECT_EQ(TextOf(editor, kSendezeit), QString::fromUtf8(c.shown));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
            continue;
        }
        EXPECT_EQ(iAlerts.Texts(), QStringList{c.message});
        // The focus goes back into the field to mend it.
        EXPECT_EQ(QApplication::focusWidget(), time->GetWidget());
    }

    // Leaving the field twice before the check ran checks once.
    iAlerts.Clear();
    TypeInto(time, "25:00");
    for (int i = 0; i < 2; ++i) {
        time->Focus();
        QTest::keyClick(time->GetWidget(), Qt::Key_Tab);
    }
    Settle();
    EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
}

TEST_F(OstelTest, AWrongValueStopsTheSaveAndLeavesTheFileAsItWas) {
    const QString invalid = "Sendedatum ist ungültig.";
    struct Case {
        const char* what;
        std::function<void(QVEditor*)> type;
        QString message;
    };
    const Case cases[] = {
        {"a time with a letter", [](QVEditor* e) { TypeInto(FieldOf(e, kSendezeit), "9:3x"); },
         "Sendezeit: Die Zeitangabe bitte in der Form ##:## angeben."},
        {"a year after the range, saved from the year field",
         [](QVEditor* e) { TypeDate(e, kSendedatum, "05", "02", "2045"); },
         invalid + " " + RangeText()},
        {"a year before the range",
         [](QVEditor* e) { TypeDate(e, kSendedatum, "05", "02", "1979"); },
         invalid + " " + RangeText()},
        {"31.02., the year completed from today",
         [](QVEditor* e) {
             QVDateView* view = e->FindEntry(kSendedatum)->GetDateView();
             TypeInto(view->GetDayField(), "31");
             Press(*e->GetEditorWindow(), Qt::Key_Tab);
             TypeInto(view->GetMonthField(), "02");
             Press(*e->GetEditorWindow(), Qt::Key_Tab);
         },
         invalid},
        {"the second date", [](QVEditor* e) { TypeDate(e, kZweitsendung, "30", "02", "2024"); },
         "Zweitsendung ist ungültig."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = iDir.Write(QStringLiteral("stop%1.jpg").arg(n++), Jpeg());
        const Bytes before = QVTestDir::ReadBytes(path);
        QVEditor* editor = OpenEditor(path);
        ASSERT_NE(editor, nullptr);
        TypeInto(FieldOf(editor, 3), "Tatort");
        c.type(editor);
        iAlerts.Clear();
        Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(iAlerts.Texts(), QStringList{c.message});
        EXPECT_TRUE(editor->IsModified());
        EXPECT_TRUE(QVTestDir::ReadBytes(path) == before);
        editor->SetModified(false);
        QVEditorMgr::GetInstance()->DeleteAllEditors();
        Settle();
    }
}

TEST_F(OstelTest, AGoodCaptionSavesAndExiftoolReadsEveryField) {
    const QString path = iDir.Write("good.jpg", Jpeg());
    QVEditor* editor = OpenEditor(path);
    ASSERT_NE(editor, nullptr);
    struct Typed {
        int32_t field;
        const char* text;
        const char* tag;
    };
    const Typed typed[] = {
        {3, "Tatort", "Headline"},
        {6, "Der Fall Holdt", "By-lineTitle"},
        {1, "Kommissarin am Tatort", "Caption-Abstract"},
        {12, "NDR", "City"},
        {16, "KRI", "Category"},
        {8, "Archiv Hamburg", "Source"},
        {5, "A. Regie", "By-line"},
        {13, "Deutschland, 2017", "Province-State"},
        {2, "B. Autor", "Writer-Editor"},
        {10, "TT-1017", "ObjectName"},
        {9, "NDR/Degeto", "CopyrightNotice"},
        {4, "Nur redaktionell", "SpecialInstructions"},
        {kSchlagworte, "Krimi", "Keywords"},
    };
    for (const Typed& t : typed) TypeInto(FieldOf(editor, t.field), t.text);
    TypeDate(editor, kSendedatum, "05", "02", "2009");
    TypeDate(editor, kZweitsendung, "01", "01", "2010");
    // Saved straight from the time field: the save completes the time.
    TypeInto(FieldOf(editor, kSendezeit), "9:30");
    Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_FALSE(editor->IsModified());
    EXPECT_EQ(TextOf(editor, kSendezeit), "09:30");

    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const QJsonObject tags = IptcByExiftool(path);
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.tag);
        EXPECT_EQ(tags[t.tag].toVariant().toString(), QString::fromUtf8(t.text));
    }
    EXPECT_EQ(tags["DateCreated"].toString(), "2009:02:05");
    EXPECT_EQ(tags["DigitalCreationDate"].toString(), "2010:01:01");
    EXPECT_EQ(tags["Country-PrimaryLocationName"].toString(), "09:30");
    EXPECT_EQ(tags["Sub-location"].toString(), "KW062009");
}

// The range is for what the desk enters: an archive picture's date from
// before it stays, gives its week, and the picture saves.
TEST_F(OstelTest, AnArchiveDateBeforeTheRangeStaysAndGivesItsWeek) {
    const QString path = iDir.Write("archive.jpg", Jpeg("19750610"));
    QVEditor* editor = OpenEditor(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(TextOf(editor, kKalenderwoche), "KW241975");
    TypeInto(FieldOf(editor, 3), "Tatort");
    Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_FALSE(editor->IsModified());
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const QJsonObject tags = IptcByExiftool(path);
    EXPECT_EQ(tags["DateCreated"].toString(), "1975:06:10");
    EXPECT_EQ(tags["Sub-location"].toString(), "KW241975");
    EXPECT_EQ(tags["Headline"].toString(), "Tatort");
}

TEST_F(OstelTest, TheDatePopupInsertsTodayAndKeepsTheYearRange) {
    QVEditor* editor = OpenEditor(iDir.Write("a.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    QVDateView* view = editor->FindEntry(kSendedatum)->GetDateView();
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetClassName(), "QVostelDateView");
    EXPECT_TRUE(view->IsVisible());
    QAbstractButton* today = ButtonOf(view, "AEto");
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->toolTip(), "Insert Date");
    EXPECT_FALSE(today->icon().isNull());

    QTest::mouseClick(today, Qt::LeftButton);
    Settle();
    const QDate now = QDate::currentDate();
    EXPECT_EQ(TextOf(editor, kSendedatum), now.toString("yyyyMMdd"));
    int weekYear = 0;
    const int week = now.weekNumber(&weekYear);
    EXPECT_EQ(TextOf(editor, kKalenderwoche),
              QStringLiteral("KW%1%2").arg(week, 2, 10, QLatin1Char('0')).arg(weekYear));

    // A year typed outside the range is told and replaced by this year
    // once the focus leaves the popup; the ends of the range stay.
    const QString thisYear = QString::number(now.year());
    const QString lastYear = QString::number(now.year() + 2);
    struct Case {
        QString typed;
        QString kept;
        bool told;
    };
    const Case cases[] = {{"1979", thisYear, true},
                          {"2045", thisYear, true},
                          {"1980", "1980", false},
                          {lastYear, lastYear, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        iAlerts.Clear();
        TypeDate(editor, kSendedatum, "10", "03", c.typed);
        Press(*editor->GetEditorWindow(), Qt::Key_Tab);
        EXPECT_EQ(view->GetYearField()->GetText(), c.kept);
        EXPECT_EQ(TextOf(editor, kSendedatum), c.kept + "0310");
        EXPECT_EQ(iAlerts.Texts(), c.told ? QStringList{RangeText()} : QStringList());
    }
}

// The description set as last from an editor, inserted into the pictures
// selected in a gallery (Ctrl+L there), saves each picture without asking
// for compulsory fields: the plug-in's checks stop it all the same.
TEST_F(OstelTest, InsertingIntoSelectedPicturesIsStoppedByTheChecksToo) {
    const QString a = iDir.Write("pics/a.jpg", Jpeg());
    const QString b = iDir.Write("pics/b.jpg", Jpeg());
    const Bytes beforeA = QVTestDir::ReadBytes(a);
    const Bytes beforeB = QVTestDir::ReadBytes(b);

    QVEditor* editor = OpenEditor(iDir.Write("desk/c.jpg", Jpeg()));
    ASSERT_NE(editor, nullptr);
    TypeInto(FieldOf(editor, 3), "Tatort");
    TypeInto(FieldOf(editor, kSendezeit), "9:3x");
    NimbMenuItem* setAsLast = FindCommand(NimbMenuBar::GetMenuBar(), QVEditor::kMsgSetAsLast);
    ASSERT_NE(setAsLast, nullptr);
    ASSERT_NE(setAsLast->GetAction(), nullptr);
    setAsLast->GetAction()->trigger();
    Settle();

    NimbFile folder(iDir.File("pics"));
    iApp->OpenDocument(&folder);
    Settle();
    QVGallery* gallery = QVGallery::FindGalleryOfFolder(folder);
    ASSERT_NE(gallery, nullptr);
    NimbWindow& window = *gallery->GetGalleryWindow();
    Activate(window);
    gallery->GetGalleryView()->Focus();  // where a click on the pictures leaves it
    Press(window, Qt::Key_A, Qt::ControlModifier);
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});  // insert into the selected pictures
    Press(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_FALSE(iAlerts.Texts().isEmpty());
    EXPECT_TRUE(iAlerts.Texts()[0].contains("into the 2 selected pictures")) << iAlerts.Joined();
    EXPECT_TRUE(
        iAlerts.Texts().contains("Sendezeit: Die Zeitangabe bitte in der Form ##:## angeben."))
        << iAlerts.Joined();
    EXPECT_TRUE(QVTestDir::ReadBytes(a) == beforeA);
    EXPECT_TRUE(QVTestDir::ReadBytes(b) == beforeB);
}

// Several pictures selected in a gallery open in one editor (Return there);
// its save writes into each picture, each through the plug-in's checks.
TEST_F(OstelTest, SavingSeveralPicturesInOneEditorIsStoppedByTheChecksToo) {
    const QString a = iDir.Write("pics/a.jpg", Jpeg());
    const QString b = iDir.Write("pics/b.jpg", Jpeg());
    const Bytes beforeA = QVTestDir::ReadBytes(a);
    const Bytes beforeB = QVTestDir::ReadBytes(b);
    NimbFile folder(iDir.File("pics"));
    iApp->OpenDocument(&folder);
    Settle();
    QVGallery* gallery = QVGallery::FindGalleryOfFolder(folder);
    ASSERT_NE(gallery, nullptr);
    NimbWindow& window = *gallery->GetGalleryWindow();
    Activate(window);
    gallery->GetGalleryView()->Focus();
    Press(window, Qt::Key_A, Qt::ControlModifier);
    Press(window, Qt::Key_Return);
    QVEditor* editor = QVEditorMgr::GetInstance()->GetFrontEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsMultipleFiles());
    Activate(*editor->GetEditorWindow());
    TypeInto(FieldOf(editor, 3), "Tatort");
    TypeInto(FieldOf(editor, kSendezeit), "9:3x");
    iAlerts.Clear();
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});  // save into both pictures
    Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(
        iAlerts.Texts().contains("Sendezeit: Die Zeitangabe bitte in der Form ##:## angeben."))
        << iAlerts.Joined();
    EXPECT_TRUE(QVTestDir::ReadBytes(a) == beforeA);
    EXPECT_TRUE(QVTestDir::ReadBytes(b) == beforeB);
}
