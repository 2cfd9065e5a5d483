/*
 * Keeps the control's value and a Qt check box in step both ways: clicks go through
 * UserChangedValue, changes by the program through SetValue.
 */
#include "nimb/gui/NimbCheckBox.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbCheckBox, NimbControl)

NimbCheckBox::NimbCheckBox() = default;
NimbCheckBox::~NimbCheckBox() { FreeMembersOnce(); }

QWidget* NimbCheckBox::MakeWidget() {
    auto* box = new QCheckBox();
    // Qt emits clicked for the user or click(), not for setChecked, so the call in SetValue does
    // not come back through here.
    QObject::connect(box, &QCheckBox::clicked, box,
                     [this](bool checked) { UserChangedValue(checked ? 1 : 0); });
    return box;
}

void NimbCheckBox::SetTitle(const NimbWString& title) {
    NimbControl::SetTitle(title);
    if (auto* box = static_cast<QCheckBox*>(GetWidget())) box->setText(title);
}

void NimbCheckBox::SetValue(int32_t value) {
    // Any nonzero value is stored as 1, so 5 becomes 1.
    NimbControl::SetValue(value != 0 ? 1 : 0);
    if (auto* box = static_cast<QCheckBox*>(GetWidget())) {
        const QSignalBlocker blocker(box);
        box->setChecked(value != 0);
    }
}

void NimbCheckBox::Click() {
    if (auto* box = static_cast<QCheckBox*>(GetWidget())) box->click();
}
