// Date and time views on real widgets: typing keeps digits, leaving a field
// completes from today, impossible values are reported once the focus has
// left, and values move between the views and the entry in the IPTC form.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include "editor/QVDate.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryMask.h"
#include "editor/QVHashTextField.h"
#include "editor/QVTime.h"
#include "editor/QVTimeView.h"
#include "editor/tests/EntryTestSupport.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVAppGlobals.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVResourceVariants.h"
#include "tests/support/QVTestApplication.h"

namespace {

void EnsureApplication() { QVEnsureTestApplication(); }

void Type(NimbView* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field->GetWidget(), &press);
    }
}

void Leave(NimbView* field) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field->GetWidget(), &out);
}

// One entry as a mask holds it: title, text field and popup.
NimbPtr<QVEntry> MakeEntry(int32_t fieldId) {
    const QByteArray json = QStringLiteral(R"({"format": "quorvel-objects", "version": 1,
      "module": "TestEntry", "code": "test", "objects": [
        {"class": "QVEntry", "members": [["iBounds", [0, 0, 260, 48]], ["iSubviews", [
            {"class": "NimbStaticText", "id": "t", "members": [["iBounds", [4, 2, 200, 16]],
                                                             ["iTitle", "Field"]]},
            {"class": "QVHashTextField", "id": "f", "members": [["iBounds", [4, 20, 200, 22]],
                                                              ["iPopup", {"ref": "p"}]]},
            {"class": "QVPopup", "id": "p", "members": [["iBounds", [210, 20, 20, 22]]]}]],
          ["iFramed", true], ["iAnpaID", %1], ["iPopup", {"ref": "p"}], ["iButton", null],
          ["iText", {"ref": "f"}], ["iTitle", {"ref": "t"}], ["iTextView", null],
          ["iPictureView", null], ["iCount", null]]}]})")
                                .arg(fieldId)
                                .toUtf8();
    return ReadEntryResource(json);
}

class DateTimeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_EQ(iManager->Init(), kNoErr);
        ASSERT_EQ(iEditor->FinishCreate(), kNoErr);
        iSizeCode = QVAppGlobals::GetInstance()->GetDateMode();
    }
    void TearDown() override {
        iEntries.clear();
        NimbMessageQueue::Get().Clear();
        QVAppGlobals::GetInstance()->SetDateMode(iSizeCode);
    }
    QVEntry* Add(int32_t fieldId) {
        NimbPtr<QVEntry> entry = MakeEntry(fieldId);
        if (!entry) return nullptr;
        entry->SetEditor(iEditor.get());
        entry->SetDefinition(iManager->GetOrCreateDefinition(fieldId));
        iEntries.push_back(std::move(entry));
        return iEntries.back().get();
    }
    // The deferred check runs once the posted messages arrive.
    void RunDeferredCheck() { (void)NimbMessageQueue::Get().DeliverPending(); }

    NimbPtr<QVEditorMgr> iManager = MakeNimb<QVEditorMgr>();
    NimbPtr<QVEditor> iEditor = MakeNimb<QVEditor>();
    std::vector<NimbPtr<QVEntry>> iEntries;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    uint32_t iSizeCode = 0;
};

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

TEST_F(DateTimeViewTest, DateFieldsTakeDigitsAndCompleteFromToday) {
    QVEntry* date = Add(11);
    ASSERT_NE(date, nullptr);
    QVDateView* view = date->GetDateView();
    ASSERT_NE(view, nullptr);
    // The date view took the text field's place in the entry.
    EXPECT_EQ(view->GetSuperview(), date);
    EXPECT_EQ(date->GetTextField()->GetSuperview(), nullptr);
    EXPECT_EQ(date->GetFirstFocusView(), view->GetDayField());
    EXPECT_EQ(date->GetLastFocusView(), view->GetYearField());

    Type(view->GetDayField(), "7");
    EXPECT_EQ(date->GetText(), "");  // month and year still unset
    Leave(view->GetDayField());
    const QString today =
        QString::number(QVDate::CurrentYear()) + TwoDigits(QVDate::CurrentMonth());
    EXPECT_EQ(date->GetText(), today + "07");
    EXPECT_EQ(view->GetDayField()->GetText(), "07");
    EXPECT_EQ(view->GetMonthField()->GetText(), TwoDigits(QVDate::CurrentMonth()));
    EXPECT_EQ(view->GetYearField()->GetText(), QString::number(QVDate::CurrentYear()));
    EXPECT_EQ(date->GetValueSpec().kindText, today + "07");
    EXPECT_TRUE(iEditor->IsModified());

    // Letters go at once; the year keeps four digits.
    Type(view->GetMonthField(), "x");
    EXPECT_EQ(view->GetMonthField()->GetText(), TwoDigits(QVDate::CurrentMonth()));
    view->GetYearField()->SetText("");
    Type(view->GetYearField(), "20215");
    EXPECT_EQ(view->GetYearField()->GetText(), "2021");
    RunDeferredCheck();
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
}

