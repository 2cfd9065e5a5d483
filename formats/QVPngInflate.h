#pragma once
// A zlib stream inflated piece by piece, as a PNG chunk holds it (a
// compressed iTXt's text): each piece of output goes to a sink as it comes,
// so a caller bounds what it takes without holding the whole.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

struct z_stream_s;

class QVPngInflate {
public:
    // Takes a piece of output; false stops the inflation.
    using Sink = std::function<bool(std::span<const uint8_t> out)>;

    QVPngInflate();
    ~QVPngInflate();
    QVPngInflate(const QVPngInflate&) = delete;
    QVPngInflate& operator=(const QVPngInflate&) = delete;

    // Inflates `in`, the next piece of the stream; `last`: the stream's
    // bytes end with it. False when the stream is damaged, ends before its
    // bytes do or its bytes end before it, or the sink stopped it; true
    // while it goes on or once it ended exactly with its bytes.
    bool Feed(std::span<const uint8_t> in, bool last, const Sink& sink);
    // Whether nothing more is taken: the stream ended, or the inflation failed or was stopped.
    bool Ended() const { return iDone; }

private:
    z_stream_s* iStream = nullptr;
    bool iDone = false;
    std::array<uint8_t, 64 * 1024> iBuffer{};
};
