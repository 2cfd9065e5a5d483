#pragma once
// Closes a descriptor through the file layer in use on every path out of a
// scope; a negative descriptor is none. Closing also lets go of a lock the
// descriptor holds.

#include "foundation/QVFileLayer.h"

class QVDescriptorGuard {
public:
    explicit QVDescriptorGuard(int fd) : iFd(fd) {}
    ~QVDescriptorGuard() {
        if (iFd >= 0) (void)QVFileLayer::Get().Close(iFd);
    }
    QVDescriptorGuard(const QVDescriptorGuard&) = delete;
    QVDescriptorGuard& operator=(const QVDescriptorGuard&) = delete;
    int Get() const { return iFd; }

private:
    int iFd;
};
