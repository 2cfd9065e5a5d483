#pragma once
// Who takes a key typed into a text widget (a line, a text view, a spin or
// date box, a combo box): the program's command or the widget's own binding.
// Qt's text widgets claim some keys for themselves before any shortcut is
// looked at, and which ones depends on the desktop (Ctrl+U deletes the line
// and Ctrl+E moves to its end under X11, Ctrl+Y redoes under Windows rules).
// One filter on the application decides for every window:
// - a key that is the shortcut of one of the program's menu items in the
//   widget's window runs that item, as from the menu, and never edits;
// - unless the widget's binding for the key does the same act as the item
//   (Cut, Copy, Paste, Delete, Select All; Undo and Redo where the widget
//   keeps its own history): then the widget acts, on its own text;
// - keys without Control, Alt or Meta (typing, Backspace, Delete, arrows,
//   Home and End, Tab, Return) and keys the program does not use in that
//   window stay the widget's.
// User-interface thread only.

class QApplication;
class QWidget;

class NimbCommandKeys {
public:
    // Puts the filter on the application; safe to call more than once.
    static void Install(QApplication& app);
    // The widget's own undo history never runs: its undo and redo keys go to
    // the program's Undo and Redo (an entry's history knows what the
    // widget's does not, such as inserts). Marks the widget; nothing to undo.
    static void HandUndoToProgram(QWidget& widget);
};
