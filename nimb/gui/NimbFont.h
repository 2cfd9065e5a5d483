#pragma once
// A font as the views use it: family, point size and style bits. Style bits
// follow the class library's numbering, so code that adds "style 4" gets an
// underline as before.

#include <QFont>

#include "nimb/NimbTypes.h"

class NimbFont {
public:
    static constexpr uint32_t kStylePlain = 0;
    static constexpr uint32_t kStyleBold = 0x1;
    static constexpr uint32_t kStyleItalic = 0x2;
    static constexpr uint32_t kStyleUnderline = 0x4;
    static constexpr uint32_t kStyleStrikeout = 0x8;

    NimbFont() = default;
    NimbFont(const NimbWString& family, int32_t pointSize, uint32_t style = kStylePlain);
    static NimbFont FromQFont(const QFont& font);

    const NimbWString& GetFamily() const { return iFamily; }
    int32_t GetSize() const { return iSize; }
    uint32_t GetStyle() const { return iStyle; }
    void SetFamily(const NimbWString& family) { iFamily = family; }
    // Sizes outside 1..1000 points are kept at the nearest bound.
    void SetSize(int32_t pointSize);
    void SetStyle(uint32_t style) { iStyle = style; }
    void AddStyle(uint32_t style) { iStyle |= style; }
    void RemoveStyle(uint32_t style) { iStyle &= ~style; }

    QFont ToQFont() const;
    bool operator==(const NimbFont& other) const = default;

private:
    NimbWString iFamily;
    int32_t iSize = 0;  // 0: the widget's default size
    uint32_t iStyle = kStylePlain;
};
