#include "assets/QVXmpToolkitThread.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"

namespace {

thread_local bool tOnToolkitThread = false;

struct Job {
    const std::function<void()>* work = nullptr;
};

void* RunJob(void* argument) {
    tOnToolkitThread = true;
    const Job* job = static_cast<const Job*>(argument);
    (*job->work)();
    return nullptr;
}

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

bool QVXmpToolkitThread::Run(const std::function<void()>& work) {
    if (tOnToolkitThread) {
        work();
        return true;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    Job job{&work};
    pthread_t thread{};
    const bool started = pthread_attr_setstacksize(&attributes, StackBytes()) == 0 &&
                         pthread_create(&thread, &attributes, &RunJob, &job) == 0;
    (void)pthread_attr_destroy(&attributes);
    if (!started) return false;
    (void)pthread_join(thread, nullptr);
    return true;
}

bool QVXmpToolkitThread::TreeTooDeep(_Xmp* xmp) {
    if (!xmp) return false;
    // The toolkit's serialisation changes the object it serialises (it folds
    // an alternative of two languages into one): a copy is serialised.
    XmpPtr copy = xmp_copy(xmp);
    if (!copy) return false;
    // Without formatting the text grows with the tree; indented, it would
    // grow with the square of its depth.
    XmpStringPtr text = xmp_string_new();
    if (!text) {
        xmp_free(copy);
        return false;
    }
    bool tooDeep = false;
    if (xmp_serialize_and_format(copy, text,
                                 XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0, "",
                                 "", 0)) {
        const char* chars = xmp_string_cstr(text);
        QVXmpNesting scan(QVXmpNesting::kMaxDepth + kSerialisedSlack,
                          std::numeric_limits<int32_t>::max());
        (void)scan.Feed(std::span<const char>(chars, std::strlen(chars)));
        tooDeep = scan.Finish() == QVXmpNesting::Verdict::kTooDeep;
    }
    xmp_string_free(text);
    xmp_free(copy);
    return tooDeep;
}
