#pragma once
// The heads and XMP trees of a run's next pictures, read on a thread of
// their own while the caller works on the current one. The caller's own read
// of each picture then takes the head from the kept heads (QVHeadCache) and
// the tree from the kept trees (ParseXmpStreamAhead) instead of waiting for
// the disk and the toolkit. Both are matched by the file's identity and the
// packet's bytes: a picture another program changes in the meantime is read
// again by its reader, as without this. Only JPEGs are read ahead, whose
// head holds the packet.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "nimb/NimbTypes.h"

class QVAsset;

class QVRunReadAhead {
public:
    // The pictures in the order the caller reads them. The kept trees are
    // those of a run of saves while this lasts (BeginKeepingParsedXmpForRun).
    explicit QVRunReadAhead(const std::vector<QVAsset*>& pictures);
    // Stops after the picture under way, if any.
    ~QVRunReadAhead();
    QVRunReadAhead(const QVRunReadAhead&) = delete;
    QVRunReadAhead& operator=(const QVRunReadAhead&) = delete;

    // The caller is about to read the picture at `index`: the next few are
    // read ahead, none before it any more. When this returns the picture is
    // not open here, so a save's look for other writers finds no descriptor
    // of ours.
    void Reached(size_t index);
    // Waits until the pictures Reached asked for are read ahead: for a
    // caller that wants them read before it goes on.
    void Settle();

private:
    void Loop();

    // How many pictures beyond the caller's are read: the thread is several
    // times faster than a picture's read and save, one more covers a
    // picture that costs it more.
    static constexpr size_t kAhead = 2;

    std::vector<NimbWString> iPaths;  // empty where a picture is not read ahead
    std::mutex iMutex;
    std::condition_variable iWake;
    size_t iNext = 0;         // the next picture to read; guarded
    size_t iUntil = 0;        // reading stops before this one; guarded
    size_t iOpen = SIZE_MAX;  // the picture whose head is being read; guarded
    bool iBusy = false;       // a picture taken is being read or parsed; guarded
    bool iQuit = false;       // guarded
    pthread_t iThread{};
    bool iStarted = false;
};
