// libFuzzer harness: decodes arbitrary bytes as the text of a PNG raw profile
// chunk (tEXt, zTXt or iTXt) under the decoder's caps, with a smaller text
// cap (kTextCap); a profile it accepts must encode into a chunk of the same
// form (right length, type and CRC) that decodes to the same profile, and so
// must a profile of another length.
//
// The first byte steers: its low two bits pick the form, the next two the
// keyword; with bit 4 set the harness compresses the rest itself, so the
// text under the compression is what gets varied. The keyword and its NUL
// are put in front of the rest, as the chunk holds them.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/QVPngRawProfile.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Chunk = QVPngRawProfile::Chunk;
using Form = QVPngRawProfile::Form;

constexpr const char* kKeywords[] = {"Raw profile type exif", "Raw profile type APP1",
                                     "Raw profile type iptc", "Raw profile type 8bim"};
constexpr const char* kTypes[] = {"tEXt", "zTXt", "iTXt"};
// The text cap the harness reads and writes under. Some 50 KB of zTXt
// inflate to the product's cap of 48 MB, and the round trip walks such
// a text four times (inflate, decode, encode, decode): in the instrumented
// build that is seconds a unit, where the uninstrumented read of the same
// chunk takes a fraction of one second, linear in the text. Under a smaller
// cap the same paths, the cap's edge among them, are reached at a size
// libFuzzer gets through quickly.
constexpr uint32_t kTextCap = 1u << 20;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "PngRawProfileFuzz: %s\n", what);
    std::abort();
}

uint32_t Get32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
}

// Encodes `profile` in the form of `chunk`, checks the chunk's framing and
// that it decodes to `profile` again.
void RoundTrip(const Chunk& chunk, const Bytes& profile) {
    Bytes out;
    const NimbErr err = QVPngRawProfile::Encode(chunk, profile, out, kTextCap);
    // A text too long to read back is refused, never written.
    if (err == kErrTooLarge) return;
    Check(err == kNoErr, "a profile that was read cannot be written");
    Check(out.size() >= 12 && Get32(out, 0) == out.size() - 12, "the chunk's length is wrong");
    Check(std::equal(out.begin() + 4, out.begin() + 8, kTypes[int(chunk.form)]),
          "the chunk has another type");
    Check(Get32(out, out.size() - 4) == uint32_t(crc32(0, out.data() + 4, uInt(out.size() - 8))),
          "the chunk's CRC is wrong");
    const Bytes data(out.begin() + 8, out.end() - 4);
    Check(data.size() > chunk.keyword.size() &&
              std::equal(chunk.keyword.begin(), chunk.keyword.end(), data.begin()) &&
              data[chunk.keyword.size()] == 0,
          "the chunk lost its keyword");
    Chunk again;
    again.form = chunk.form;
    again.keyword = chunk.keyword;
    Check(QVPngRawProfile::Decode(data, again, kTextCap) == kNoErr,
          "a written chunk cannot be read");
    Check(again.profile == profile, "a written chunk reads another profile");
    Check(again.name == chunk.name && again.compressed == chunk.compressed &&
              again.internationalHeader == chunk.internationalHeader,
          "a written chunk lost its name or header");
    Check(again.lengthWidth == std::max(chunk.lengthWidth, std::to_string(profile.size()).size()),
          "a written chunk's length has another width");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t steer = data[0];
    if ((steer & 3) == 3) return 0;
    Chunk chunk;
    chunk.form = Form(steer & 3);
    chunk.keyword = kKeywords[(steer >> 2) & 3];
    Bytes body(chunk.keyword.begin(), chunk.keyword.end());
    body.push_back(0);
    if (steer & 0x10) {
        // the form's header bytes as written, then the rest compressed
        if (chunk.form == Form::kCompressedText) body.push_back(0);
        if (chunk.form == Form::kInternationalText) body.insert(body.end(), {1, 0, 0, 0});
        uLongf packedSize = compressBound(uLong(size - 1));
        Bytes packed(packedSize);
        Check(compress2(packed.data(), &packedSize, data + 1, uLong(size - 1), 6) == Z_OK,
              "zlib cannot compress");
        body.insert(body.end(), packed.begin(), packed.begin() + std::ptrdiff_t(packedSize));
    } else {
        body.insert(body.end(), data + 1, data + size);
    }
    const NimbErr err = QVPngRawProfile::Decode(body, chunk, kTextCap);
    Check(err == kNoErr || err == kErrCorrupt || err == kErrTooLarge,
          "a chunk is refused with an unexpected code");
    if (err != kNoErr) return 0;
    Check(chunk.profile.size() <= QVPngRawProfile::kMaxProfileBytes, "a profile over its cap");
    Check(chunk.form == Form::kInternationalText ||
              chunk.compressed == (chunk.form == Form::kCompressedText),
          "the chunk's compression is misread");
    RoundTrip(chunk, chunk.profile);
    // Another length: the profile backwards and a tail that changes with it
    // (for a small profile: a large one has shown its length already).
    if (chunk.profile.size() > 65536) return 0;
    Bytes other(chunk.profile.rbegin(), chunk.profile.rend());
    for (size_t i = 0; i < size % 97; ++i) other.push_back(uint8_t(i * 13));
    RoundTrip(chunk, other);
    return 0;
}
