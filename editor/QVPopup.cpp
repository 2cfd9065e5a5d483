/*
 * Keeps the entries of a popup button and shows them in a Qt menu. The entries are built from the
 * items of the attached entry control, or from the fixed lists for item kinds and urgencies; each
 * of these builds clears the old entries and ends in RestoreSelection, which marks the Qt menu as
 * stale. The Qt menu is filled only when it opens or while it is visible, and choosing an entry
 * reports its index through UserChangedValue. Changed items go to the entry control first, and the
 * entries are then built again from there.
 */
#include "editor/QVPopup.h"

#include <QMenu>
#include <QPushButton>

#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEntryControl.h"
#include "editor/QVPopupEditor.h"
#include "editor/QVPopupItem.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "shell/QVAppGlobals.h"

NIMB_DEFINE_CLASS(QVPopup, NimbButton)

namespace {
const NimbWString kSeparatorText = QStringLiteral("-");
}  // namespace

QVPopup::QVPopup() = default;
QVPopup::~QVPopup() { FreeMembersOnce(); }

NimbErr QVPopup::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbButton::InitFromStream(stream);
    // The link to the entry control is made at run time by SetDefinition. Until then the item
    // functions do nothing or return an empty list.
    iDefinition = nullptr;
    return err;
}

void QVPopup::FreeMembers() {
    // The entry control is only let go here, not deleted.
    iDefinition = nullptr;
    iEntries.clear();
    NimbButton::FreeMembers();
}

bool QVPopup::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPopupEditor) return OpenPopupEditor(message);
    return NimbButton::HandleMessage(message);
}

bool QVPopup::OpenPopupEditor(NimbMessage& message) {
    // The same message code asks whether the command is enabled and carries it out. A query must
    // return before the editor is made; without an application the command counts as enabled.
    if (message.IsEnableQuery()) {
        const NimbApplication* application = NimbApplication::GetApplication();
        return !application || application->GetState() != NimbApplication::kStateCommandsDisabled;
    }
    if (!iDefinition) return false;
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVPopupEditor::kModuleName, QVPopupEditor::kModuleCode, -1);
    // The cast yields null both when no module could be made and when it is of another class, and
    // the command then counts as not handled. The local pointer keeps the editor alive until
    // RunModal returns.
    auto* editor = dynamic_cast<QVPopupEditor*>(module.get());
    return editor && editor->RunModal(this);
}

QVPopupItemList QVPopup::CopyItems() const {
    return iDefinition ? iDefinition->CopyPopupItems() : QVPopupItemList();
}

void QVPopup::SetItems(QVPopupItemList items) {
    if (!iDefinition) return;
    // The items must be stored before BuildMenu, which reads them back from the entry control.
    // BuildMenu also drops an edit entry that AddEditItem had put in.
    iDefinition->SetPopupItems(std::move(items));
    // A failed write keeps the list for this run; the next save tries again.
    if (iSavesFile) (void)iDefinition->SavePopupFile();
    BuildMenu();
    iDefinition->UpdateEntries();
}

void QVPopup::ReloadItems() {
    if (!iDefinition) return;
    // Reloading comes first for the same reason as in SetItems: the entries are built from what
    // the control then holds.
    iDefinition->ReloadPopupFile();
    BuildMenu();
    iDefinition->UpdateEntries();
}

QWidget* QVPopup::MakeWidget() {
    QWidget* widget = NimbButton::MakeWidget();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The menu replaces the click: choosing an entry sends the command.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        // The button is the menu's parent and deletes it; setMenu alone would not take ownership.
        auto* menu = new QMenu(button);
        button->setMenu(menu);
        // Entries may have been built before the widget existed, so the new, empty menu has to be
        // filled at its first opening.
        iMenuStale = true;
        // Filled as it opens: a list of thousands of remembered values would
        // otherwise make thousands of actions at every change of the list,
        // also in editors nobody sees.
        QObject::connect(menu, &QMenu::aboutToShow, button, [this] { FillWidgetMenu(); });
        // Tab goes from field to field, not through the popup buttons.
        button->setFocusPolicy(Qt::NoFocus);
        if (button->text().isEmpty()) button->setText(QStringLiteral("\u25BE"));
    }
    return widget;
}

