/*
 * Shows an entry's insert mode on a tool button and changes it through a pop-up menu. A press
 * refills the menu and opens it; the chosen item comes back as a command to HandleMessage, which
 * derives the mode from the message and writes it to the owner entry or, for the set-all command,
 * also to the entries found through its editor and superview. The mode lives in the entry, and the
 * button and menu are set from it again each time they are prepared. Which command the items send
 * is settled when the menu is filled, by the Control key at that moment.
 */
#include "editor/QVFlagControl.h"

#include <QToolButton>
#include <algorithm>
#include <string>

#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "editor/QVSubEditor.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbList.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbPopupMenu.h"

NIMB_DEFINE_CLASS(QVFlagControl, NimbControl)

namespace {
// Icon resources of the modes 0 to 5.
constexpr int32_t kModeIcons[QVFlagControl::kIconCount] = {10106, 10107, 10108,
                                                           10109, 10113, 10114};
// What the button shows when a mode's icon is missing, so the mode still shows.
const char* const kModeMarks[QVFlagControl::kIconCount] = {"R", "E", "-", "+", "^", "0"};

bool ControlHeld() { return (NimbApplication::GetModifiers() & NimbApplication::kModControl) != 0; }

uint32_t ModeCommand() {
    return ControlHeld() ? QVFlagControl::kCmdSetAllModes : QVFlagControl::kCmdSetMode;
}
}  // namespace

QVFlagControl::QVFlagControl() = default;
// Called from this class's own destructor, because a virtual call made in the base destructor
// would no longer reach this FreeMembers.
QVFlagControl::~QVFlagControl() { FreeMembersOnce(); }

NimbErr QVFlagControl::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbControl::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbObject* entry = nullptr;
    // The member is read only when it comes next in the stream, so a resource without it loads
    // with no entry and no error. An object of another class also ends as a null entry, through
    // the cast below.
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
    iMenu.reset();
    NimbControl::FreeMembers();
}

QWidget* QVFlagControl::MakeWidget() {
    auto* button = new QToolButton();
    button->setAutoRaise(true);
    // Without a focus policy a press does not take the focus from the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    // Bound to pressed, not clicked, so the menu opens as the mouse button goes down. With the
    // button as context the connection ends when the button is destroyed.
    QObject::connect(button, &QToolButton::pressed, button, [this] { PopUpMenu(); });
    return button;
}

void QVFlagControl::LoadResources() {
    // Both FinishCreate and InitWithEntry come through here, so the menu is made once and later
    // calls only refill it.
    if (!iMenu) {
        iMenu = MakeNimb<NimbMenu>();
        (void)iMenu->InitMenu({});
    }
    PrepareMenu();
}

void QVFlagControl::InitWithEntry(QVEntry* entry, const QRect& frame) {
    SetFrame(frame);
    // Must be set before LoadResources, which reads the entry's mode to check the menu item and
    // choose the icon.
    iEntry = entry;
    LoadResources();
}

QStringList QVFlagControl::ModeTexts(bool toAll) {
    // The position in this array is the mode, so the text at index 3, Add, belongs to mode 3;
    // reordering the texts would change what a choice does.
    static const char* const kTexts[kModeCount] = {
        "$$$/QVFlagControl_Replace=Replace",
        "$$$/QVFlagControl_Replace_Only_If_Empty=Insert only if empty",
        "$$$/QVFlagControl_Dont_Insert=Don't insert", "$$$/QVFlagControl_Add_To_End=Add",
        "$$$/QVFlagControl_Add_To_Front=Insert at top"};
    const NimbWString prefix =
        toAll ? NimbLocalizer::Localize("$$$/QVFlagControl_To_All=Set all to: ") : NimbWString();
    QStringList texts;
    for (const char* text : kTexts) texts << prefix + NimbLocalizer::Localize(text);
    return texts;
}

NimbString QVFlagControl::ModeIconName(int32_t mode) {
    // Icons reach one mode further than the menu: mode 5 gives "10114", while 6 and -1 give an
    // empty name.
    if (mode < 0 || mode >= kIconCount) return {};
    return std::to_string(kModeIcons[mode]);
}

void QVFlagControl::FillModeMenuButton(NimbMenu& menu, int32_t currentMode,
                                       NimbMessageHandler* target) {
    // Read once, so the texts and the command agree even if the Control key changes while the menu
    // is being filled.
    const uint32_t command = ModeCommand();
    const QStringList texts = ModeTexts(command == kCmdSetAllModes);
    menu.DeleteAllItems();
    // Items are appended in mode order because ModeOf turns an item's index back into the mode. A
    // currentMode of -1 leaves them all unchecked.
    for (int32_t mode = 0; mode < kModeCount; ++mode) {
        NimbMenuItem* item = menu.AppendItem(texts[mode], command, target);
        if (item) item->SetChecked(mode == currentMode);
    }
}

void QVFlagControl::FillModeMenu(NimbPopupMenu& popup, int32_t currentMode,
                                 NimbMessageHandler* target) {
    const uint32_t command = ModeCommand();
    popup.SetChoices(ModeTexts(command == kCmdSetAllModes));
    // The choices stand in mode order, so the pop-up's value is the mode itself, and ModeOf reads
    // it back that way.
    popup.SetValue(currentMode);
    popup.SetCommand(command);
    popup.SetCommandTarget(target);
}

bool QVFlagControl::ShowsIcon() const {
    auto* button = qobject_cast<QToolButton*>(const_cast<QVFlagControl*>(this)->GetWidget());
    // ShowMode sets an empty icon when it falls back to a letter, so a null icon means that no
    // picture is shown.
    return button && !button->icon().isNull();
}

