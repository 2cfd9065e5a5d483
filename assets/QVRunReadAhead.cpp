#include "assets/QVRunReadAhead.h"

#include <algorithm>
#include <optional>

#include "assets/QVAsset.h"
#include "assets/QVJPEGSupplier.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVXmpToolkitThread.h"
#include "formats/CJFIFHeader.h"
#include "nimb/NimbFile.h"

QVRunReadAhead::QVRunReadAhead(const std::vector<QVAsset*>& pictures) {
    BeginKeepingParsedXmpForRun();
    iPaths.reserve(pictures.size());
    size_t jpegs = 0;
    for (QVAsset* asset : pictures) {
        const NimbFile* file = asset ? asset->GetFile() : nullptr;
        const bool jpeg = file && dynamic_cast<QVJPEGSupplier*>(asset->GetSupplier());
        iPaths.push_back(jpeg ? file->GetPath() : NimbWString());
        jpegs += jpeg ? 1 : 0;
    }
    // One picture is read by its reader alone: nothing to overlap. The
    // thread is a toolkit thread itself and parses in place: a toolkit
    // thread of its own beside it (another allocator arena for the trees)
    // held over a megabyte more at rest after a run over thousands.
    if (jpegs > 1) iStarted = QVXmpToolkitThread::Start([this] { Loop(); }, iThread);
}

QVRunReadAhead::~QVRunReadAhead() {
    {
        const std::scoped_lock lock(iMutex);
        iQuit = true;
    }
    iWake.notify_all();
    if (iStarted) (void)pthread_join(iThread, nullptr);
    EndKeepingParsedXmpForRun();
}

void QVRunReadAhead::Reached(size_t index) {
    if (!iStarted) return;
    std::unique_lock lock(iMutex);
    iNext = std::max(iNext, index + 1);
    iUntil = std::min(iPaths.size(), index + 1 + kAhead);
    iWake.notify_all();
    // A head read of this picture (or, behind, an earlier one) is let finish.
    iWake.wait(lock, [this, index] { return iOpen == SIZE_MAX || iOpen > index; });
}

void QVRunReadAhead::Settle() {
    if (!iStarted) return;
    std::unique_lock lock(iMutex);
    iWake.wait(lock, [this] { return iQuit || (!iBusy && iNext >= iUntil); });
}

namespace {

// Nothing escapes the thread (an allocation refused, say): the picture is
// left to its reader, who reads it as without this and tells what fails.
std::optional<std::vector<uint8_t>> ReadOne(const NimbFile& file) {
    try {
        return CJFIFHeader::ReadHeadAhead(file);
    } catch (...) {
        return std::nullopt;
    }
}

void ParseOne(const std::vector<uint8_t>& packet) {
    try {
        ParseXmpStreamAhead(packet);
    } catch (...) {
    }
}

}  // namespace

void QVRunReadAhead::Loop() {
    std::unique_lock lock(iMutex);
    for (;;) {
        iWake.wait(lock, [this] { return iQuit || iNext < iUntil; });
        if (iQuit) return;
        const size_t index = iNext++;
        if (iPaths[index].isEmpty()) {
            iWake.notify_all();  // a settle may wait for the last one
            continue;
        }
        iOpen = index;
        iBusy = true;
        const NimbFile file(iPaths[index]);
        lock.unlock();
        const std::optional<std::vector<uint8_t>> packet = ReadOne(file);
        lock.lock();
        iOpen = SIZE_MAX;
        iWake.notify_all();
        if (packet && !iQuit) {
            lock.unlock();
            ParseOne(*packet);
            lock.lock();
        }
        iBusy = false;
        iWake.notify_all();
        if (iQuit) return;
    }
}
