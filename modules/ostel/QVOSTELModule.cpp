/*
 * Connects the editors to the customer mask's rules. Start publishes the module through three
 * globals: the mask id, the editor delegate and gInstance; FreeMembers takes them back. In
 * between, HandleMessage routes the editors' queries to virtual handlers, which either derive the
 * calendar week from the dates or check the time and dates before a save. The rules themselves are
 * static and take an editor, so they also work without a running module.
 */
#include "modules/ostel/QVOSTELModule.h"

#include <QWidget>

#include "editor/QVDate.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHashTextField.h"
#include "modules/ostel/QVostelEntry.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbTextField.h"
#include "plugin/QVPluginModule.h"

NIMB_DEFINE_CLASS(QVOSTELModule, NimbModule)

namespace {

QVOSTELModule* gInstance = nullptr;  // the running module; it clears this itself

// Begins with a space because it is appended directly to the field title. The umlaut makes it
// UTF-8, so it has to be read with fromUtf8.
constexpr const char* kInvalidSuffix = " ist ungültig.";

// Null when the sender is no editor; the handlers pass that on, and the week is then not filled
// and the check lets the save go on.
QVEditor* EditorOf(const NimbMessage& message) {
    return dynamic_cast<QVEditor*>(message.GetSender());
}

// What a broadcast date field holds, as the save sees it.
enum class DateState { kEmpty, kValid, kInvalid, kOutOfRange };

// Looks at the date the view shows first and at the entry's text second, because a half-typed date
// would otherwise count as empty. The text is parsed into a local date, so judging changes nothing
// in the entry. An unedited 1975 from the file is valid, while the same year typed in is out of
// range.
DateState JudgeDate(QVEntry* entry) {
    const NimbWString text = entry->GetText();
    QVDateView* view = entry->GetDateView();
    QVDate* shown = view ? view->GetDate() : nullptr;
    // Parts typed without a whole date yet have no text, and are no date.
    if (shown && !shown->IsEmpty() && !shown->IsValid()) return DateState::kInvalid;
    if (text.isEmpty()) return DateState::kEmpty;
    QVDate date;
    if (!date.SetFromText(text)) return DateState::kInvalid;
    // A date as the file had it stays: the range is for what the desk enters.
    if (entry->IsEdited() && !QVOSTELModule::IsYearInRange(date.GetYear()))
        return DateState::kOutOfRange;
    return DateState::kValid;
}

}  // namespace

QVOSTELModule::QVOSTELModule() = default;
// The cleanup has to start here: once the base destructor runs, a virtual call no longer reaches
// this class's FreeMembers.
QVOSTELModule::~QVOSTELModule() { FreeMembersOnce(); }

// Null until Start has succeeded, not just until the module is constructed.
QVOSTELModule* QVOSTELModule::GetInstance() { return gInstance; }

NimbErr QVOSTELModule::AddResources() {
    return QVPluginModule::AddResources(QStringLiteral(":/ostel"));
}

// The instance and the delegate are cleared only while they still point to this module, so another
// module's registration survives. The base class is freed last.
void QVOSTELModule::FreeMembers() {
    if (gInstance == this) gInstance = nullptr;
    if (QVEditor::GetEditorDelegate() == this) QVEditor::SetEditorDelegate(nullptr);
    if (QVEditorMgr::GetCustomMaskId() == kMaskCode) {
        QVEditorMgr::ResetCustomMaskId();
        // Field titles are kept per mask: the standard mask's are asked again.
        if (QVEntryControl::GetCustomMaskCode() == int32_t(kMaskCode))
            QVEntryControl::SetCustomMaskCode(0);
    }
    NimbModule::FreeMembers();
}

NimbErr QVOSTELModule::InitFromStream(NimbObjStream& stream) {
    return NimbModule::InitFromStream(stream);
}

bool QVOSTELModule::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case QVEditor::kMsgQueryCompulsory:
            return CheckFields(message);
        case QVEditor::kMsgQueryEntriesBound:
            return HandleEntriesBound(message);
        case QVEditor::kMsgQueryWillSave:
            return HandleBeforeSave(message);
        case QVEditor::kMsgQueryAssetSet:
            return HandleAssetSet(message);
        default:
            return NimbModule::HandleMessage(message);
    }
}

NimbErr QVOSTELModule::Start() {
    // When the base fails to start, none of the globals has been touched yet.
    const NimbErr err = NimbModule::Start();
    if (err != kNoErr) return err;
    // The first plug-in that brings a mask wins; later ones keep theirs.
    QVEditorMgr::SetCustomMaskId(kMaskCode);
    if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) manager->SetCanEditTitles(false);
    QVEditor::SetEditorDelegate(this);
    QVHashTextField::SetTypeAheadEnabled(true);
    gInstance = this;
    return kNoErr;
}

bool QVOSTELModule::HandleBeforeSave(NimbMessage& message) {
    // An enable query is answered without touching the caption; only the real message fills the
    // week.
    if (!message.IsEnableQuery()) FillCalendarWeek(EditorOf(message));
    return true;
}

bool QVOSTELModule::HandleEntriesBound(NimbMessage&) { return true; }

