#include "nimb/Codes.h"

bool Handles(uint32_t code) {
    // Written out where the constant exists; a value no constant has is left alone.
    return code == FourCC("Dupl") || code == FourCC("none") || code == FourCC("Spc ");
}