void QVFlagControl::ShowMode() {
    auto* button = qobject_cast<QToolButton*>(GetWidget());
    if (!button) return;
    // Without an entry the button shows mode 0, although PrepareMenu then checks no menu item.
    const int32_t mode = iEntry ? iEntry->GetInsertMode() : 0;
    const NimbString iconName = ModeIconName(mode);
    NimbIcon icon;
    // There are three outcomes: mode 4 shows icon 10113, or "^" if that does not load, and a mode
    // outside 0 to 5, such as 7, clears both icon and text.
    if (!iconName.empty() && icon.Load(iconName)) {
        button->setIcon(icon.GetIcon());
        button->setText({});
    } else {
        button->setIcon({});
        // A mode with an icon name is one of kModeMarks.
        button->setText(iconName.empty() ? QString() : QString::fromLatin1(kModeMarks[mode]));
    }
    const QStringList texts = ModeTexts(false);
    // Mode 5 has an icon but no menu text, so its tool tip stays empty.
    button->setToolTip(mode >= 0 && mode < kModeCount ? texts[mode] : QString());
}

void QVFlagControl::PrepareMenu() {
    if (iMenu) FillModeMenuButton(*iMenu, iEntry ? iEntry->GetInsertMode() : -1, this);
    ShowMode();
}

void QVFlagControl::PopUpMenu() {
    QWidget* widget = GetWidget();
    if (!widget || !iMenu) return;
    // Refilled at each press, so that the entry's present mode and the Control key as it is now
    // decide the check mark, texts and command.
    PrepareMenu();
    // Below the control, 2 units in from its left edge.
    (void)iMenu->PopUp(widget->mapToGlobal(QPoint(2, widget->height())));
    // The menu opened on the press, so the button may never see the release and would stay sunken.
    if (auto* button = qobject_cast<QToolButton*>(widget)) button->setDown(false);
}

void QVFlagControl::ChooseMode(int32_t mode, bool toAll) {
    if (mode < 0 || mode >= kModeCount) return;
    // Stored before the message is handled: the sender is this control, neither a menu item nor a
    // pop-up, so ModeOf falls through to GetValue.
    iValue = mode;
    NimbMessage message(toAll ? kCmdSetAllModes : kCmdSetMode, this, this);
    (void)HandleMessage(message);
}

bool QVFlagControl::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdSetMode || message.GetCode() == kCmdSetAllModes)
        return HandleModeCommand(message);
    return NimbControl::HandleMessage(message);
}

int32_t QVFlagControl::ModeOf(NimbMessage& message) const {
    if (NimbMenuItem* item = NimbMenuItem::FromMessage(message))
        return iMenu ? iMenu->IndexOf(item) : -1;
    if (auto* popup = dynamic_cast<NimbPopupMenu*>(message.GetSender())) return popup->GetValue();
    return GetValue();
}

bool QVFlagControl::HandleModeCommand(NimbMessage& message) {
    const int32_t mode = ModeOf(message);
    if (message.IsEnableQuery()) {
        // The menu marks the current mode while it asks.
        NimbMenuItem* item = NimbMenuItem::FromMessage(message);
        if (item && iEntry) item->SetChecked(mode == iEntry->GetInsertMode());
        return true;
    }
    if (!iEntry || mode < 0 || mode >= kModeCount) return true;
    if (message.GetCode() == kCmdSetAllModes) SetModeOfEveryEntry(mode);
    // The owner is set here in both cases, so it gets the mode even if neither the editor nor the
    // superview lists it.
    iEntry->SetInsertMode(mode);
    // Only the button is updated; the check marks can wait, as PopUpMenu refills the menu before
    // showing it.
    ShowMode();
    Refresh();
    return true;
}

void QVFlagControl::SetModeOfEveryEntry(int32_t mode) {
    std::vector<QVEntry*> entries;
    // An entry can turn up both in the editor's list and in the mask, so it is added once. Nulls
    // are dropped too, which covers subviews that are not entries.
    auto add = [&entries](QVEntry* entry) {
        if (entry && std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    };
    // For an owner without an editor only the entries beside it in its superview are collected.
    if (QVEditor* editor = iEntry->GetEditor()) {
        for (QVEntry* entry : editor->GetEntryList()) add(entry);
        // A sub-editor's page (the Exif fields) belongs to the editor too.
        for (int32_t i = 0; i < editor->GetSubEditorCount(); ++i) {
            QVSubEditor* sub = editor->GetSubEditor(i);
            NimbList* list = sub ? sub->GetEntryList() : nullptr;
            for (int32_t j = 0; list && j < list->GetCount(); ++j) add(list->GetItemAs<QVEntry>(j));
        }
    }
    // The entries of the owner's mask, which the editor may not list yet.
    if (NimbView* mask = iEntry->GetSuperview())
        for (NimbView* view : mask->GetSubviews()) add(dynamic_cast<QVEntry*>(view));
    // Modes are set only after collecting is done, so nothing SetInsertMode sets off can disturb
    // the lists while they are being walked.
    for (QVEntry* entry : entries) {
        entry->SetInsertMode(mode);
        // Each entry's own flag button is prepared again, which updates both its icon and its
        // menu's check mark.
        if (QVFlagControl* flag = entry->GetFlagControl()) flag->PrepareMenu();
        if (NimbView* parent = entry->GetSuperview()) parent->Refresh();
    }
}
