/*
 * Gives entries special behaviour by field id: date fields drive the calendar week, the time field
 * is checked, some fields are grey. Leaving the time field posts kCmdCheckTime to the entry
 * itself; HandleMessage later runs CheckTime, which lets JudgeTime decide and then writes the
 * completed time back or tells what is wrong. iTimeCheckPending is true from posting until
 * delivery or cancelling, which limits the queue to one check per entry. CreateDateView loads the
 * date popup from a module and takes it out of there.
 */
#include "modules/ostel/QVostelEntry.h"

#include <QAbstractButton>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEntryControl.h"
#include "editor/QVHashTextField.h"
#include "modules/ostel/QVOSTELModule.h"
#include "modules/ostel/QVostelDateView.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVAppGlobals.h"

NIMB_DEFINE_CLASS(QVostelEntry, QVEntry)

namespace {

constexpr int32_t kHoursInDay = 24;
constexpr int32_t kMinutesInHour = 60;
// "hh:mm"
constexpr qsizetype kTimeLength = 5;
// Also the number of places before the colon, so mid(kColonAt) yields the colon and the minutes.
constexpr qsizetype kColonAt = 2;

constexpr const char* kFormatMessage = "Die Zeitangabe bitte in der Form ##:## angeben.";
constexpr const char* kHoursMessage = "Die Stunden bitte zwischen 0 und 23 angeben.";
constexpr const char* kMinutesMessage = "Die Minuten bitte zwischen 0 und 59 angeben.";

struct ButtonLook {
    uint32_t command;
    const char* icon;
    // The keys stay as the desk's translations know them; the texts are
    // spelt right.
    const char* tooltip;
};
constexpr ButtonLook kButtonLooks[] = {
    {QVEntry::kCmdInsertToday, "10010",
     "$$$/EditorMaskCustomModule/tooltip/Set todays date=Set today's date"},
    {QVEntry::kCmdOpenThesaurus, "Thesaurus",
     "$$$/EditorMaskCustomModule/tooltip/Show Thesaurus=Show Thesaurus"},
    {QVEntry::kCmdSortUp, "MoveUp",
     "$$$/EditorMaskCustomModule/tooltip/Sort accending=Sort ascending"},
    {QVEntry::kCmdSortDown, "MoveDown",
     "$$$/EditorMaskCustomModule/tooltip/Sort decending=Sort descending"},
    {QVEntry::kCmdEditLarge, "10003",
     "$$$/EditorMaskCustomModule/tooltip/Open Text Editor=Open Text Editor"},
    {QVEditor::kMsgOpenFileQueued, "FolderOpen",
     "$$$/EditorMaskCustomModule/tooltip/Open in other application=Open in other application"},
    {QVEditor::kMsgShowPreview, "DocumentIconGallery",
     "$$$/EditorMaskCustomModule/tooltip/Show Preview=Show Preview"},
};

// -1 marks a non-digit, so a letter cannot be taken for the digit 0.
int32_t Digit(QChar c) { return c.isDigit() ? c.digitValue() : -1; }

// The two dates the calendar week depends on; the digitized date gets the popup but does not move
// the week.
bool IsDateField(int32_t fieldId) {
    return fieldId == QVOSTELModule::kFirstDateField || fieldId == QVOSTELModule::kSecondDateField;
}

}  // namespace

QVostelEntry::QVostelEntry() = default;
QVostelEntry::~QVostelEntry() { FreeMembersOnce(); }

// The queued message holds plain pointers to this entry, so it must be gone before the entry is.
// With nothing pending the queue is left alone; without an application only the flag is cleared.
void QVostelEntry::CancelTimeCheck() {
    if (iTimeCheckPending)
        if (NimbApplication* app = NimbApplication::GetApplication())
            (void)app->RemovePostedMessages(this);
    iTimeCheckPending = false;
}

void QVostelEntry::FreeMembers() {
    CancelTimeCheck();
    QVEntry::FreeMembers();
}

void QVostelEntry::ResetValue() {
    CancelTimeCheck();
    QVEntry::ResetValue();
}

NimbErr QVostelEntry::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = QVEntry::InitFromStream(stream);
    iTimeCheckPending = false;
    return err;
}

NimbErr QVostelEntry::FinishCreate() {
    const NimbErr err = QVEntry::FinishCreate();
    DecorateButtons();
    return err;
}