TEST_F(DateTimeViewTest, ImpossibleValuesAreReportedOnceTheFocusHasLeft) {
    QVEntry* date = Add(11);
    QVEntry* time = Add(62);  // Exif time taken
    ASSERT_NE(date, nullptr);
    ASSERT_NE(time, nullptr);
    ASSERT_NE(time->GetTimeView(), nullptr);
    // Each message names the field it is about.
    const auto named = [](QVEntry* entry, const char* message) {
        return QString::fromUtf8("“%1”: %2")
            .arg(entry->GetDefinition()->GetDisplayTitle(), QString::fromUtf8(message));
    };
    ASSERT_FALSE(date->GetDefinition()->GetDisplayTitle().isEmpty());
    struct Case {
        const char* name;
        QVEntry* entry;
        NimbView* field;
        QString typed;
        QString message;
    };
    const Case cases[] = {
        {"day 32", date, date->GetDateView()->GetDayField(), "32", named(date, "Invalid Date")},
        {"month 13", date, date->GetDateView()->GetMonthField(), "13", named(date, "Invalid Date")},
        {"hour 24", time, time->GetTimeView()->GetHourField(), "24", named(time, "Invalid Time")},
        {"second 75", time, time->GetTimeView()->GetSecondField(), "75",
         named(time, "Invalid Time")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        date->LoadValue(nullptr, nullptr);
        time->LoadValue(nullptr, nullptr);
        iAlerts.Clear();
        Type(c.field, c.typed);
        Leave(c.field);
        RunDeferredCheck();
        EXPECT_EQ(iAlerts.Texts(), QStringList({c.message}));
        // The save's check refuses the value with the same message.
        NimbWString message;
        EXPECT_FALSE(c.entry->CheckValue(message));
        EXPECT_EQ(message, c.message);
    }

    // Cleared fields make an unset value: no message, nothing to refuse.
    date->LoadValue(nullptr, nullptr);
    iAlerts.Clear();
    Leave(date->GetDateView()->GetDayField());
    RunDeferredCheck();
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
    NimbWString message;
    EXPECT_TRUE(date->CheckValue(message));
}

TEST_F(DateTimeViewTest, ValuesMoveBetweenRecordAndViews) {
    QVEntry* date = Add(11);
    QVEntry* sent = Add(25);  // Time Sent: a plain text field unless its filter says Time
    ASSERT_NE(date, nullptr);
    QVIimBuilder iim;
    iim.Number16(2, 0, 4).Text(2, 55, "20240305").Number16(1, 0, 4).Text(1, 80, "101112+0100");
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    ASSERT_EQ(record->ReadIIM(iim.Bytes()), kNoErr);

    date->LoadValue(record.get(), nullptr);
    QVDateView* view = date->GetDateView();
    EXPECT_EQ(view->GetDayField()->GetText(), "05");
    EXPECT_EQ(view->GetMonthField()->GetText(), "03");
    EXPECT_EQ(view->GetYearField()->GetText(), "2024");
    EXPECT_EQ(date->GetText(), "20240305");
    EXPECT_EQ(view->GetExifDate(), "2024:03:05");
    EXPECT_FALSE(view->GetDisplayText().isEmpty());
    EXPECT_FALSE(iEditor->IsModified());

    sent->LoadValue(record.get(), nullptr);
    EXPECT_EQ(sent->GetTimeView(), nullptr);
    EXPECT_EQ(sent->GetText(), "101112+0100");
    // Switching the field to a time filter gives it a time view over the value.
    sent->GetDefinition()->SetFilter(QVEntryControl::kFilterTime);
    sent->GetDefinition()->UpdateEntries();
    ASSERT_NE(sent->GetTimeView(), nullptr);
    EXPECT_EQ(sent->GetTimeView()->GetSuperview(), sent);
    sent->ShowText("14:35:09");
    EXPECT_EQ(sent->GetTimeView()->GetHourField()->GetText(), "14");
    EXPECT_EQ(sent->GetTimeView()->GetSecondField()->GetText(), "09");
    EXPECT_EQ(sent->GetText(), "14:35:09");
    // And back: the text field returns, the time view leaves.
    sent->GetDefinition()->SetFilter(QVEntryControl::kFilterNone);
    sent->GetDefinition()->UpdateEntries();
    EXPECT_EQ(sent->GetTimeView()->GetSuperview(), nullptr);
    EXPECT_EQ(sent->GetTextField()->GetSuperview(), sent);

    // Writing the date back after typing a new day.
    view->GetDayField()->SetText("");
    Type(view->GetDayField(), "24");
    Leave(view->GetDayField());
    ASSERT_TRUE(date->WriteIptcValue(record.get(), nullptr));
    EXPECT_EQ(record->GetDateCreated(), "20240324");
}

TEST_F(DateTimeViewTest, SizeCodePicksTheViewModule) {
    int widths[2] = {0, 0};
    const uint32_t codes[2] = {FourCC("ma10"), FourCC("ma05")};
    for (int i = 0; i < 2; ++i) {
        QVAppGlobals::GetInstance()->SetDateMode(codes[i]);
        QVEntry* date = Add(11);
        ASSERT_NE(date, nullptr);
        ASSERT_NE(date->GetDateView(), nullptr);
        widths[i] = date->GetDateView()->GetSize().width();
    }
    EXPECT_GT(widths[1], widths[0]);
}

TEST_F(DateTimeViewTest, TimeFieldsCompleteFromTheClock) {
    QVEntry* time = Add(62);
    ASSERT_NE(time, nullptr);
    QVTimeView* view = time->GetTimeView();
    ASSERT_NE(view, nullptr);
    Type(view->GetHourField(), "14");
    EXPECT_EQ(time->GetText(), "");  // partly typed: no time yet
    Leave(view->GetHourField());
    EXPECT_EQ(view->GetMinuteField()->GetText().size(), 2);
    EXPECT_EQ(view->GetSecondField()->GetText().size(), 2);
    EXPECT_TRUE(time->GetText().startsWith("14:")) << time->GetText().toStdString();
    EXPECT_EQ(time->GetText().size(), 8);
    RunDeferredCheck();
    EXPECT_TRUE(iAlerts.Texts().isEmpty());
    // A letter typed into a time field goes at once.
    Type(view->GetMinuteField(), "x");
    EXPECT_EQ(view->GetMinuteField()->GetText().size(), 2);
}

// The view modules as their resources are written: built and freed whole, the
// print text going with the window that holds it; each with one member name
// misspelt fails with an error and frees what it built.
TEST_F(DateTimeViewTest, ViewModulesAreBuiltAndFreedCleanly) {
    struct Module {
        const char* name;
        uint32_t code;
    };
    const Module modules[] = {{"DateViewModule01", FourCC("Dv01")},
                              {"DateViewModule05", FourCC("Dv05")},
                              {"TimeViewModule01", FourCC("Tv01")},
                              {"TimeViewModule05", FourCC("Tv05")}};
    for (const Module& module : modules) {
        SCOPED_TRACE(module.name);
        NimbPtr<NimbModule> built = NimbModule::Create(module.name, module.code);
        ASSERT_TRUE(built);
        built.reset();
        QFile file(
            QStringLiteral(":/objects/%1.%2.json")
                .arg(QLatin1String(module.name), QString::fromStdString(FourCCText(module.code))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QVResourceVariant& variant : QVMisspeltMembers(file.readAll(), "MisspeltView")) {
            SCOPED_TRACE(variant.what.toStdString());
            EXPECT_NE(QVBuildResource(variant.json), kNoErr);
        }
    }
}
