/*
 * Pops up a menu from a small tool button and passes the chosen item's command on to the target
 * recorded with it. PopUpMenu has the menu emptied and filled afresh at each press;
 * AppendInsertItem then adds to the menu and to iInserts together. An item carries no command of
 * its own but sends kCmdInsert, and HandleInsertCommand finds the entry by the item's position.
 * The two lists must therefore stay equal in length and order.
 */
#include "editor/QVInsertControl.h"

#include <QToolButton>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbIcon.h"

NIMB_DEFINE_CLASS(QVInsertControl, NimbControl)

QVInsertControl::QVInsertControl() = default;
QVInsertControl::~QVInsertControl() { FreeMembersOnce(); }

NimbErr QVInsertControl::FinishCreate() {
    const NimbErr err = NimbControl::FinishCreate();
    if (!iMenu) {
        iMenu = MakeNimb<NimbMenu>();
        (void)iMenu->InitMenu({});
    }
    if (auto* button = qobject_cast<QToolButton*>(GetWidget())) {
        NimbIcon icon;
        if (icon.Load(kIconName))
            button->setIcon(icon.GetIcon());
        else
            button->setText(QStringLiteral("\u25BE"));
    }
    return err;
}

void QVInsertControl::FreeMembers() {
    iInserts.clear();
    iMenu.reset();
    NimbControl::FreeMembers();
}

QWidget* QVInsertControl::MakeWidget() {
    auto* button = new QToolButton();
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Reacts to the press, not the click, so the menu opens while the mouse button is still down.
    QObject::connect(button, &QToolButton::pressed, button, [this] { PopUpMenu(); });
    return button;
}

bool QVInsertControl::ShowsIcon() const {
    auto* button = qobject_cast<QToolButton*>(const_cast<QVInsertControl*>(this)->GetWidget());
    return button && !button->icon().isNull();
}

bool QVInsertControl::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdInsert) return HandleInsertCommand(message);
    return NimbControl::HandleMessage(message);
}

bool QVInsertControl::UpdateMenu(NimbMessage& message) {
    // An enable query must not rebuild the menu, as that would delete its items.
    if (!message.IsEnableQuery()) FillMenu();
    return true;
}

void QVInsertControl::FillMenu() {
    iInserts.clear();
    if (iMenu) iMenu->DeleteAllItems();
}

NimbMenuItem* QVInsertControl::AppendInsertItem(const NimbWString& text, uint32_t command,
                                                NimbMessageHandler* target) {
    if (!iMenu) return nullptr;
    // Items put into the menu another way would shift the positions: the third item answers with
    // iInserts[2].
    iInserts.push_back(Insert{command, target});
    return iMenu->AppendItem(text, kCmdInsert, this);
}

bool QVInsertControl::HandleInsertCommand(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbMenuItem* item = NimbMenuItem::FromMessage(message);
    const int32_t index = item && iMenu ? iMenu->IndexOf(item) : -1;
    if (index < 0 || size_t(index) >= iInserts.size()) return true;
    const Insert& insert = iInserts[size_t(index)];
    return NimbMessage::Send(this, insert.target, insert.command);
}

void QVInsertControl::PopUpMenu() {
    QWidget* widget = GetWidget();
    if (!widget || !iMenu) return;
    NimbMessage update(kCmdInsert, this, this);
    (void)UpdateMenu(update);
    (void)iMenu->PopUp(widget->mapToGlobal(QPoint(2, widget->height())));
    // The menu can take the mouse release, which would leave the button drawn as pressed.
    if (auto* button = qobject_cast<QToolButton*>(widget)) button->setDown(false);
}
