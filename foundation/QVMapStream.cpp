/*
 * Forwards stream calls to one of two owned streams, choosing anew on each call. The choice is
 * never stored, so setting or taking the file stream redirects the very next call, and position
 * and length are then those of the other stream. With neither stream held, position and length
 * answer 0, while seeking and writing fail with kErrNotOpen.
 */
#include "foundation/QVMapStream.h"

#include <cstring>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVMapStream, NimbObject)

QVMapStream::QVMapStream() = default;

QVMapStream::~QVMapStream() {
    if (!IsFreed()) FreeMembersOnce();
}

void QVMapStream::FreeMembers() {
    iFileStream.reset();
    iMemoryStream.reset();
    NimbObject::FreeMembers();
}

NimbErr QVMapStream::InitWithStreams(NimbPtr<QVFileStream> fileStream,
                                     NimbPtr<NimbStream> memoryStream) {
    iFileStream = std::move(fileStream);
    iMemoryStream = std::move(memoryStream);
    return kNoErr;
}

void QVMapStream::SetMemoryStream(NimbPtr<NimbStream> memoryStream) {
    iMemoryStream = std::move(memoryStream);
}
NimbPtr<NimbStream> QVMapStream::TakeMemoryStream() { return std::move(iMemoryStream); }

void QVMapStream::SetFileStream(NimbPtr<QVFileStream> fileStream) {
    iFileStream = std::move(fileStream);
}
NimbPtr<QVFileStream> QVMapStream::TakeFileStream() { return std::move(iFileStream); }

// Without a file stream the permission is ignored and the answer is kNoErr, even when no memory
// stream is held either; IsOpen tells those two cases apart.
NimbErr QVMapStream::Open(int32_t permission) {
    return iFileStream ? iFileStream->Open(permission) : kNoErr;
}

NimbErr QVMapStream::Close() { return iFileStream ? iFileStream->Close() : kNoErr; }

bool QVMapStream::IsOpen() const {
    if (iFileStream) return iFileStream->IsOpen();
    return iMemoryStream != nullptr;
}

int64_t QVMapStream::GetPosition() const {
    if (iFileStream) return iFileStream->GetPosition();
    return iMemoryStream ? iMemoryStream->GetPosition() : 0;
}

NimbErr QVMapStream::SetPosition(int64_t offset) {
    if (iFileStream) return iFileStream->SetPosition(offset);
    return iMemoryStream ? iMemoryStream->SetPosition(offset) : kErrNotOpen;
}

// 0 also stands for no stream at all, so it does not prove that an empty one is held.
int64_t QVMapStream::GetLength() const {
    if (iFileStream) return iFileStream->GetLength();
    return iMemoryStream ? iMemoryStream->GetLength() : 0;
}

NimbErr QVMapStream::SetLength(int64_t length) {
    if (iFileStream) return iFileStream->SetLength(length);
    return iMemoryStream ? iMemoryStream->SetLength(length) : kErrNotOpen;
}

NimbErr QVMapStream::Write(const void* buffer, int64_t count) {
    if (iFileStream) return iFileStream->Write(buffer, count);
    return iMemoryStream ? iMemoryStream->Write(buffer, count) : kErrNotOpen;
}

NimbErr QVMapStream::Read(void* buffer, int64_t count, int64_t* outRead) {
    if (iFileStream) return iFileStream->Read(buffer, count, outRead);
    if (iMemoryStream) return iMemoryStream->Read(buffer, count, outRead);
    // Set before the argument check, so the count is valid on kErrParam too.
    if (outRead) *outRead = 0;
    if (count < 0 || (count > 0 && !buffer)) return kErrParam;
    // A caller that goes on despite the error finds zeros rather than stale bytes.
    if (count > 0) std::memset(buffer, 0, size_t(count));
    return kErrNotOpen;
}

const NimbFile* QVMapStream::GetFile() const {
    return iFileStream ? iFileStream->GetFile() : nullptr;
}

void QVMapStream::ResetWrittenEnd() {
    if (iFileStream) iFileStream->ResetWrittenEnd();
}

// Writes to the memory stream do not count here: without a file stream the answer stays 0.
int64_t QVMapStream::GetWrittenEnd() const {
    return iFileStream ? iFileStream->GetWrittenEnd() : 0;
}
