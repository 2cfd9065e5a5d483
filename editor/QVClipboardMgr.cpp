#include "editor/QVClipboardMgr.h"

#include <QApplication>
#include <QInputDialog>
#include <QWidget>
#include <algorithm>

#include "editor/QVClipboard.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbView.h"

NIMB_DEFINE_CLASS(QVClipboardMgr, NimbMessageHandler)

namespace {

// The view's widget when widgets can exist (a GUI application runs); null
// otherwise, so headless callers never make one.
QWidget* WidgetOf(NimbView* view) {
    if (!view || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return view->GetWidget();
}

QVClipboardMgr* gInstance = nullptr;
QVClipboardMgr::NameAsker gNameAsker;

constexpr uint32_t kMsgClip = FourCC("clip");

}  // namespace

QVClipboardMgr::QVClipboardMgr() {
    if (!gInstance) gInstance = this;
}

QVClipboardMgr::~QVClipboardMgr() {
    if (gInstance == this) gInstance = nullptr;
}

QVClipboardMgr* QVClipboardMgr::GetInstance() { return gInstance; }

void QVClipboardMgr::WritePrefs(NimbPrefSpace& /*store*/) const {}

void QVClipboardMgr::FreeMembers() {
    iMenuItems.clear();
    for (Held& held : iDescriptions) NimbDeleter()(held.description);
    iDescriptions.clear();
    iStandard = iLast = iAutoInsert = nullptr;
    if (gInstance == this) gInstance = nullptr;
    NimbMessageHandler::FreeMembers();
}

void QVClipboardMgr::SetNameAsker(NameAsker asker) { gNameAsker = std::move(asker); }

// ---- the payload of description commands ------------------------------------------------

QVClipboard* QVClipboardMgr::GetDescriptionOf(NimbMessage& message) {
    QVClipboardMgr* manager = GetInstance();
    if (!manager) return nullptr;
    if (const DescriptionPayload* payload = message.GetPayload<DescriptionPayload>())
        return manager->Knows(payload->description) ? payload->description : nullptr;
    // A menu item of the manager's own description menus stands for its description.
    for (const auto& [item, description] : manager->iMenuItems)
        if (item == message.GetSender() && manager->Knows(description)) return description;
    return nullptr;
}

void QVClipboardMgr::SetDescriptionOn(NimbMessage& message, QVClipboard* description) {
    message.SetPayload(DescriptionPayload{description});
}

// ---- descriptions --------------------------------------------------------------------------

QVClipboard* QVClipboardMgr::Make(const NimbWString& name, bool listed) {
    auto description = MakeNimb<QVClipboard>();
    (void)description->Init();
    QVClipboard* made = description.release();
    iDescriptions.push_back(Held{made, name, listed});
    return made;
}

bool QVClipboardMgr::Knows(const QVClipboard* description) const {
    if (!description) return false;
    return std::any_of(iDescriptions.begin(), iDescriptions.end(),
                       [description](const Held& held) { return held.description == description; });
}

QVClipboard* QVClipboardMgr::GetStandardClipboard() {
    if (!iStandard) iStandard = Make(NimbLocalizer::Localize("$$$/Default=Default"), true);
    return iStandard;
}

QVClipboard* QVClipboardMgr::GetLastClipboard() {
    if (!iLast) {
        iLast = Make(NimbLocalizer::Localize("$$$/.Last Description=.Last Description"), false);
        // The last description puts back what was saved, field by field.
        iLast->SetReplaceAll(true);
    }
    return iLast;
}

QVClipboard* QVClipboardMgr::GetAutoInsertClipboard() {
    if (iAutoInsertIndex == 0 || !iAutoInsert) return GetLastClipboard();
    return iAutoInsert;
}

void QVClipboardMgr::SetAutoInsertClipboard(QVClipboard* description) {
    iAutoInsert = Knows(description) ? description : nullptr;
}

bool QVClipboardMgr::IsLast(const QVClipboard* description) const {
    return description && description == iLast;
}

bool QVClipboardMgr::IsStandard(const QVClipboard* description) const {
    return description && description == iStandard;
}

bool QVClipboardMgr::AskClipboardName(NimbWString& outName) {
    outName.clear();
    bool answered = false;
    if (gNameAsker) {
        answered = gNameAsker(outName);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        outName = QInputDialog::getText(
            nullptr,
            NimbLocalizer::Localize("$$$/EditorMgrModule/window/Save Settings as=Save Settings as"),
            NimbLocalizer::Localize("$$$/EditorMgrModule/control/Name:=Name:"), QLineEdit::Normal,
            QString(), &answered);
    }
    outName = outName.trimmed();
    return answered && !outName.isEmpty();
}

QVClipboard* QVClipboardMgr::NewClipboardAtPath(const NimbWString& name) {
    if (name.isEmpty()) return nullptr;
    NimbWString unique = name;
    for (int32_t n = 1; std::any_of(iDescriptions.begin(), iDescriptions.end(),
                                    [&unique](const Held& held) { return held.name == unique; });
         ++n)
        unique = name + QLatin1Char(' ') + QString::number(n);
    return Make(unique, true);
}

NimbWString QVClipboardMgr::GetName(const QVClipboard* description) const {
    for (const Held& held : iDescriptions)
        if (held.description == description) return held.name;
    return {};
}

bool QVClipboardMgr::Save(QVClipboard* description, bool /*showInList*/) {
    return Knows(description);
}

int32_t QVClipboardMgr::CountListed() const {
    return int32_t(std::count_if(iDescriptions.begin(), iDescriptions.end(),
                                 [](const Held& held) { return held.listed; }));
}

QVClipboard* QVClipboardMgr::GetListed(int32_t index) const {
    for (const Held& held : iDescriptions) {
        if (!held.listed) continue;
        if (index-- == 0) return held.description;
    }
    return nullptr;
}

// ---- menus -------------------------------------------------------------------------------

void QVClipboardMgr::BuildDescriptionMenu(NimbMenu& menu) {
    for (const Held& held : iDescriptions) {
        if (!held.listed) continue;
        if (NimbMenuItem* item = menu.AppendItem(held.name, kMsgClip))
            iMenuItems.emplace_back(item, held.description);
    }
}

void QVClipboardMgr::RebuildMenu() {
    if (!iMenu) return;
    if (iMenuBaseCount < 0) iMenuBaseCount = iMenu->CountItems();
    while (iMenu->CountItems() > iMenuBaseCount) {
        NimbMenuItem* item = iMenu->GetItem(iMenu->CountItems() - 1);
        std::erase_if(iMenuItems, [item](const auto& entry) { return entry.first == item; });
        iMenu->DeleteItem(iMenu->CountItems() - 1);
    }
    BuildDescriptionMenu(*iMenu);
}

void QVClipboardMgr::ShowClipboardFlyout(NimbView* button, NimbMessageHandler* target) {
    if (!button || !WidgetOf(button) || !target) return;
    NimbMenu flyout;
    (void)flyout.InitMenu(QStringLiteral("Descriptions"));
    BuildDescriptionMenu(flyout);
    const QPoint where = WidgetOf(button)->mapToGlobal(QPoint(0, button->GetSize().height()));
    NimbMenuItem* chosen = flyout.PopUp(where);
    QVClipboard* description = nullptr;
    for (const auto& [item, held] : iMenuItems)
        if (item == chosen) description = held;
    std::erase_if(iMenuItems,
                  [&flyout](const auto& entry) { return flyout.IndexOf(entry.first) >= 0; });
    flyout.FreeMembersOnce();
    if (!description) return;
    NimbMessage clip(kMsgClip, this, target);
    SetDescriptionOn(clip, description);
    (void)target->HandleMessage(clip);
}
