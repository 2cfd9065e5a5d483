#pragma once
// The exported stream over a file. "From the end" means what it means for
// memory streams (position = length - offset), and positions stay inside the
// file. Seek, GetPosition, GetLength and SetLength throw a failing file code;
// WriteBytes and ReadBytes answer it, with `count` set to what was moved.

#include "foundation/LFile.h"
#include "foundation/LStream.h"

class LFileStream : public LFile, public LStream {
public:
    LFileStream();
    explicit LFileStream(const NimbFile& file);
    ~LFileStream() override;

    void Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() const override;
    void SetLength(int64_t length) override;
    int64_t GetLength() const override;
    int32_t WriteBytes(const void* buffer, int64_t& count) override;
    int32_t ReadBytes(void* buffer, int64_t& count) override;
};
