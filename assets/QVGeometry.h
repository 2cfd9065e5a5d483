#pragma once
// Sizes and rectangles of pictures: floats as callers use them, and the
// 16-bit {top, left, bottom, right} form of the original drawing calls.

#include <cstdint>

struct QVSize {
    float width = 0;
    float height = 0;
    bool operator==(const QVSize&) const = default;
};

struct QVRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const QVRect&) const = default;
};

struct QVShortRect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
    bool operator==(const QVShortRect&) const = default;
};
