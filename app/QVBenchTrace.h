#pragma once
// Progress marks for the benchmarks (bench/), and for nothing else: with
// QV_BENCH_TRACE naming a file (a pipe the benchmark reads), the program
// writes one line there for each of these moments, stamped with the
// monotonic clock in nanoseconds (the clock a benchmark starts the program by):
//   ready NS                      start-up is over: nothing posted is left to deliver
//   screen NS FIRST CELLS COUNT   a gallery painted its screen with every cell's
//                                 own thumbnail (once for each first index)
//   input NS                      a key the user pressed was handled and the
//                                 run loop is back waiting
// Unset, nothing is made and nothing is looked at. The tracer belongs to the
// Qt application object (its parent).

#include <QFile>
#include <QObject>
#include <QString>
#include <set>
#include <utility>

class QVGallery;

class QVBenchTrace : public QObject {
public:
    static constexpr const char* kVariable = "QV_BENCH_TRACE";

    // Watches the Qt application's events when the variable names a file that
    // opens; answers the tracer (owned by the Qt application), or null.
    static QVBenchTrace* InstallIfAsked();
    // The tracer made by InstallIfAsked, or null.
    static QVBenchTrace* Get();

    explicit QVBenchTrace(const QString& path, QObject* parent = nullptr);
    ~QVBenchTrace() override;
    bool IsOpen() const { return iFile.isOpen(); }
    // Start-up handed the rest to the run loop: "ready" follows once nothing
    // posted is left.
    void NoteStartUpDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Write(const QByteArray& line);
    void NoteScreens();
    void WhenLoopAtRest(void (QVBenchTrace::*then)());
    void WriteReady();
    void WriteInput();

    QFile iFile;
    std::set<std::pair<const QVGallery*, int32_t>> iCompleteScreens;
    bool iInputPending = false;
};
