/*
 * Pushes and pops Qt's application-wide override cursors, with a shared depth count that ties each
 * pop to an earlier Set.
 */
#include "nimb/gui/NimbCursor.h"

#include <QGuiApplication>

namespace {
int gDepth = 0;

bool HaveGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

QCursor NimbCursor::GetWatchCursor() { return QCursor(Qt::WaitCursor); }
QCursor NimbCursor::GetArrowCursor() { return QCursor(Qt::ArrowCursor); }

void NimbCursor::Set(const QCursor& cursor) {
    if (!HaveGui()) return;
    QGuiApplication::setOverrideCursor(cursor);
    ++gDepth;
}

void NimbCursor::SetWatch() {
    if (HaveGui()) Set(GetWatchCursor());
}

void NimbCursor::Reset() {
    // At depth 0 this must not reach Qt: it would pop an override cursor that some other code had
    // pushed.
    if (gDepth == 0 || !HaveGui()) return;
    QGuiApplication::restoreOverrideCursor();
    --gDepth;
}

int NimbCursor::GetDepth() { return gDepth; }
