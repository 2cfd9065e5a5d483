// libFuzzer harness: the XMP check against the toolkit's own file handlers.
// The same bytes go to the check (QVXmpPacketCheck) and, where it lets them
// through, to the toolkit as the program hands them over: named as the file
// their first bytes say (QVFormatSniff), opened by the handler of the format
// the check walked (JPEG, TIFF, PNG, Photoshop, GIF) where the toolkit picks
// that handler, read-only and for update, and by the packet scan where the
// whole-file search lets it, on a thread of a small stack. Bytes of no
// picture are also taken as one packet, checked and parsed from memory. A
// packet the toolkit parses deeper than the check allows, where the check
// said it was fine, is a finding: deep enough, the small stack overflows and
// the run stops there; less deep, the tree is measured and the run aborts.
// An input in the compact form of a padded file (tests/support/
// QVPaddedCarriers.h: fill bytes, empty segments, chunks or resources, then
// the picture) is that file, so that the walks' caps are reached by inputs
// far shorter than the files. Linked with the parsers' library and the
// toolkit alone.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "formats/QVFormatSniff.h"
#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVPaddedCarriers.h"

namespace {
std::string gDir;

// Room for the check's deepest packet (a thousand levels at about 230 bytes)
// four times over: a packet the check missed overflows it long before it
// could overflow the program's own thread.
constexpr size_t kSmallStackBytes = size_t(1) << 20;
// The serialiser spells a few forms out a level or two deeper than a packet.
constexpr int32_t kSerialisedSlack = 8;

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

// The tree's nesting, from its serialisation without formatting.
void ExpectNoDeeperThanAllowed(XmpPtr tree) {
    XmpStringPtr text = xmp_string_new();
    if (!text) std::abort();
    if (xmp_serialize_and_format(tree, text,
                                 XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0, "",
                                 "", 0)) {
        const char* chars = xmp_string_cstr(text);
        QVXmpNesting scan = QVXmpNesting::DepthOnly(QVXmpNesting::kMaxDepth + kSerialisedSlack);
        (void)scan.Feed(std::span<const char>(chars, std::strlen(chars)));
        if (scan.Finish() == QVXmpNesting::Verdict::kTooDeep)
            Finding("the toolkit parsed a packet deeper than the check allows");
    }
    xmp_string_free(text);
}

// The extension of a file of the format, which the toolkit maps to that
// format's handler; "bin", which it maps to none, for bytes of no format.
const char* ExtensionFor(uint32_t format) {
    switch (format) {
        case QVFormatSniff::kJpeg:
            return "jpg";
        case QVFormatSniff::kTiff:
            return "tif";
        case QVFormatSniff::kPng:
            return "png";
        case QVFormatSniff::kPhotoshop:
            return "psd";
        case QVFormatSniff::kGif:
            return "gif";
        case QVFormatSniff::kJpeg2000:
            return "jp2";
        default:
            return "bin";
    }
}

// The toolkit's tree of the file: by the handler of the `walked` format,
// read-only and opened for update, where the toolkit picks it; with `scan`,
// by the packet scan too.
void ReadWithHandler(const std::string& path, uint32_t walked, bool scan) {
    const bool smart = walked != 0 && uint32_t(xmp_files_check_file_format(path.c_str())) == walked;
    const uint32_t handler = XMP_OPEN_STRICTLY | XMP_OPEN_USESMARTHANDLER;
    for (const uint32_t flags : {handler, handler | XMP_OPEN_FORUPDATE,
                                 uint32_t(XMP_OPEN_STRICTLY | XMP_OPEN_USEPACKETSCANNING)}) {
        if ((flags & XMP_OPEN_USEPACKETSCANNING) ? !scan : !smart) continue;
        XmpFilePtr file = xmp_files_new();
        if (!file) std::abort();
        if (xmp_files_open(file, path.c_str(), XmpOpenFileOptions(flags))) {
            XmpPtr tree = xmp_new_empty();
            if (!tree) std::abort();
            if (xmp_files_get_xmp(file, tree)) ExpectNoDeeperThanAllowed(tree);
            xmp_free(tree);
            // Nothing was put: closing writes nothing.
            (void)xmp_files_close(file, XMP_CLOSE_NOOPTION);
        }
        xmp_files_free(file);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/XmpCheckDiffFuzz.XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    gDir = folder;
    std::atexit([] { (void)::rmdir(gDir.c_str()); });
    return xmp_init() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    QVPaddedCarriers::Bytes padded;
    const uint8_t* data = input;
    size_t size = inputSize;
    if (QVPaddedCarriers::FromCompactPastCaps(std::span<const uint8_t>(input, inputSize), padded)) {
        data = padded.data();
        size = padded.size();
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const uint32_t format = QVFormatSniff::OfHead(std::span<const uint8_t>(data, size), size);
    if (format == 0 && QVXmpPacketCheck::CheckPacket(std::span<const uint8_t>(data, size)) ==
                           QVXmpPacketCheck::Result::kFine) {
        OnSmallStack([&] {
            XmpPtr tree = xmp_new_empty();
            if (!tree) std::abort();
            if (xmp_parse(tree, bytes.data(), bytes.size())) ExpectNoDeeperThanAllowed(tree);
            xmp_free(tree);
        });
    }
    const std::string path = gDir + "/picture." + ExtensionFor(format);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) std::abort();
    uint32_t walked = 0;
    const bool fine =
        QVXmpPacketCheck::CheckFile(fd, size, false, &walked) == QVXmpPacketCheck::Result::kFine;
    const bool scan =
        fine && QVXmpPacketCheck::CheckFile(fd, size, true) == QVXmpPacketCheck::Result::kFine;
    ::close(fd);
    if (fine) OnSmallStack([&] { ReadWithHandler(path, walked, scan); });
    (void)::unlink(path.c_str());
    return 0;
}
