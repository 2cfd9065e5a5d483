#pragma once
// The class library's allocator. Classes that derive from it allocate through
// it; it forwards to the C++ allocator.

#include <cstddef>

class NimbMemory {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
    static void* operator new[](std::size_t size);
    static void operator delete[](void* block) noexcept;
};