bool QVOSTELModule::HandleAssetSet(NimbMessage& message) { return HandleBeforeSave(message); }

bool QVOSTELModule::CheckFields(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    QVEditor* editor = EditorOf(message);
    return !editor || CheckEditor(editor);
}

void QVOSTELModule::FillCalendarWeek(QVEditor* editor) { FillCalendarWeekOf(editor); }

// Goes through the running module's virtual method, so that an override in a derived module takes
// effect here too.
void QVOSTELModule::UpdateCalendarWeek(QVEditor* editor) {
    if (QVOSTELModule* module = GetInstance())
        module->FillCalendarWeek(editor);
    else
        FillCalendarWeekOf(editor);
}

void QVOSTELModule::FillCalendarWeekOf(QVEditor* editor) {
    if (!editor) return;
    QVEntry* week = editor->FindEntry(kWeekField);
    if (!week) return;
    QVEntry* source = nullptr;
    // The first field with any text decides, even when its text is no real date: the week is then
    // emptied and field 26 is not tried.
    for (const int32_t field : {kFirstDateField, kSecondDateField}) {
        QVEntry* entry = editor->FindEntry(field);
        if (entry && !entry->GetText().isEmpty()) {
            source = entry;
            break;
        }
    }
    NimbWString text;
    // Without a source, a view or a date the text stays empty, which clears a week left over from
    // an earlier date.
    QVDateView* view = source ? source->GetDateView() : nullptr;
    if (const QVDate* date = view ? view->GetDate() : nullptr) text = CalendarWeekText(*date);
    // An unchanged week is no change of the caption.
    if (week->GetText() != text) week->SetText(text);
}

NimbWString QVOSTELModule::CalendarWeekText(const QVDate& date) {
    if (!date.IsValid()) return {};
    int32_t week = 0, year = 0;
    // The year is the one the week belongs to, not the date's own: 1 January 2021 lies in ISO week
    // 53 of 2020 and gives "KW532020", while 4 January 2021 gives "KW012021".
    date.GetWeekOfYear(week, year);
    if (week <= 0) return {};
    return QStringLiteral("KW%1%2")
        .arg(week, 2, 10, QLatin1Char('0'))
        .arg(year, 4, 10, QLatin1Char('0'));
}

bool QVOSTELModule::CheckEditor(QVEditor* editor) {
    if (!editor) return true;
    // A missing field 14, or one of another class, skips the time check. A wrong time ends the
    // check before the dates are looked at, and no alert is raised here for it.
    if (auto* time = dynamic_cast<QVostelEntry*>(editor->FindEntry(kTimeField)))
        if (!time->CheckTime(time->GetText())) return false;

    QVEntry* dates[] = {editor->FindEntry(kFirstDateField), editor->FindEntry(kSecondDateField)};
    // Must run before the dates are judged, or parts still being typed would be missed. Views
    // without the focus are left alone.
    for (QVEntry* entry : dates) {
        QVDateView* view = entry ? entry->GetDateView() : nullptr;
        if (!view || !view->HasFocus()) continue;
        // Leaving the fields makes the view take over what was typed.
        for (NimbTextField* field :
             {view->GetDayField(), view->GetMonthField(), view->GetYearField()})
            if (field && field->HasFocus() && field->GetWidget()) field->GetWidget()->clearFocus();
    }
    // Stops at the first bad date, so the user gets one message at a time, field 11 before field
    // 26.
    for (QVEntry* entry : dates) {
        if (!entry) continue;
        const DateState state = JudgeDate(entry);
        if (state == DateState::kEmpty || state == DateState::kValid) continue;
        // This message says it all: the check the view scheduled on leaving
        // its fields would tell it a second time.
        (void)entry->CancelPendingCheck();
        NimbWString text =
            FieldTitle(entry) + NimbLocalizer::Localize(QString::fromUtf8(kInvalidSuffix));
        if (state == DateState::kOutOfRange) text += QLatin1Char(' ') + YearRangeText();
        NimbAlert::Note(text);
        return false;
    }
    return true;
}

// Worked out anew on each call, so the limit moves on when the year changes during a session.
int32_t QVOSTELModule::LastYear() { return QVDate::CurrentYear() + kYearsAhead; }

// Both ends are included: in 2024 the years 1980 to 2026 pass, 1979 and 2027 do not.
bool QVOSTELModule::IsYearInRange(int32_t year) { return year >= kFirstYear && year <= LastYear(); }

NimbWString QVOSTELModule::YearRangeText() {
    // Localized before the years are put in, so the text that is looked up stays the same every
    // year.
    return NimbLocalizer::Localize(
               QStringLiteral("Das OSTEL Module erlaubt keine Werte die vor %1 oder nach %2 "
                              "liegen."))
        .arg(kFirstYear)
        .arg(LastYear());
}

// Without an entry or a definition the title is empty, and the message then starts with the
// suffix.
NimbWString QVOSTELModule::FieldTitle(const QVEntry* entry) {
    const QVEntryControl* definition = entry ? entry->GetDefinition() : nullptr;
    return definition ? definition->GetDisplayTitle() : NimbWString();
}
