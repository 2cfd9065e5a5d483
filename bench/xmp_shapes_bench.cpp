// Times the XMP Toolkit's parse of packets that are many of one shape each
// (tests/support/QVXmpCrashForms.h: top-level properties, structures in array
// items, qualifiers, plain array items, namespaces, long values, ...), at the
// caps of the program's XMP check (formats/QVXmpNesting.h), a little over
// them and in the shapes of real packets, beside the program's own read of
// each (the check, then the parse on the toolkit's thread: ParseXmpStream).
//
//   xmp_shapes_bench --table                       every row below, as a table
//   xmp_shapes_bench --at-caps                     the rows at the caps alone
//   xmp_shapes_bench SHAPE PARENTS PER_PARENT      one packet (SHAPE: a row's
//                                                  shape name, quoted)
//   xmp_shapes_bench --crowded FILES PER_FILE      the program's read of FILES
//                                                  packets in one process, each
//                                                  declaring PER_FILE fresh URIs
//                                                  under the prefix "ns", then
//                                                  as many under a prefix of
//                                                  its own: the time of the
//                                                  1st, 11th, 100th and last
//                                                  as the toolkit's table of
//                                                  namespaces fills
// Each row prints the packet's size, the check's verdict, the toolkit's
// parse and the program's read in milliseconds of the processor's time (the
// best of three), which a machine busy with other work does not stretch. The
// table ends with "slowest_at_caps_ms=X shape=NAME": the slowest parse of
// a packet the check lets through.

#include <exempi/xmp.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "assets/QVXmpBridge.h"
#include "formats/QVXmpNesting.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using QVXmpCrashForms::Shape;
using Nesting = QVXmpNesting;

constexpr int kTries = 3;

constexpr const char* kAtCaps = "at the caps";

struct Row {
    const char* what;  // where the row stands beside the caps
    Shape shape;
    int parents;
    int perParent;
};

// The caption's description and language are two properties of the packet.
constexpr int kCaptionProperties = 2;
// The elements and attributes of the packet around the shape.
constexpr int kFrameNodes = 16;

// At the caps: as many as the check lets through in each shape; then the
// shapes of real packets; then a little over (refused, timed for the
// record) and the form that once went around the count.
std::vector<Row> Rows() {
    const int total = Nesting::kMaxProperties;
    const int under = Nesting::kMaxSiblings;
    const int top = Nesting::kMaxTopLevel;
    const int nodes = Nesting::kMaxNodes;
    const int chain = Nesting::kMaxDepth - 3;
    // Each structure or qualified property gives one property beside its
    // fields or qualifiers.
    const int parents = (total - kCaptionProperties - 1) / (under - 1);
    return {
        {kAtCaps, Shape::kTopLevel, 1, top - 1},
        // Each description declares the namespace again.
        {kAtCaps, Shape::kTopLevel, top - 5, 1},
        {kAtCaps, Shape::kFieldsInItems, parents, under - 1},
        {kAtCaps, Shape::kAttributeFields, parents, under - 1},
        {kAtCaps, Shape::kQualifiers, parents, under - 2},
        {kAtCaps, Shape::kNestedStructures, (total - kCaptionProperties) / chain, chain},
        {kAtCaps, Shape::kItems, 1, nodes - kFrameNodes},
        {kAtCaps, Shape::kDescriptions, 1, nodes - kFrameNodes},
        {kAtCaps, Shape::kNamespaces, 1, under - 5},
        {kAtCaps, Shape::kLongValues, 16, (16 << 20) / 16 - 4096},
        {"real: history of 2,000 entries", Shape::kFieldsInItems, 2000, 5},
        {"real: 5,000 keywords", Shape::kItems, 1, 5000},
        {"over: one parent", Shape::kQualifiers, 1, 2 * under},
        {"over: the total", Shape::kFieldsInItems, parents + 1, under},
        {"over: the nodes", Shape::kItems, 1, 2 * nodes},
        {"over: items of 4,999 fields", Shape::kFieldsInItems, 60, 4999},
    };
}

const char* NameOf(Shape shape) {
    for (const auto& [s, name] : QVXmpCrashForms::Shapes())
        if (s == shape) return name;
    return "?";
}

const char* VerdictWords(Nesting::Verdict verdict) {
    switch (verdict) {
        case Nesting::Verdict::kFine:
            return "passes";
        case Nesting::Verdict::kTooDeep:
            return "too deep";
        case Nesting::Verdict::kTooManyProperties:
            return "too many";
        default:
            return "refused";
    }
}

