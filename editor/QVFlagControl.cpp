#include "editor/QVFlagControl.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include "editor/QVEntry.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(QVFlagControl, NimbControl)

namespace {
// One letter per mode on the button, so the mode shows without icons.
const char* const kModeMarks[] = {"R", "E", "-", "+", "^", "0"};
}  // namespace

QVFlagControl::QVFlagControl() = default;
QVFlagControl::~QVFlagControl() { FreeMembersOnce(); }

NimbErr QVFlagControl::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbObject* entry = nullptr;
    if (stream.NextMemberName() == "iEntry") err = stream.ReadReference("iEntry", entry);
    iEntry = dynamic_cast<QVEntry*>(entry);
    return err;
}

NimbErr QVFlagControl::FinishCreate() {
    const NimbErr err = NimbControl::FinishCreate();
    LoadResources();
    return err;
}

void QVFlagControl::FreeMembers() {
    iEntry = nullptr;
    NimbControl::FreeMembers();
}

QWidget* QVFlagControl::MakeWidget() {
    auto* button = new QToolButton();
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void QVFlagControl::LoadResources() { PrepareMenu(); }

void QVFlagControl::InitWithEntry(QVEntry* entry, const QRect& frame) {
    SetFrame(frame);
    iEntry = entry;
    LoadResources();
}

QStringList QVFlagControl::ModeTexts(bool toAll) {
    static const char* const kTexts[kModeCount] = {
        "$$$/QVFlagControl_Replace=Replace",
        "$$$/QVFlagControl_Replace_Only_If_Empty=Insert only if empty",
        "$$$/QVFlagControl_Dont_Insert=Don't insert", "$$$/QVFlagControl_Add_To_End=Add",
        "$$$/QVFlagControl_Add_To_Front=Insert at top"};
    const NimbWString prefix =
        toAll ? NimbLocalizer::Localize("$$$/QVFlagControl_To_All=Set all to:") : NimbWString();
    QStringList texts;
    for (const char* text : kTexts) texts << prefix + NimbLocalizer::Localize(text);
    return texts;
}

void QVFlagControl::ShowMode() {
    auto* button = qobject_cast<QToolButton*>(GetWidget());
    if (!button) return;
    const int32_t mode = iEntry ? iEntry->GetInsertMode() : 0;
    button->setText(mode >= 0 && mode <= 5 ? QString::fromLatin1(kModeMarks[mode]) : QString());
    const QStringList texts = ModeTexts(false);
    button->setToolTip(mode >= 0 && mode < kModeCount ? texts[mode] : QString());
}

void QVFlagControl::PrepareMenu() {
    auto* button = qobject_cast<QToolButton*>(GetWidget());
    if (!button || !button->menu()) return;
    QMenu* menu = button->menu();
    menu->clear();
    const int32_t current = iEntry ? iEntry->GetInsertMode() : -1;
    const QStringList texts = ModeTexts(false);
    for (int32_t mode = 0; mode < kModeCount; ++mode) {
        QAction* action = menu->addAction(texts[mode]);
        action->setCheckable(true);
        action->setChecked(mode == current);
        QObject::connect(action, &QAction::triggered, button, [this, mode] {
            const bool toAll = (QApplication::keyboardModifiers() & Qt::ControlModifier) != 0;
            ChooseMode(mode, toAll);
        });
    }
    ShowMode();
}

void QVFlagControl::ChooseMode(int32_t mode, bool toAll) {
    if (mode < 0 || mode >= kModeCount) return;
    iValue = mode;
    NimbMessage message(toAll ? kCmdSetAllModes : kCmdSetMode, this, this);
    (void)HandleMessage(message);
}

bool QVFlagControl::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdSetMode || message.GetCode() == kCmdSetAllModes)
        return HandleModeCommand(message);
    return NimbControl::HandleMessage(message);
}

bool QVFlagControl::HandleModeCommand(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    const int32_t mode = GetValue();
    if (!iEntry || mode < 0 || mode >= kModeCount) return true;
    if (message.GetCode() == kCmdSetAllModes) {
        // Every entry of the same mask takes the mode; the mask is the
        // entry's superview.
        if (NimbView* mask = iEntry->GetSuperview()) {
            for (NimbView* view : mask->GetSubviews())
                if (auto* entry = dynamic_cast<QVEntry*>(view)) {
                    entry->SetInsertMode(mode);
                    if (QVFlagControl* flag = entry->GetFlagControl()) flag->PrepareMenu();
                }
        }
    }
    iEntry->SetInsertMode(mode);
    PrepareMenu();
    Refresh();
    return true;
}