void QVPopup::RebuildWidgetMenu() {
    iMenuStale = true;
    // A menu that shows follows the entries at once.
    if (auto* button = qobject_cast<QPushButton*>(GetWidget());
        button && button->menu() && button->menu()->isVisible())
        FillWidgetMenu();
}

void QVPopup::FillWidgetMenu() {
    auto* button = qobject_cast<QPushButton*>(GetWidget());
    // An unchanged menu keeps its actions when it opens again.
    if (!iMenuStale || !button || !button->menu()) return;
    iMenuStale = false;
    QMenu* menu = button->menu();
    menu->clear();
    for (int32_t i = 0; i < CountEntries(); ++i) {
        const Entry& entry = iEntries[size_t(i)];
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        // The captured index is the position in iEntries with separators counted, so it holds only
        // as long as the list stays as it was. Code that changes the order or number of entries
        // must mark the menu stale.
        QObject::connect(action, &QAction::triggered, button, [this, i] { ChooseEntry(i); });
    }
}

// This does not mark the Qt menu stale. The callers do so once, when their list is complete,
// through RebuildWidgetMenu or RestoreSelection.
void QVPopup::AppendEntry(const NimbWString& text, int32_t tag, bool separator) {
    iEntries.push_back(Entry{text, tag, separator});
}

void QVPopup::SetItemTag(int32_t index, int32_t tag) {
    if (index >= 0 && index < CountEntries()) iEntries[size_t(index)].tag = tag;
}

// Outside the list the result is -1.
int32_t QVPopup::GetItemTag(int32_t index) const {
    return index >= 0 && index < CountEntries() ? iEntries[size_t(index)].tag : -1;
}

NimbWString QVPopup::GetEntryText(int32_t index) const {
    return index >= 0 && index < CountEntries() ? iEntries[size_t(index)].text : NimbWString();
}

bool QVPopup::IsSeparatorEntry(int32_t index) const {
    return index >= 0 && index < CountEntries() && iEntries[size_t(index)].separator;
}

QStringList QVPopup::GetEntryTexts() const {
    QStringList texts;
    for (const Entry& entry : iEntries) texts << (entry.separator ? kSeparatorText : entry.text);
    return texts;
}

void QVPopup::ChooseEntry(int32_t index) {
    // Separators have an index like other entries but cannot be chosen.
    if (index < 0 || index >= CountEntries() || IsSeparatorEntry(index)) return;
    UserChangedValue(index);
}

// The selection is kept by position, not by text: a remembered 4 stays 4 in a list of six but
// becomes 0 in a list of three. An empty list gives 0 as well, so the value alone does not prove
// that an entry exists.
void QVPopup::RestoreSelection(int32_t remembered) {
    iValue = remembered >= 0 && remembered < CountEntries() ? remembered : 0;
    RebuildWidgetMenu();
    Refresh();
}

void QVPopup::SetDefinition(QVEntryControl* definition) {
    // A null definition is allowed and leaves the menu empty.
    iDefinition = definition;
    BuildMenu();
}

void QVPopup::BuildMenu() {
    const int32_t remembered = GetValue();
    iEntries.clear();
    if (iDefinition) {
        const QVPopupItemList& items = iDefinition->GetPopupItems();
        for (size_t i = 0; i < items.size(); ++i) {
            const QVPopupItem& item = items[i];
            // The tag is the index in the control's item list, which can differ from the entry
            // index because some items are left out. With the texts "", "A" and "B", A becomes
            // entry 0 with tag 1.
            const int32_t tag = int32_t(i);
            switch (item.GetKind()) {
                case QVPopupItem::kKindText:
                    if (!item.GetText().isEmpty()) AppendEntry(item.GetText(), tag);
                    break;
                case QVPopupItem::kKindSeparator:
                    AppendEntry(kSeparatorText, tag, true);
                    break;
                case QVPopupItem::kKindToday:
                case QVPopupItem::kKindTodayShort:
                case QVPopupItem::kKindEdit:
                    AppendEntry(KindName(item.GetKind()), tag);
                    break;
                case QVPopupItem::kKindAssetInfo: {
                    // The label is empty when the column is not found, and the item is then left
                    // out of the menu though it stays in the control's list. Otherwise the item's
                    // own text follows the label.
                    const NimbWString label = ItemText(item);
                    if (!label.isEmpty()) AppendEntry(label + item.GetText(), tag);
                    break;
                }
                default:
                    break;
            }
        }
    }
    RestoreSelection(remembered);
}

