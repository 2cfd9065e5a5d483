#include "nimb/gui/NimbCommandKeys.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <vector>

#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbView.h"

namespace {

// The widget property HandUndoToProgram sets.
constexpr const char* kUndoByProgram = "nimbUndoByProgram";
constexpr const char* kFilterName = "nimbCommandKeys";

bool IsTextWidget(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
           qobject_cast<const QPlainTextEdit*>(object) ||
           qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object);
}

bool HandsUndoToProgram(const QWidget& widget) { return widget.property(kUndoByProgram).toBool(); }

// The program's menu item in the widget's window whose shortcut the keys
// are (its menu bar, submenus too, and the window's own actions); null when
// none. A disabled item counts: its key does nothing rather than edit.
NimbMenuItem* ItemOfKeys(const QWidget& widget, const QKeySequence& keys) {
    const QWidget* top = widget.window();
    std::vector<QAction*> pending;
    const auto take = [&pending](const QList<QAction*>& actions) {
        pending.insert(pending.end(), actions.begin(), actions.end());
    };
    take(top->actions());
    for (const QMenuBar* bar : top->findChildren<QMenuBar*>()) take(bar->actions());
    std::vector<const QMenu*> seen;
    while (!pending.empty()) {
        QAction* action = pending.back();
        pending.pop_back();
        if (const QMenu* menu = action->menu()) {
            // A menu reached twice is walked once.
            if (std::find(seen.begin(), seen.end(), menu) != seen.end()) continue;
            seen.push_back(menu);
            take(menu->actions());
            continue;
        }
        if (!action->shortcuts().contains(keys)) continue;
        if (NimbMenuItem* item = NimbMenuItem::FromAction(action)) return item;
    }
    return nullptr;
}

bool IsWidgetUndo(const QKeyEvent& key) {
    return key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo);
}

// Whether the widget's own binding for the key does what the item's command
// does, so that the widget may act on its text itself.
bool SameAct(uint32_t command, const QKeyEvent& key, const QWidget& widget) {
    switch (command) {
        case NimbView::kCmdCut:
            return key.matches(QKeySequence::Cut);
        case NimbView::kCmdCopy:
            return key.matches(QKeySequence::Copy);
        case NimbView::kCmdPaste:
            return key.matches(QKeySequence::Paste);
        case NimbView::kCmdClear:
            return key.matches(QKeySequence::Delete);
        case NimbView::kCmdSelectAll:
            return key.matches(QKeySequence::SelectAll);
        case NimbView::kCmdUndo:
            return key.matches(QKeySequence::Undo) && !HandsUndoToProgram(widget);
        case NimbView::kCmdRedo:
            return key.matches(QKeySequence::Redo) && !HandsUndoToProgram(widget);
        default:
            return false;
    }
}

// Whether the key, one with Control, Alt or Meta, is kept from the text
// widget.
bool KeptFromWidget(const QWidget& widget, const QKeyEvent& key) {
    const QKeySequence keys(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    if (const NimbMenuItem* item = ItemOfKeys(widget, keys))
        return !SameAct(item->GetCommand(), key, widget);
    return HandsUndoToProgram(widget) && IsWidgetUndo(key);
}

class CommandKeysFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
        // Every key typed anywhere comes here: typing and the other keys
        // without a command modifier leave at once, before any widget or
        // menu is looked at.
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        if (!IsTextWidget(watched) || !KeptFromWidget(*static_cast<QWidget*>(watched), key))
            return false;
        // Not taken as the widget's own: the menu item's shortcut runs. A key
        // press that gets here found no shortcut to run (its item disabled)
        // and is dropped, never edits.
        event->ignore();
        return true;
    }
};

}  // namespace

void NimbCommandKeys::Install(QApplication& app) {
    if (app.findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new CommandKeysFilter(&app);
    filter->setObjectName(kFilterName);
    app.installEventFilter(filter);
}

void NimbCommandKeys::HandUndoToProgram(QWidget& widget) {
    widget.setProperty(kUndoByProgram, true);
}