void QVostelEntry::DecorateButtons() {
    for (NimbView* view : GetSubviews()) {
        auto* button = dynamic_cast<NimbButton*>(view);
        auto* widget = button ? qobject_cast<QAbstractButton*>(button->GetWidget()) : nullptr;
        if (!widget) continue;
        const auto look = std::find_if(std::begin(kButtonLooks), std::end(kButtonLooks),
                                       [button](const ButtonLook& candidate) {
                                           return candidate.command == button->GetCommand();
                                       });
        if (look == std::end(kButtonLooks)) continue;
        NimbIcon icon;
        // A picture that fails to load does not cost the button its tooltip.
        if (icon.Load(look->icon)) widget->setIcon(icon.GetIcon());
        widget->setToolTip(NimbLocalizer::Localize(look->tooltip));
    }
}

bool QVostelEntry::HandleMessage(NimbMessage& message) {
    if (message.GetCode() != kCmdCheckTime) return QVEntry::HandleMessage(message);
    if (message.IsEnableQuery()) return true;
    // Cleared before the check: the alert and the focus change in CheckTime may bring another
    // field exit, which must be able to post again.
    iTimeCheckPending = false;
    (void)CheckTime(GetText());
    return true;
}

bool QVostelEntry::IsProtected() const {
    return GetFieldId() == QVOSTELModule::kWeekField || QVEntry::IsProtected();
}

void QVostelEntry::SetText(const NimbWString& text) {
    // The base takes the text first, as the week depends on the new date. The week field is no
    // date field, so a week written through here starts no second round.
    QVEntry::SetText(text);
    if (IsDateField(GetFieldId())) QVOSTELModule::UpdateCalendarWeek(GetEditor());
}

bool QVostelEntry::HandleFieldExit(NimbMessage& message) {
    const bool answer = QVEntry::HandleFieldExit(message);
    if (message.IsEnableQuery() || GetFieldId() != QVOSTELModule::kTimeField || iTimeCheckPending)
        return answer;
    // Checked once the field exit has run to its end (a completion taken
    // by the exit is part of the time).
    NimbApplication* app = NimbApplication::GetApplication();
    // Tested before the flag is set; a flag set with no message to clear it would block later
    // checks.
    if (!app) return answer;
    iTimeCheckPending = true;
    app->QueueMessage(std::make_unique<NimbMessage>(kCmdCheckTime, this, this));
    return answer;
}

bool QVostelEntry::HandleInsertToday(NimbMessage& message) {
    const bool answer = QVEntry::HandleInsertToday(message);
    const QVEntryControl* definition = GetDefinition();
    if (!message.IsEnableQuery() && definition &&
        definition->GetFilter() == QVEntryControl::kFilterDate && IsDateField(GetFieldId()))
        QVOSTELModule::UpdateCalendarWeek(GetEditor());
    return answer;
}

QVDateView* QVostelEntry::CreateDateView() {
    const int32_t field = GetFieldId();
    if (!IsDateField(field) && field != QVOSTELModule::kDigitizedDateField)
        return QVEntry::CreateDateView();
    NimbPtr<NimbModule> module =
        NimbModule::Load(QVOSTELModule::kDateViewModuleName, QVOSTELModule::kDateViewModuleCode);
    // Without its popup the field works as a plain text field.
    if (!module) return nullptr;
    // The date view may be the module's root object itself or a direct child of a root view;
    // deeper levels are not searched.
    auto* view = dynamic_cast<QVDateView*>(module->GetRootObject());
    if (!view)
        if (auto* root = dynamic_cast<NimbView*>(module->GetRootObject()))
            for (NimbView* sub : root->GetSubviews())
                if ((view = dynamic_cast<QVDateView*>(sub))) break;
    if (!view) return nullptr;
    // The view and its print text leave the module's window: the entry
    // keeps them when the module goes.
    NimbView* extra = view->GetExtraView();
    if (extra && extra->GetSuperview())
        view->AdoptExtraView(extra->GetSuperview()->RemoveSubview(extra));
    // release() gives up the owning pointer, which would otherwise delete the view at the end of
    // the statement. The caller gets a raw pointer to a view the module no longer holds.
    if (NimbView* parent = view->GetSuperview())
        (void)parent->RemoveSubview(view).release();
    else
        (void)module->TakeObject(view).release();
    view->SetEntry(this);
    NimbView* anchor = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    if (anchor) {
        const QRect frame = anchor->GetFrame();
        // Slightly up and left of the text, but never negative: an anchor at x 50 gives 48, one at
        // x 1 gives 0.
        view->MoveTo(std::max(0, frame.x() - 2), std::max(0, frame.y() - 2));
    }
    view->Show();
    if (extra) extra->Show();
    return view;
}

