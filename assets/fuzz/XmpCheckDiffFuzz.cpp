// libFuzzer harness: the XMP check against the toolkit's own file handlers.
// The same bytes go to the check (QVXmpPacketCheck) and, where it lets them
// through, to the toolkit's handler for the picture they make, named as the
// JPEG, TIFF, PNG or Photoshop file their first bytes say, opened read-only
// and for update, on a thread of a small stack. Bytes of no such picture are
// taken as one packet, checked and parsed from memory. A packet the toolkit
// parses deeper than the check allows, where the check said it was fine, is
// a finding: deep enough, the small stack overflows and the run stops there;
// less deep, the tree is measured and the run aborts.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "assets/QVXmpBridge.h"
#include "assets/QVXmpToolkitThread.h"
#include "formats/QVXmpPacketCheck.h"

namespace {
QTemporaryDir* gDir = nullptr;

// Room for the check's deepest packet (a thousand levels at about 230 bytes)
// four times over: a packet the check missed overflows it long before it
// could overflow the program's own thread.
constexpr size_t kSmallStackBytes = size_t(1) << 20;

void Finding(const char* what) {
    std::fprintf(stderr, "XmpCheckDiffFuzz: %s\n", what);
    std::abort();
}

void* RunWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) std::abort();
    pthread_t thread{};
    if (pthread_attr_setstacksize(&attributes, kSmallStackBytes) != 0 ||
        pthread_create(&thread, &attributes, &RunWork, const_cast<std::function<void()>*>(&work)) !=
            0)
        std::abort();
    (void)pthread_attr_destroy(&attributes);
    (void)pthread_join(thread, nullptr);
}

// The extension that makes the toolkit take the bytes with the handler of
// their format; empty for bytes of none.
const char* ExtensionFor(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8")) return "jpg";
    if (bytes.starts_with(std::string_view("II*\0", 4)) ||
        bytes.starts_with(std::string_view("MM\0*", 4)))
        return "tif";
    if (bytes.starts_with("\x89PNG")) return "png";
    if (bytes.starts_with("8BPS")) return "psd";
    return "";
}

// The handler's tree of the file, read-only and opened for update; with
// `scan`, the toolkit's packet scan's too (which the check lets through only
// after searching the whole file).
void ReadWithHandler(const QByteArray& path, bool scan) {
    const uint32_t smart = kXmpOpenStrictly | kXmpOpenUseSmartHandler;
    for (const uint32_t flags : {smart, smart | kXmpOpenForUpdate,
                                 uint32_t(kXmpOpenStrictly | kXmpOpenUsePacketScanning)}) {
        if ((flags & kXmpOpenUsePacketScanning) && !scan) continue;
        XmpFilePtr file = xmp_files_new();
        if (!file) std::abort();
        if (xmp_files_open(file, path.constData(), XmpOpenFileOptions(flags))) {
            XmpPtr tree = xmp_new_empty();
            if (tree && xmp_files_get_xmp(file, tree) && QVXmpToolkitThread::TreeTooDeep(tree))
                Finding("the handler parsed a packet deeper than the check allows");
            if (tree) xmp_free(tree);
            // Nothing was put: closing writes nothing.
            (void)xmp_files_close(file, XMP_CLOSE_NOOPTION);
        }
        xmp_files_free(file);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    gDir = new QTemporaryDir();
    if (!gDir->isValid()) return 1;
    std::atexit([] { QDir(gDir->path()).removeRecursively(); });
    return InitXmpToolkit() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char* extension = ExtensionFor(bytes);
    if (*extension == '\0') {
        if (QVXmpPacketCheck::CheckPacket(std::span<const uint8_t>(data, size)) !=
            QVXmpPacketCheck::Result::kFine)
            return 0;
        OnSmallStack([&] {
            XmpPtr tree = xmp_new_empty();
            if (!tree) std::abort();
            if (xmp_parse(tree, bytes.data(), bytes.size()) &&
                QVXmpToolkitThread::TreeTooDeep(tree))
                Finding("the toolkit parsed a packet deeper than the check allows");
            xmp_free(tree);
        });
        return 0;
    }
    const QString path = gDir->filePath(QStringLiteral("picture.") + QLatin1String(extension));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::abort();
    }
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    const bool fine =
        QVXmpPacketCheck::CheckFile(fd, size, false) == QVXmpPacketCheck::Result::kFine;
    const bool scan =
        fine && QVXmpPacketCheck::CheckFile(fd, size, true) == QVXmpPacketCheck::Result::kFine;
    ::close(fd);
    if (fine) OnSmallStack([&] { ReadWithHandler(encoded, scan); });
    QFile::remove(path);
    return 0;
}
