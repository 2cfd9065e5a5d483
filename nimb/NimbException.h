#pragma once
// The class library's exception: a non-zero status code.

#include <exception>

#include "nimb/NimbTypes.h"

class NimbException : public std::exception {
public:
    explicit NimbException(int32_t code) : iCode(code) {}
    int32_t GetCode() const { return iCode; }
    const char* what() const noexcept override;

    // Throws a NimbException carrying the code unless it is 0.
    static void ThrowIfError(int32_t code);

private:
    int32_t iCode;
};
