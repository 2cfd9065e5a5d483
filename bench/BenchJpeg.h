#pragma once
// Encoding of the generated benchmark pictures, shared by the benchmark
// programs; each gives its own pixels.

#include <cstdint>
#include <functional>
#include <vector>

// Fills one RGB row (width * 3 bytes) of scanline y.
using BenchRowFiller = std::function<void(uint32_t y, std::vector<uint8_t>& row)>;

std::vector<uint8_t> BenchEncodeJpeg(int width, int height, int quality,
                                     const BenchRowFiller& fill);
