/*
 * Turns non-zero status codes into exceptions; what() is fixed text, so only GetCode tells them
 * apart.
 */
#include "nimb/NimbException.h"

const char* NimbException::what() const noexcept { return "NimbException"; }

void NimbException::ThrowIfError(int32_t code) {
    if (code != 0) throw NimbException(code);
}
