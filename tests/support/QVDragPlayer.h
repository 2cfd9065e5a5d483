#pragma once
// Plays the system's part in a drag for the scope of a test: offscreen, the
// system's drag would wait for a release that never comes. Every drag the
// program starts (NimbDrag) is recorded and carried to the drop point set
// beforehand, where it goes through the drag events Qt sends: enter, move,
// drop, to the widget under the point that takes drops. Whether the drop
// copies is the program's to ask (NimbApplication::GetModifiers), as during
// a real drag; the events carry the modifiers given here. A route makes the
// pointer enter at its first point and move along it to the drop at its
// last; as in Qt, a target that refuses the entering gets nothing more, and
// one that refuses the last move gets no drop.
//
//   QVDragPlayer player;
//   player.DropAt(targetWidget, point);
//   ... press, move beyond the drag distance ...
//   EXPECT_EQ(player.Paths(), QStringList{file});

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMimeData;

class QVDragPlayer {
public:
    QVDragPlayer();
    ~QVDragPlayer();
    QVDragPlayer(const QVDragPlayer&) = delete;
    QVDragPlayer& operator=(const QVDragPlayer&) = delete;

    // Where the next drags end: a point of the widget (or of the deepest
    // widget below it that takes drops); without one a drag ends nowhere.
    void DropAt(QWidget* widget, const QPoint& point,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Points of the widget the pointer passes, from entering to the drop.
    void DropAlong(QWidget* widget, const QList<QPoint>& route,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Called after each move of a drag with the point and whether the target took it.
    void OnMove(std::function<void(const QPoint& point, bool taken)> observer) {
        iOnMove = std::move(observer);
    }

    int Count() const { return iCount; }
    QWidget* Source() const { return iSource; }
    // The local files the last drag carried.
    const QStringList& Paths() const { return iPaths; }
    Qt::DropActions Allowed() const { return iAllowed; }
    // The action the target took (Qt::IgnoreAction when none).
    Qt::DropAction Result() const { return iResult; }
    // Whether the target showed it would take the drag while it hovered.
    bool Entered() const { return iEntered; }

private:
    Qt::DropAction Play(QWidget* source, const QMimeData& data, Qt::DropActions allowed);

    QPointer<QWidget> iTarget;
    QList<QPoint> iRoute;
    std::function<void(const QPoint&, bool)> iOnMove;
    Qt::KeyboardModifiers iModifiers = Qt::NoModifier;
    int iCount = 0;
    QPointer<QWidget> iSource;
    QStringList iPaths;
    Qt::DropActions iAllowed;
    Qt::DropAction iResult = Qt::IgnoreAction;
    bool iEntered = false;
};