void QVPopup::AddEditItem() {
    const QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // Without globals the edit entry goes to the top, as it does when the list mode is set.
    if (!globals || globals->GetPopupListMode())
        AddEditItemAtTop();
    else
        AddEditItemAtBottom();
}

void QVPopup::AddEditItemAtTop() {
    const NimbWString edit = KindName(QVPopupItem::kKindEdit);
    // The edit entry is recognised by its localized text, so a second call changes nothing, and an
    // edit item that BuildMenu placed first counts too.
    if (!iEntries.empty() && iEntries.front().text == edit) return;
    iEntries.insert(iEntries.begin(), Entry{edit, kTagEdit, false});
    // The line is added only when something follows that is not a line already: A, B becomes
    // Edit..., -, A, B. Entry indexes move up by one or two, while the tags still name the same
    // items.
    if (iEntries.size() > 1 && iEntries[1].text != kSeparatorText)
        iEntries.insert(iEntries.begin() + 1, Entry{kSeparatorText, kTagEdit, true});
    RebuildWidgetMenu();
}

void QVPopup::AddEditItemAtBottom() {
    const NimbWString edit = KindName(QVPopupItem::kKindEdit);
    if (!iEntries.empty() && iEntries.back().text == edit) return;
    // An edit entry that stands alone gets no line above it.
    if (!iEntries.empty()) AppendEntry(kSeparatorText, kTagEdit, true);
    AppendEntry(edit, kTagEdit);
    RebuildWidgetMenu();
}

void QVPopup::RemoveEditItem() {
    // Both ends are tried, so removal does not depend on the list mode in force when the entry was
    // added.
    RemoveEditItemAtTop();
    RemoveEditItemAtBottom();
}

void QVPopup::RemoveEditItemAtTop() {
    const NimbWString edit = KindName(QVPopupItem::kKindEdit);
    if (iEntries.empty() || iEntries.front().text != edit) return;
    iEntries.erase(iEntries.begin());
    if (!iEntries.empty() && iEntries.front().text == kSeparatorText)
        iEntries.erase(iEntries.begin());
    RebuildWidgetMenu();
}

void QVPopup::RemoveEditItemAtBottom() {
    const NimbWString edit = KindName(QVPopupItem::kKindEdit);
    if (iEntries.empty() || iEntries.back().text != edit) return;
    iEntries.pop_back();
    if (!iEntries.empty() && iEntries.back().separator) iEntries.pop_back();
    RebuildWidgetMenu();
}

void QVPopup::BuildKindMenu(bool withoutSeparator) {
    // The entries share one tag, so a choice is told apart by its text. KindFromMenuText turns
    // that text back into a kind, and the texts used in both places have to stay the same.
    const int32_t remembered = GetValue();
    iEntries.clear();
    AppendEntry(KindName(QVPopupItem::kKindText), kTagKind);
    if (!withoutSeparator)
        AppendEntry(NimbLocalizer::Localize("$$$/Seperator=Separator"), kTagKind);
    AppendEntry(kSeparatorText, kTagKind, true);
    AppendEntry(KindName(QVPopupItem::kKindToday), kTagKind);
    AppendEntry(KindName(QVPopupItem::kKindTodayShort), kTagKind);
    if (const QVAssetMgr* assets = QVAssetMgr::GetInstance()) {
        NimbWString previousKey;
        for (int32_t i = 0; i < assets->GetInfoColumnCount(); ++i) {
            const QVAssetInfoProvider* column = assets->GetInfoColumn(i);
            if (!column) continue;
            // A line starts each run of neighbouring columns with the same key: the keys A, A, B
            // get lines before the first and the third column. The test for index 0 gives the
            // first column its line even when its key is empty.
            if (i == 0 || column->GetKey() != previousKey)
                AppendEntry(kSeparatorText, kTagKind, true);
            previousKey = column->GetKey();
            AppendEntry(column->GetFullLabel(), kTagKind);
        }
    }
    RestoreSelection(remembered);
}

