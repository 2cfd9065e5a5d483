/*
 * Writes a timing trace for a benchmark: a line when start-up has settled, when key input has been
 * dealt with, and when a gallery's cells have their pictures. InstallIfAsked opens the file named
 * by an environment variable and makes the object an event filter on the whole application. Key
 * events wait in WhenLoopAtRest before their line is written, while paint events go straight to
 * NoteScreens. Times are steady-clock nanoseconds, so only the differences between them mean
 * anything.
 */
#include "app/QVBenchTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "assets/QVAssetHandler.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"

namespace {
QVBenchTrace* gTrace = nullptr;

QByteArray Now() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return QByteArray::number(
        qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

bool IsModifier(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

// A cell without an asset does not hold the screen back; a cell with one does until it shows the
// asset's own picture. A gallery with no cells is not complete.
bool ScreenComplete(const QVGallery& gallery) {
    for (const QVDiaView* cell : gallery.GetCells())
        if (cell->GetAsset() && (!cell->GetPicture() || !cell->IsPictureTheAssets())) return false;
    return !gallery.GetCells().empty();
}
}  // namespace

QVBenchTrace* QVBenchTrace::InstallIfAsked() {
    const QString path = qEnvironmentVariable(kVariable);
    QCoreApplication* app = QCoreApplication::instance();
    if (path.isEmpty() || !app || gTrace) return gTrace;
    auto* trace = new QVBenchTrace(path, app);
    if (!trace->IsOpen()) {
        delete trace;
        return nullptr;
    }
    app->installEventFilter(trace);
    gTrace = trace;
    return trace;
}

QVBenchTrace* QVBenchTrace::Get() { return gTrace; }

QVBenchTrace::QVBenchTrace(const QString& path, QObject* parent) : QObject(parent), iFile(path) {
    // Unbuffered: the benchmark reads each line the moment it is written.
    (void)iFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QVBenchTrace::~QVBenchTrace() {
    if (gTrace == this) gTrace = nullptr;
}

void QVBenchTrace::Write(const QByteArray& line) { (void)iFile.write(line + '\n'); }

void QVBenchTrace::NoteStartUpDone() { WhenLoopAtRest(&QVBenchTrace::WriteReady); }

// A zero timer fires once the events queued before it are handled; inside a
// dialog's own loop, or with messages still posted, it waits for the next turn.
void QVBenchTrace::WhenLoopAtRest(void (QVBenchTrace::*then)()) {
    QTimer::singleShot(0, this, [this, then] {
        // The main loop is level 1, so a dialog's nested loop, at level 2, makes this arm another
        // timer.
        if (QThread::currentThread()->loopLevel() > 1 || NimbMessageQueue::Get().GetCount() > 0)
            WhenLoopAtRest(then);
        else
            (this->*then)();
    });
}

void QVBenchTrace::WriteReady() { Write("ready " + Now()); }

void QVBenchTrace::WriteInput() {
    iInputPending = false;
    Write("input " + Now());
}

void QVBenchTrace::NoteScreens() {
    for (const QVGallery* gallery : QVGallery::GetGalleries()) {
        if (!gallery || !ScreenComplete(*gallery)) continue;
        // The insert follows the completeness check, so an unfinished screen is tried again at a
        // later paint. A finished one is written once for each gallery and first index: scrolling
        // back to index 0 adds no second line.
        if (!iCompleteScreens.insert({gallery, gallery->GetFirstIndex()}).second) continue;
        const QVAssetHandler* handler = gallery->GetAssetHandler();
        Write("screen " + Now() + ' ' + QByteArray::number(gallery->GetFirstIndex()) + ' ' +
              QByteArray::number(qsizetype(gallery->GetCells().size())) + ' ' +
              QByteArray::number(handler ? handler->GetCount() : 0));
    }
}

bool QVBenchTrace::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            NoteScreens();
            break;
        // Qt sends ShortcutOverride ahead of KeyPress, and a key taken by a shortcut may bring no
        // KeyPress. Both are watched, and iInputPending merges them into one line.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            // A modifier alone does nothing for the user; its chord does.
            if (IsModifier(static_cast<QKeyEvent*>(event)->key())) break;
            if (!iInputPending) {
                iInputPending = true;
                WhenLoopAtRest(&QVBenchTrace::WriteInput);
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
