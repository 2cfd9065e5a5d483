#include "assets/QVXmpToolkitThread.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"

namespace {

thread_local bool tOnToolkitThread = false;

// The toolkit thread of one calling thread, made at its first call and kept
// until that thread ends: starting a thread with this stack for every call
// cost more than the read it carried. One for each caller, so that the
// gallery's threads still parse side by side.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (!iStarted) return;
        {
            const std::lock_guard lock(iMutex);
            iQuit = true;
        }
        iWake.notify_all();
        (void)pthread_join(iThread, nullptr);
    }

    // False when the system refuses the thread.
    bool Start() {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        iStarted = pthread_attr_setstacksize(&attributes, QVXmpToolkitThread::StackBytes()) == 0 &&
                   pthread_create(&iThread, &attributes, &Worker::Loop, this) == 0;
        (void)pthread_attr_destroy(&attributes);
        return iStarted;
    }

    void Do(const std::function<void()>& work) {
        std::unique_lock lock(iMutex);
        iWork = &work;
        iWake.notify_all();
        iWake.wait(lock, [this] { return iWork == nullptr; });
    }

private:
    static void* Loop(void* argument) {
        tOnToolkitThread = true;
        Worker& self = *static_cast<Worker*>(argument);
        std::unique_lock lock(self.iMutex);
        for (;;) {
            self.iWake.wait(lock, [&self] { return self.iWork != nullptr || self.iQuit; });
            if (!self.iWork) return nullptr;
            const std::function<void()>* work = self.iWork;
            lock.unlock();
            (*work)();
            lock.lock();
            self.iWork = nullptr;
            self.iWake.notify_all();
        }
    }

    std::mutex iMutex;
    std::condition_variable iWake;
    const std::function<void()>* iWork = nullptr;  // the call waiting or running; guarded
    bool iQuit = false;                            // guarded
    bool iStarted = false;
    pthread_t iThread{};
};

thread_local std::unique_ptr<Worker> tWorker;

// The serialiser spells a few forms out one or two levels deeper than a
// packet may give them (a structure's fields given as attributes, a
// qualified value), so the tree may serialise a little deeper than the
// packet it came from.
constexpr int32_t kSerialisedSlack = 8;

}  // namespace

size_t QVXmpToolkitThread::StackBytes() {
    constexpr uint64_t kPacket = QVXmpPacketCheck::kMaxPacketBytes;
    constexpr uint64_t kElements = kPacket / kElementLevelPacketBytes * kElementLevelStackBytes;
    constexpr uint64_t kStructures =
        kPacket / kStructureLevelPacketBytes * kStructureLevelStackBytes;
    static_assert(std::max(kElements, kStructures) < std::numeric_limits<size_t>::max() / 2);
    return size_t(std::max(kElements, kStructures)) + kStackMargin;
}

bool QVXmpToolkitThread::OnToolkitThread() { return tOnToolkitThread; }

bool QVXmpToolkitThread::Start(std::function<void()> body, pthread_t& outThread) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const auto run = [](void* argument) -> void* {
        tOnToolkitThread = true;
        const std::unique_ptr<std::function<void()>> work(
            static_cast<std::function<void()>*>(argument));
        (*work)();
        return nullptr;
    };
    const bool started = pthread_attr_setstacksize(&attributes, StackBytes()) == 0 &&
                         pthread_create(&outThread, &attributes, run, owned.get()) == 0;
    (void)pthread_attr_destroy(&attributes);
    if (started) (void)owned.release();
    return started;
}

bool QVXmpToolkitThread::Run(const std::function<void()>& work) {
    if (tOnToolkitThread) {
        work();
        return true;
    }
    if (!tWorker) {
        auto worker = std::make_unique<Worker>();
        if (!worker->Start()) return false;
        tWorker = std::move(worker);
    }
    tWorker->Do(work);
    return true;
}

bool QVXmpToolkitThread::TreeTooDeep(_Xmp* xmp) {
    if (!xmp) return false;
    // The toolkit's serialisation folds an alternative of two languages into
    // one, in the tree itself: xmp_copy would not help, it shares the tree.
    // Every caller puts the second languages back from the packet.
    // Without formatting the text grows with the tree; indented, it would
    // grow with the square of its depth.
    XmpStringPtr text = xmp_string_new();
    if (!text) return false;
    bool tooDeep = false;
    if (xmp_serialize_and_format(
            xmp, text, XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0, "", "", 0)) {
        const char* chars = xmp_string_cstr(text);
        QVXmpNesting scan = QVXmpNesting::DepthOnly(QVXmpNesting::kMaxDepth + kSerialisedSlack);
        (void)scan.Feed(std::span<const char>(chars, std::strlen(chars)));
        tooDeep = scan.Finish() == QVXmpNesting::Verdict::kTooDeep;
    }
    xmp_string_free(text);
    return tooDeep;
}
