#include "nimb/gui/NimbMenuItem.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbKeyShortcut.h"
#include "nimb/gui/NimbMenu.h"

NIMB_DEFINE_CLASS(NimbMenuItem, NimbObject)

namespace {
// The action's property that names the item it shows.
constexpr const char* kItemProperty = "nimbMenuItem";

// The action of a command item: while its key shortcut triggers it, the
// command it sends runs as a shortcut's (NimbKeyShortcut).
class ItemAction : public QAction {
protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return QAction::event(event);
        const NimbKeyShortcut::Firing firing;
        return QAction::event(event);
    }
};
}  // namespace

NimbMenuItem::NimbMenuItem() = default;
NimbMenuItem::~NimbMenuItem() { FreeMembersOnce(); }

NimbErr NimbMenuItem::InitItem(const NimbWString& text, uint32_t command,
                               NimbMessageHandler* target) {
    iText = text;
    iCommand = command;
    iTarget = target;
    ApplyToAction();
    return kNoErr;
}

NimbErr NimbMenuItem::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbObject::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbWString text;
    (void)stream.ReadWString("iText", text);
    if (stream.NextMemberName() == "iCommand") (void)stream.ReadCode("iCommand", iCommand);
    if (stream.NextMemberName() == "iShortcut") {
        NimbString shortcut;
        (void)stream.ReadString("iShortcut", shortcut);
        iShortcut = QKeySequence(QString::fromLatin1(shortcut.c_str()), QKeySequence::PortableText);
    }
    NimbPtr<NimbMenu> submenu;
    if (stream.NextMemberName() == "iSubmenu") (void)stream.ReadObjectAs("iSubmenu", submenu);
    if (stream.GetError() != kNoErr) return stream.GetError();
    iText = NimbLocalizer::Localize(text);
    if (submenu) SetSubmenu(std::move(submenu));
    ApplyToAction();
    return kNoErr;
}

void NimbMenuItem::FreeMembers() {
    delete iAction.data();
    if (iSubmenu) iSubmenu->Dispose();
    iSubmenu = nullptr;
    if (iData) iData->Dispose();
    iData = nullptr;
    iTarget = nullptr;
    NimbObject::FreeMembers();
}

void NimbMenuItem::SetText(const NimbWString& text) {
    const bool wasSeparator = IsSeparator();
    iText = text;
    ApplyToAction();
    // A separator and a command need different actions in the menu.
    if (wasSeparator != IsSeparator() && iMenu) iMenu->ItemsChanged();
}

void NimbMenuItem::SetChecked(bool checked) {
    iChecked = checked;
    ApplyToAction();
}

void NimbMenuItem::SetEnabled(bool enabled) {
    iEnabled = enabled;
    ApplyToAction();
}

void NimbMenuItem::SetShortcut(const QKeySequence& shortcut) {
    iShortcut = shortcut;
    ApplyToAction();
}

void NimbMenuItem::SetSubmenu(NimbPtr<NimbMenu> submenu) {
    // What the menu shows now; null once the old submenu took it along.
    QPointer<QAction> shown;
    if (iMenu && iMenu->iQMenu)
        shown = iSubmenu ? iSubmenu->GetQMenu()->menuAction() : iAction.data();
    if (iSubmenu) iSubmenu->Dispose();
    iSubmenu = submenu.release();
    if (iSubmenu && iText.isEmpty()) iText = iSubmenu->GetTitle();
    ApplyToAction();
    if (iMenu) iMenu->ItemActionReplaced(shown.data(), *this);
}

void NimbMenuItem::SetData(NimbPtr<NimbObject> data) {
    if (iData) iData->Dispose();
    iData = data.release();
}

QAction* NimbMenuItem::GetAction() {
    if (iSubmenu) return iSubmenu->GetQMenu()->menuAction();
    if (!iAction && !IsFreed()) {
        iAction = new ItemAction();
        iAction->setProperty(kItemProperty, QVariant::fromValue(static_cast<void*>(this)));
        QObject::connect(iAction.data(), &QAction::triggered, iAction.data(),
                         [this] { (void)Choose(); });
        ApplyToAction();
    }
    return iAction.data();
}

void NimbMenuItem::ApplyToAction() {
    QAction* action = iSubmenu ? iSubmenu->GetQMenu()->menuAction() : iAction.data();
    if (!action) return;
    action->setSeparator(IsSeparator());
    // Styles draw a separator's text as a heading: the "-" is only our mark.
    action->setText(IsSeparator() ? QString() : iText);
    action->setEnabled(iEnabled);
    // Only a checked item shows a box: an unchecked checkable one would show an empty one.
    action->setCheckable(iChecked);
    action->setChecked(iChecked);
    if (!iSubmenu) action->setShortcut(iShortcut);
}

NimbMenuItem* NimbMenuItem::FromAction(const QAction* action) {
    return action ? static_cast<NimbMenuItem*>(action->property(kItemProperty).value<void*>())
                  : nullptr;
}

NimbMenuItem* NimbMenuItem::FromMessage(NimbMessage& message) {
    NimbMenuItem** item = message.GetPayload<NimbMenuItem*>();
    return item ? *item : nullptr;
}

bool NimbMenuItem::Dispatch(NimbMessage& message) {
    message.SetPayload<NimbMenuItem*>(this);
    if (iTarget) {
        message.SetTarget(iTarget);
        return iTarget->HandleMessage(message);
    }
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->SendToTarget(message) : false;
}

bool NimbMenuItem::UpdateEnabled() {
    if (iCommand == 0 || IsSeparator() || iSubmenu) {
        SetEnabled(true);
        return true;
    }
    // The handler sets the check mark while it answers; no answer, no mark.
    iChecked = false;
    NimbMessage query(iCommand, this);
    query.SetEnableQuery(true);
    SetEnabled(Dispatch(query));
    return iEnabled;
}

bool NimbMenuItem::Choose() {
    iLastAnswer = false;
    if (iCommand == 0 || IsSeparator()) return false;
    // Asked, not kept: only an open menu shows an item disabled (NimbMenu
    // asks as it opens and enables again as it closes). A refusal kept here
    // would leave the item's shortcut dead until its menu next opened and
    // closed: one Save with nothing to save, and typed text stayed unsaved.
    const bool wasEnabled = iEnabled;
    const bool enabled = UpdateEnabled();
    SetEnabled(wasEnabled);
    if (!enabled) return false;
    NimbMessage command(iCommand, this);
    // The handler may free the item (a menu rebuilt by its own command).
    QPointer<QAction> alive = iAction;
    const bool answer = Dispatch(command);
    if (alive) iLastAnswer = answer;
    return answer;
}
