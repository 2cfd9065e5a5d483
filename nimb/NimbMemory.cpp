/*
 * Forwards single-object and array allocation to the matching global operators; a failed request
 * throws std::bad_alloc as usual.
 */
#include "nimb/NimbMemory.h"

#include <new>

void* NimbMemory::operator new(std::size_t size) { return ::operator new(size); }
void NimbMemory::operator delete(void* block) noexcept { ::operator delete(block); }
void* NimbMemory::operator new[](std::size_t size) { return ::operator new[](size); }
void NimbMemory::operator delete[](void* block) noexcept { ::operator delete[](block); }