// The processor time of the whole process: the program's read runs on the
// toolkit's own thread while this one waits.
double CpuMs() {
    timespec now{};
    (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <typename Work>
double BestMs(Work work) {
    double best = 1e300;
    for (int i = 0; i < kTries; ++i) {
        const double start = CpuMs();
        work();
        best = std::min(best, CpuMs() - start);
    }
    return best;
}

struct Timing {
    size_t bytes = 0;
    Nesting::Verdict verdict = Nesting::Verdict::kFine;
    double checkMs = 0;
    double toolkitMs = 0;
    double readMs = 0;  // the program's read; 0 when the check refuses
};

Timing Time(const Row& row) {
    const std::string packet = QVXmpCrashForms::ShapePacket(row.shape, row.parents, row.perParent);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(packet.data()),
                                         packet.size());
    Timing t;
    t.bytes = packet.size();
    t.checkMs = BestMs([&] { t.verdict = Nesting::Check(bytes); });
    t.toolkitMs = BestMs([&] {
        XmpPtr xmp = xmp_new(packet.data(), packet.size());
        if (!xmp) std::fprintf(stderr, "the toolkit refused %s\n", NameOf(row.shape));
        if (xmp) xmp_free(xmp);
    });
    if (t.verdict == Nesting::Verdict::kFine)
        t.readMs = BestMs([&] {
            if (!ParseXmpStream(bytes)) std::fprintf(stderr, "no read of %s\n", NameOf(row.shape));
        });
    return t;
}

void Print(const Row& row, const Timing& t) {
    std::printf(
        "%-32s %-32s %6d x %-8d %9zu B  %-9s check %7.1f ms  toolkit %8.1f ms  read %8.1f ms\n",
        row.what, NameOf(row.shape), row.parents, row.perParent, t.bytes, VerdictWords(t.verdict),
        t.checkMs, t.toolkitMs, t.readMs);
    std::fflush(stdout);
}

// The program's read of `files` packets, the packet of file i made by
// `packet(i)`; the processor time of the reads at a few places of the run.
template <typename MakePacket>
void TimeRun(const char* what, int files, MakePacket packet) {
    int refused = 0;
    for (int i = 0; i < files; ++i) {
        const std::string text = packet(i);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                             text.size());
        const double start = CpuMs();
        const bool read = ParseXmpStream(bytes) != nullptr;
        const double ms = CpuMs() - start;
        if (!read) ++refused;
        const int n = i + 1;
        if (n == 1 || n == 2 || n == 11 || n == 12 || n == 100 || n == files)
            std::printf("%-28s file %5d: %8.2f ms (%s), %d refused so far\n", what, n, ms,
                        read ? "read" : "refused", refused);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!InitXmpToolkit()) {
        std::fprintf(stderr, "the XMP toolkit did not start\n");
        return 1;
    }
    const bool table = argc == 2 && std::strcmp(argv[1], "--table") == 0;
    if (table || (argc == 2 && std::strcmp(argv[1], "--at-caps") == 0)) {
        double slowest = 0;
        const char* slowestName = "";
        for (const Row& row : Rows()) {
            if (!table && row.what != kAtCaps) continue;
            const Timing t = Time(row);
            Print(row, t);
            if (t.verdict == Nesting::Verdict::kFine && t.toolkitMs > slowest) {
                slowest = t.toolkitMs;
                slowestName = NameOf(row.shape);
            }
        }
        std::printf("slowest_at_caps_ms=%.1f shape=%s\n", slowest, slowestName);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--crowded") == 0) {
        const int files = std::atoi(argv[2]);
        const int perFile = std::atoi(argv[3]);
        TimeRun("under one prefix", files, [&](int i) {
            return QVXmpCrashForms::PacketWithNamespaces("Crowded", "ns", i * perFile, perFile);
        });
        TimeRun("under a prefix of its own", files, [&](int i) {
            return QVXmpCrashForms::PacketWithNamespaces("Own", "own" + std::to_string(i),
                                                         (files + i) * perFile, perFile);
        });
        return 0;
    }
    if (argc == 4) {
        for (const auto& [shape, name] : QVXmpCrashForms::Shapes()) {
            if (std::strcmp(argv[1], name) != 0) continue;
            const Row row{"asked", shape, std::atoi(argv[2]), std::atoi(argv[3])};
            Print(row, Time(row));
            return 0;
        }
    }
    std::fprintf(stderr, "usage: see the head of xmp_shapes_bench.cpp\n");
    return 2;
}
