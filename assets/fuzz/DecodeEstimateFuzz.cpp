// libFuzzer harness: reads arbitrary bytes as a picture's header the way the
// decode budget does before any decoder sees the file (QVDecodeEstimate):
// JPEG segments and, for a picture decoded in several scans, every scan
// through its entropy-coded data; PNG, Photoshop and TIFF headers. The count
// of scans never passes one over the limit; the estimate of a decode into a
// box is never below the box itself (it saturates instead of wrapping). An
// input in the compact form of a padded file (tests/support/
// QVPaddedCarriers.h) is that file, so that the JPEG walk's caps on fill
// bytes and segments are reached by short inputs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "assets/QVDecodeEstimate.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVPaddedCarriers.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "DecodeEstimateFuzz: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVPaddedCarriers::Bytes padded;
    if (QVPaddedCarriers::FromCompact(std::span<const uint8_t>(data, size),
                                      QVDecodeEstimate::kMaxJpegSegments + 64,
                                      uint32_t(QVXmpPacketCheck::kMaxFillBytes) + 64, padded)) {
        data = padded.data();
        size = padded.size();
    }
    QVDecodeEstimate estimate;
    QString why;
    (void)estimate.ReadBytes(std::span<const uint8_t>(data, size), why);
    Check(estimate.GetScans() <= QVDecodeEstimate::kMaxJpegScans + 1,
          "scans counted past the limit");
    (void)estimate.BytesFor(QSize(640, 480), QSize());
    Check(estimate.BytesFor(QSize(640, 480), QSize(114, 114)) >= 114 * 114 * 4,
          "a decode into a box that takes less than the box");
    return 0;
}
