/*
 * Converts four-character codes to text and back, first character in the high byte.
 */
#include "nimb/NimbTypes.h"

std::string FourCCText(uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

bool FourCCFromText(std::string_view text, uint32_t& outCode) {
    if (text.size() != 4) return false;
    outCode = 0;
    // Without the cast, a negative char would set the higher bits.
    for (char c : text) outCode = (outCode << 8) | uint8_t(c);
    return true;
}