void QVPopup::BuildUrgencyMenu() {
    const int32_t remembered = GetValue();
    iEntries.clear();
    // The order is fixed by the meaning of the index: entry 0 is urgency 1 and entry 4 is "5 -
    // Normal", so the value is the urgency less one.
    static const char* const kTexts[] = {
        "$$$/1 - High=1 - High",     "$$$/2=2", "$$$/3=3", "$$$/4=4",
        "$$$/5 - Normal=5 - Normal", "$$$/6=6", "$$$/7=7", "$$$/8 - Low=8 - Low"};
    for (const char* text : kTexts) AppendEntry(NimbLocalizer::Localize(text), kTagKind);
    RestoreSelection(remembered);
}

NimbWString QVPopup::KindName(int32_t kind) {
    switch (kind) {
        case QVPopupItem::kKindText:
            return NimbLocalizer::Localize("$$$/Custom=Custom");
        // The separator's name is the dash that stands for a line in the menu. The kind menu
        // offers the word "Separator" instead, because a dash there is a real line and cannot be
        // chosen.
        case QVPopupItem::kKindSeparator:
            return kSeparatorText;
        case QVPopupItem::kKindToday:
            return NimbLocalizer::Localize("$$$/Today=Today");
        case QVPopupItem::kKindTodayShort:
            return NimbLocalizer::Localize("$$$/Today, Short=Today, Short");
        case QVPopupItem::kKindEdit:
            return NimbLocalizer::Localize("Edit...");
        default:
            return {};
    }
}

NimbWString QVPopup::ItemText(const QVPopupItem& item) {
    switch (item.GetKind()) {
        case QVPopupItem::kKindText:
            return item.GetText();
        case QVPopupItem::kKindSeparator:
        case QVPopupItem::kKindToday:
        case QVPopupItem::kKindTodayShort:
        case QVPopupItem::kKindEdit:
            return KindName(item.GetKind());
        case QVPopupItem::kKindAssetInfo: {
            // A column's label is looked up at each call, so it is empty when there is no asset
            // manager, no key or no matching column. The item's own text is not included;
            // BuildMenu appends it.
            const QVAssetMgr* assets = QVAssetMgr::GetInstance();
            const QVAssetInfoProvider* column = assets && !item.GetKey().empty()
                                                    ? assets->FindInfoColumnByKey(item.GetKey())
                                                    : nullptr;
            return column ? column->GetFullLabel() : NimbWString();
        }
        default:
            return {};
    }
}

void QVPopup::KindFromMenuText(const NimbWString& text, int32_t& outKind, NimbString& inOutKey) {
    // Both results are reset first, so an unknown text gives kind -1 and no old key survives. The
    // fixed names are compared before the columns, so a column labelled like one of them is taken
    // for that kind.
    outKind = -1;
    inOutKey.clear();
    if (text == KindName(QVPopupItem::kKindText)) {
        outKind = QVPopupItem::kKindText;
    } else if (text == NimbLocalizer::Localize("$$$/Seperator=Separator")) {
        outKind = QVPopupItem::kKindSeparator;
    } else if (text == KindName(QVPopupItem::kKindToday)) {
        outKind = QVPopupItem::kKindToday;
    } else if (text == KindName(QVPopupItem::kKindTodayShort)) {
        outKind = QVPopupItem::kKindTodayShort;
    } else if (text == KindName(QVPopupItem::kKindEdit)) {
        outKind = QVPopupItem::kKindEdit;
    } else if (const QVAssetMgr* assets = QVAssetMgr::GetInstance()) {
        if (const QVAssetInfoProvider* column = assets->FindInfoColumnByLabel(text)) {
            outKind = QVPopupItem::kKindAssetInfo;
            // The qualified name is handed out because GetKey can be the same for several columns,
            // as the grouping in BuildKindMenu shows.
            inOutKey = column->GetQualifiedName();
        }
    }
}
