/*
 * Lets the typed transfers of LStream run on the file stream held by LFile. Position and length
 * come from the file on each call, and the iPosition and iLength inherited from LStream stay
 * unused. Seek turns them into a clamped target with TargetPosition before moving the file.
 */
#include "foundation/LFileStream.h"

LFileStream::LFileStream() = default;
LFileStream::LFileStream(const NimbFile& file) : LFile(file) {}
LFileStream::~LFileStream() = default;

void LFileStream::Seek(int64_t offset, int32_t origin) {
    const int64_t target = TargetPosition(GetPosition(), GetLength(), offset, origin);
    ThrowIfError(FileStream().SetPosition(target));
}

int64_t LFileStream::GetPosition() const {
    if (!FileStream().IsOpen()) ThrowIfError(kErrNotOpen);
    return FileStream().GetPosition();
}

void LFileStream::SetLength(int64_t length) {
    ThrowIfError(FileStream().SetLength(length));
    // Cutting 100 bytes to 40 with the position at 70 moves it back to 40, which keeps it inside
    // the file.
    if (FileStream().IsOpen() && FileStream().GetPosition() > length)
        ThrowIfError(FileStream().SetPosition(length < 0 ? 0 : length));
}

int64_t LFileStream::GetLength() const {
    NimbErr err = kNoErr;
    const int64_t length = FileStream().GetLength(&err);
    ThrowIfError(err);
    return length;
}

int32_t LFileStream::WriteBytes(const void* buffer, int64_t& count) {
    int64_t written = 0;
    const int32_t err = FileStream().Write(buffer, count, &written);
    count = written;
    return err;
}

int32_t LFileStream::ReadBytes(void* buffer, int64_t& count) {
    int64_t read = 0;
    const int32_t err = FileStream().Read(buffer, count, &read);
    count = read;
    return err;
}
