/*
 * Adds the calendar week and a year limit to the host's day, month and year popup. Typing goes
 * through the base class first, then the week of the entry's editor is updated. ValidateDate does
 * the same, but while the popup has the focus it only passes on the base's answer, so a half-typed
 * year is not replaced. The editor is reached through the entry, and either may be null.
 */
#include "modules/ostel/QVostelDateView.h"

#include <QAbstractButton>

#include "editor/QVDate.h"
#include "editor/QVEntry.h"
#include "modules/ostel/QVOSTELModule.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbTextField.h"

NIMB_DEFINE_CLASS(QVostelDateView, QVDateView)

QVostelDateView::QVostelDateView() = default;
QVostelDateView::~QVostelDateView() { FreeMembersOnce(); }

NimbErr QVostelDateView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = QVDateView::InitFromStream(stream);
    if (err != kNoErr) return err;
    // Set after the base has read its members, so that this rule has the last word over what was
    // read.
    SetZeroDayAllowed(false);
    return kNoErr;
}

NimbErr QVostelDateView::FinishCreate() {
    const NimbErr err = QVDateView::FinishCreate();
    for (NimbView* view : GetSubviews()) {
        auto* button = dynamic_cast<NimbButton*>(view);
        auto* widget = button ? qobject_cast<QAbstractButton*>(button->GetWidget()) : nullptr;
        // The null test comes first: a widget exists only when button is set, so GetCommand is not
        // called on null.
        if (!widget || button->GetCommand() != QVEntry::kCmdInsertToday) continue;
        NimbIcon icon;
        if (icon.Load(kInsertDateIcon)) widget->setIcon(icon.GetIcon());
        widget->setToolTip(NimbLocalizer::Localize(kInsertDateTooltip));
    }
    return err;
}

bool QVostelDateView::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPlaceholder) return true;
    return QVDateView::HandleMessage(message);
}

bool QVostelDateView::HandleFieldTyping(NimbMessage& message) {
    const bool answer = QVDateView::HandleFieldTyping(message);
    if (QVEntry* entry = GetEntry(); entry && entry->GetEditor())
        QVOSTELModule::UpdateCalendarWeek(entry->GetEditor());
    return answer;
}

bool QVostelDateView::ValidateDate() {
    const bool valid = QVDateView::ValidateDate();
    if (HasFocus()) return valid;
    QVDate* date = GetDate();
    if (valid && date && !QVOSTELModule::IsYearInRange(date->GetYear())) {
        NimbAlert::Note(QVOSTELModule::YearRangeText());
        // Typed into the year field as the user would: day and month stay,
        // even a 29 February that this year lacks (the save then says so).
        NimbWString year = QString::number(QVDate::CurrentYear());
        if (NimbTextField* field = GetYearField()) field->SetText(year);
        (void)ParseYear(year);
        UpdateFields();
        // The entry and its editor learn of the new year as of typing.
        CommitToEntry();
    }
    // Runs after the year may have been replaced, so the week belongs to the year that stays.
    if (QVEntry* entry = GetEntry(); entry && entry->GetEditor())
        QVOSTELModule::UpdateCalendarWeek(entry->GetEditor());
    return valid;
}
