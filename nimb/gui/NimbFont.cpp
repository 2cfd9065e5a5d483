/*
 * Converts between the class library's font value and QFont, with size 0 standing for "not set" in
 * both directions.
 */
#include "nimb/gui/NimbFont.h"

#include <algorithm>

namespace {
constexpr int32_t kMinPointSize = 1;
constexpr int32_t kMaxPointSize = 1000;
}  // namespace

NimbFont::NimbFont(const NimbWString& family, int32_t pointSize, uint32_t style)
    : iFamily(family), iStyle(style) {
    SetSize(pointSize);
}

NimbFont NimbFont::FromQFont(const QFont& font) {
    uint32_t style = kStylePlain;
    if (font.bold()) style |= kStyleBold;
    if (font.italic()) style |= kStyleItalic;
    if (font.underline()) style |= kStyleUnderline;
    if (font.strikeOut()) style |= kStyleStrikeout;
    // QFont reports -1 points when its size was set in pixels; max turns that into 0, the default
    // size, where SetSize would otherwise clamp it to 1.
    return NimbFont(font.family(), std::max(font.pointSize(), 0), style);
}

void NimbFont::SetSize(int32_t pointSize) {
    // 0 has to bypass the clamp; -5 becomes 1 and 2000 becomes 1000.
    iSize = pointSize == 0 ? 0 : std::clamp(pointSize, kMinPointSize, kMaxPointSize);
}

QFont NimbFont::ToQFont() const {
    QFont font;
    if (!iFamily.isEmpty()) font.setFamily(iFamily);
    if (iSize > 0) font.setPointSize(iSize);
    font.setBold(iStyle & kStyleBold);
    font.setItalic(iStyle & kStyleItalic);
    font.setUnderline(iStyle & kStyleUnderline);
    font.setStrikeOut(iStyle & kStyleStrikeout);
    return font;
}
