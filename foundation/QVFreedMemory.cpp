#include "foundation/QVFreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QTimer>

namespace {

bool gPending = false;
// The application whose event loop the pending give-back waits on: one that
// went before the timer fired leaves nothing pending for the next.
const QCoreApplication* gArmedOn = nullptr;

std::function<void()>& GiveBackForTest() {
    static std::function<void()> giveBack;
    return giveBack;
}

void GiveBack() {
    gPending = false;
    if (const std::function<void()>& test = GiveBackForTest()) {
        test();
        return;
    }
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

}  // namespace

void QVFreedMemory::GiveBackAfterCommand() {
    QCoreApplication* app = QCoreApplication::instance();
    if (gPending && gArmedOn == app) return;
    if (!app) {
        GiveBack();
        return;
    }
    gPending = true;
    gArmedOn = app;
    QTimer::singleShot(0, app, &GiveBack);
}

bool QVFreedMemory::IsGiveBackPending() {
    return gPending && gArmedOn == QCoreApplication::instance();
}

void QVFreedMemory::SetGiveBackForTest(std::function<void()> giveBack) {
    GiveBackForTest() = std::move(giveBack);
}
