#pragma once
// Runs a drag of files out of a widget, the way the system drags: the pointer
// carries the files until the button is let go, and the action the target
// took comes back (Qt::IgnoreAction when no target took the files).
//
// The runner can be put in place by a program that plays the system's part:
// offscreen, the system's drag waits for a button release that never comes.

#include <QMimeData>
#include <QWidget>
#include <functional>

class NimbDragItem;

class NimbDrag {
public:
    // Plays the whole drag: receives the source widget, the dragged data (the
    // runner's to read while it runs) and the allowed and preferred actions;
    // answers the action taken.
    using Runner = std::function<Qt::DropAction(QWidget* source, const QMimeData& data,
                                                Qt::DropActions allowed, Qt::DropAction preferred)>;

    // Blocks until the drag has ended; nothing happens for an empty item or
    // without a source.
    static Qt::DropAction Run(QWidget* source, const NimbDragItem& item, Qt::DropActions allowed,
                              Qt::DropAction preferred);
    // An empty runner puts the system's drag back.
    static void SetRunner(Runner runner);
};
