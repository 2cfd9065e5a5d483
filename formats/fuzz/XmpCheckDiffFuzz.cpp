// libFuzzer harness: the XMP check against the toolkit's own file handlers.
// The same bytes go to the check (QVXmpPacketCheck) and, where it lets them
// through, to the toolkit's handler for the picture they make, named as the
// JPEG, TIFF, PNG or Photoshop file their first bytes say, opened read-only,
// for update and (where the whole-file search lets it) for the packet scan,
// on a thread of a small stack. Bytes of no such picture are taken as one
// packet, checked and parsed from memory. A packet the toolkit parses deeper
// than the check allows, where the check said it was fine, is a finding:
// deep enough, the small stack overflows and the run stops there; less deep,
// the tree is measured and the run aborts. Linked with the parsers' library
// and the toolkit alone.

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

#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"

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
// `scan`, the packet scan's too.
void ReadWithHandler(const std::string& path, bool scan) {
    const uint32_t smart = XMP_OPEN_STRICTLY | XMP_OPEN_USESMARTHANDLER;
    for (const uint32_t flags : {smart, smart | XMP_OPEN_FORUPDATE,
                                 uint32_t(XMP_OPEN_STRICTLY | XMP_OPEN_USEPACKETSCANNING)}) {
        if ((flags & XMP_OPEN_USEPACKETSCANNING) && !scan) continue;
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
            if (xmp_parse(tree, bytes.data(), bytes.size())) ExpectNoDeeperThanAllowed(tree);
            xmp_free(tree);
        });
        return 0;
    }
    const std::string path = gDir + "/picture." + extension;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size)) std::abort();
    const bool fine =
        QVXmpPacketCheck::CheckFile(fd, size, false) == QVXmpPacketCheck::Result::kFine;
    const bool scan =
        fine && QVXmpPacketCheck::CheckFile(fd, size, true) == QVXmpPacketCheck::Result::kFine;
    ::close(fd);
    if (fine) OnSmallStack([&] { ReadWithHandler(path, scan); });
    (void)::unlink(path.c_str());
    return 0;
}
