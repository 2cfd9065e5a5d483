#pragma once
// The exported assertion routine: unless `condition` is 1 it shows
// "Assertion failed" with the source file and line, and does nothing else.

#include <cstdint>

void UException(uint8_t condition, const char* file, int line);
