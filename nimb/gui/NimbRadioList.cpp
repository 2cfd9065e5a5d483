/*
 * Shows an index value as a column of radio buttons in a plain widget, with a QButtonGroup whose
 * ids are the entry indexes. A click by the user or by Choose reports its id to UserChangedValue,
 * while SetValue checks buttons with the group's signals blocked. SetChoices replaces the buttons
 * and then applies the held value again.
 */
#include "nimb/gui/NimbRadioList.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbRadioList, NimbControl)

NimbRadioList::NimbRadioList() { iValue = -1; }
NimbRadioList::~NimbRadioList() { FreeMembersOnce(); }

QWidget* NimbRadioList::MakeWidget() {
    auto* widget = new QWidget();
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    iGroup = new QButtonGroup(widget);
    QObject::connect(iGroup, &QButtonGroup::idClicked, widget,
                     [this](int id) { UserChangedValue(id); });
    return widget;
}

NimbErr NimbRadioList::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString choices;
    (void)ReadOptionalWString(stream, "iChoices", choices);
    if (stream.GetError() != kNoErr) return stream.GetError();
    SetChoices(SplitLines(choices));
    // The value was read before the buttons existed.
    SetValue(iResourceValue);
    return kNoErr;
}

void NimbRadioList::SetChoices(const QStringList& choices) {
    QWidget* widget = GetWidget();
    // MakeWidget sets iGroup, so GetWidget has to run before iGroup is tested.
    if (!widget || !iGroup) return;
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton* button : iGroup->buttons()) {
        iGroup->removeButton(button);
        delete button;
    }
    for (int i = 0; i < choices.size(); ++i) {
        auto* button = new QRadioButton(choices[i], widget);
        iGroup->addButton(button, i);
        widget->layout()->addWidget(button);
        // A child added to a widget already on screen stays hidden until told:
        // panels that fill their lists after showing would show none.
        if (widget->isVisible()) button->show();
    }
    SetValue(iValue);
}

int32_t NimbRadioList::CountChoices() const {
    return iGroup ? int32_t(iGroup->buttons().size()) : 0;
}

void NimbRadioList::SetValue(int32_t value) {
    if (value < 0 || value >= CountChoices()) value = -1;
    NimbControl::SetValue(value);
    if (!iGroup) return;
    const QSignalBlocker blocker(iGroup);
    // An exclusive group cannot show "none" while a button is checked.
    iGroup->setExclusive(false);
    // The ids run from 0, so a value of -1 matches no button and unchecks them all.
    for (QAbstractButton* button : iGroup->buttons())
        button->setChecked(iGroup->id(button) == value);
    iGroup->setExclusive(true);
}

void NimbRadioList::Choose(int32_t index) {
    // A real click takes the same path as the user's, so a disabled button does nothing; an index
    // without a button gives null and is ignored.
    if (QAbstractButton* button = iGroup ? iGroup->button(index) : nullptr) button->click();
}
