/*
 * Wraps one QVFileStream: ReadAll and WriteAll turn its error codes into exceptions, while Create
 * and Open hand the code back. The stream exists from construction on, so methods use it without a
 * null check.
 */
#include "foundation/LFile.h"

#include <new>

#include "nimb/NimbException.h"

LFile::LFile() : iStream(MakeNimb<QVFileStream>()) {}

LFile::LFile(const NimbFile& file) : LFile() { (void)iStream->InitWithFile(file); }

LFile::~LFile() { (void)iStream->Close(); }

void LFile::SetFile(NimbPtr<NimbFile> file) {
    (void)iStream->Close();
    // A new stream object drops the old file reference, so a null file leaves none.
    iStream = MakeNimb<QVFileStream>();
    if (file) (void)iStream->InitWithFile(*file);
}

int32_t LFile::Create() { return iStream->Create(); }

int32_t LFile::Open(int32_t permission) { return iStream->Open(permission); }

void LFile::Close() { (void)iStream->Close(); }

std::vector<uint8_t> LFile::ReadAll() {
    if (!iStream->IsOpen()) NimbException::ThrowIfError(kErrNotOpen);
    NimbErr err = kNoErr;
    const int64_t length = iStream->GetLength(&err);
    NimbException::ThrowIfError(err);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::exception&) {
        throw NimbException(int32_t(FourCC("nilP")));
    }
    NimbException::ThrowIfError(iStream->SetPosition(0));
    NimbException::ThrowIfError(iStream->Read(bytes.data(), length));
    return bytes;
}

int64_t LFile::WriteAll(const void* buffer, int64_t count) {
    NimbException::ThrowIfError(iStream->SetPosition(0));
    NimbException::ThrowIfError(iStream->Write(buffer, count));
    // Cuts what an older, longer file leaves behind: 3 bytes written over 10 would otherwise keep
    // 7 old ones.
    NimbException::ThrowIfError(iStream->SetLength(count));
    return count;
}
