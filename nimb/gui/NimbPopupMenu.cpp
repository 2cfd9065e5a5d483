/*
 * Keeps an index value and a QComboBox's current entry in step. Changes made by the program go
 * through SetValue with the combo's signals blocked, while a user's pick arrives by the activated
 * signal and goes on to UserChangedValue. Entries must be in place before a value is set, because
 * SetValue turns an index without an entry into -1.
 */
#include "nimb/gui/NimbPopupMenu.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbPopupMenu, NimbControl)

NimbPopupMenu::NimbPopupMenu() { iValue = -1; }
NimbPopupMenu::~NimbPopupMenu() { FreeMembersOnce(); }

QWidget* NimbPopupMenu::MakeWidget() {
    auto* combo = new QComboBox();
    QObject::connect(combo, &QComboBox::activated, combo,
                     [this](int index) { UserChangedValue(index); });
    return combo;
}

NimbErr NimbPopupMenu::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString choices;
    (void)ReadOptionalWString(stream, "iChoices", choices);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetChoices(SplitLines(choices));
    SetValue(iResourceValue);
    return kNoErr;
}

void NimbPopupMenu::SetChoices(const QStringList& choices) {
    auto* combo = static_cast<QComboBox*>(GetWidget());
    if (!combo) return;
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(choices);
    }
    // The index is kept, not the text: value 3 stays 3 in a new list of five entries and becomes
    // -1 in a list of two.
    SetValue(iValue);
}

void NimbPopupMenu::AppendChoice(const NimbWString& text) {
    if (auto* combo = static_cast<QComboBox*>(GetWidget())) {
        const QSignalBlocker blocker(combo);
        combo->addItem(text);
        // Qt makes the first item added to an empty combo current; this puts back the index held,
        // -1 included.
        combo->setCurrentIndex(iValue);
    }
}

void NimbPopupMenu::ClearChoices() { SetChoices({}); }

int32_t NimbPopupMenu::CountChoices() {
    auto* combo = static_cast<QComboBox*>(GetWidget());
    return combo ? combo->count() : 0;
}

NimbWString NimbPopupMenu::GetChoiceText(int32_t index) {
    auto* combo = static_cast<QComboBox*>(GetWidget());
    return combo && index >= 0 && index < combo->count() ? combo->itemText(index) : NimbWString();
}

void NimbPopupMenu::SetValue(int32_t value) {
    if (value < 0 || value >= CountChoices()) value = -1;
    NimbControl::SetValue(value);
    if (auto* combo = static_cast<QComboBox*>(GetWidget())) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(value);
    }
}

void NimbPopupMenu::Choose(int32_t index) {
    if (index < 0 || index >= CountChoices()) return;
    SetValue(index);
    // setCurrentIndex does not emit activated, so the user's path is called by hand.
    UserChangedValue(index);
}