QVTimeView* QVostelEntry::CreateTimeView() {
    // The desk's time view is the one of the middle editor size, whatever
    // size the editors have.
    QVAppGlobals* globals = QVAppGlobals::GetInstance();
    const uint32_t size = globals->GetDateMode();
    // The size is shared by the whole program, so it is put back as soon as the base has built the
    // view; a return between the two calls would leave it changed for others.
    globals->SetDateMode(QVAppGlobals::kSizeCode10);
    QVTimeView* view = QVEntry::CreateTimeView();
    globals->SetDateMode(size);
    return view;
}

bool QVostelEntry::HasGreyGround(int32_t fieldId) {
    constexpr int32_t kGreyFields[] = {2, 5, 8, 10, 12, 16};
    return std::find(std::begin(kGreyFields), std::end(kGreyFields), fieldId) !=
           std::end(kGreyFields);
}

bool QVostelEntry::UpdateEditable() {
    // The base runs first, so that the grey is laid over whatever colour it sets.
    const bool changed = QVEntry::UpdateEditable();
    if (!iTextField || !HasGreyGround(GetFieldId())) return changed;
    iTextField->SetBackgroundColor(QColor(kGreyGround));
    // A line edit paints its ground in the base colour.
    if (QWidget* widget = iTextField->GetWidget()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, QColor(kGreyGround));
        widget->setPalette(palette);
    }
    return true;
}

// Pads the hours to two places by where the first colon stands, then tests length, digits and
// ranges in that order. "7:05" has its colon at 1 and becomes "07:05"; "1230" (index -1) and
// "123:00" (index 3) fail at once. On failure the text stays as typed.
QVostelEntry::TimeCheck QVostelEntry::JudgeTime(const NimbWString& text) {
    TimeCheck check;
    check.text = text;
    // An empty time passes: the field may be left blank.
    if (text.isEmpty()) return check;
    auto fail = [&check](const char* message) {
        check.ok = false;
        check.message = QString::fromUtf8(message);
        return check;
    };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    NimbWString time;
    if (colon == 0)
        time = QStringLiteral("00") + text;
    else if (colon == 1)
        time = QStringLiteral("0") + text;
    else if (colon == kColonAt)
        time = text;
    else
        return fail(kFormatMessage);
    // Also guards the fixed positions read below; "12:300" has six characters and stops here.
    if (time.size() != kTimeLength) return fail(kFormatMessage);
    // Every other place holds a digit: a letter is no time, not a zero.
    for (const qsizetype at : {0, 1, 3, 4})
        if (Digit(time.at(at)) < 0) return fail(kFormatMessage);
    const int32_t hours = 10 * Digit(time.at(0)) + Digit(time.at(1));
    const int32_t minutes = 10 * Digit(time.at(3)) + Digit(time.at(4));
    // 24 passes here because it is turned into 00 below; 25 is the first hour refused.
    if (hours > kHoursInDay) return fail(kHoursMessage);
    if (minutes >= kMinutesInHour) return fail(kMinutesMessage);
    // Midnight is written 00.
    if (hours == kHoursInDay) time = QStringLiteral("00") + time.mid(kColonAt);
    check.text = time;
    return check;
}

bool QVostelEntry::CheckTime(const NimbWString& text) {
    const TimeCheck check = JudgeTime(text);
    if (check.ok) {
        // Written only when completion changed something: "09:30" is left alone, "9:30" is
        // replaced.
        if (check.text != text) SetText(check.text);
        return true;
    }
    const NimbWString title = QVOSTELModule::FieldTitle(this);
    const NimbWString message = NimbLocalizer::Localize(check.message);
    NimbAlert::Note(title.isEmpty() ? message : title + QStringLiteral(": ") + message);
    FocusTextField();
    return false;
}

void QVostelEntry::FocusTextField() {
    if (!IsVisible() || !iTextField) return;
    // Without an editor window there is nothing to focus in, and the call does nothing.
    if (QVEditor* editor = GetEditor(); editor && editor->GetEditorWindow()) iTextField->Focus();
}
