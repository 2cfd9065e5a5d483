/*
 * Wraps a Qt push button so that a click, by the user or through Click, sends the control's
 * command.
 */
#include "nimb/gui/NimbButton.h"

#include <QPushButton>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbButton, NimbControl)

NimbButton::NimbButton() = default;
NimbButton::~NimbButton() { FreeMembersOnce(); }

QWidget* NimbButton::MakeWidget() {
    auto* button = new QPushButton();
    // In a dialog, Return presses a focused auto-default button; this one does not take it.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { (void)SendCommand(); });
    return button;
}

void NimbButton::SetTitle(const NimbWString& title) {
    NimbControl::SetTitle(title);
    if (auto* button = static_cast<QPushButton*>(GetWidget())) button->setText(title);
}

void NimbButton::Click() {
    if (auto* button = static_cast<QPushButton*>(GetWidget())) button->click();
}
