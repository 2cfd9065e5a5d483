/*
 * Keeps a byte array and a position that reading and writing move forward together. The position
 * stays between 0 and the length: each method that shortens or replaces the data also corrects it.
 * Files are loaded and saved whole through NimbWholeFile, and a save ignores the position. The
 * type and creator travel beside the data as eight bytes in an extended attribute.
 */
#include "nimb/NimbStream.h"

#include <sys/xattr.h>

#include <QFile>
#include <cstring>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbWholeFile.h"

NIMB_DEFINE_CLASS(NimbStream, NimbObject)

NimbStream::NimbStream() = default;
NimbStream::NimbStream(const QByteArray& bytes) : iData(bytes) {}
NimbStream::~NimbStream() = default;

NimbErr NimbStream::SetLength(int64_t length) {
    if (length < 0 || length > kMaxLoadSize) return kErrParam;
    const int64_t old = GetLength();
    iData.resize(qsizetype(length));
    // resize() leaves added bytes uninitialized, so they are cleared here: going from 4 to 10
    // bytes zeroes the last 6.
    if (length > old) std::memset(iData.data() + old, 0, size_t(length - old));
    if (iPosition > length) iPosition = length;
    return kNoErr;
}

NimbErr NimbStream::SetPosition(int64_t position) {
    if (position < 0 || position > GetLength()) return kErrParam;
    iPosition = position;
    return kNoErr;
}

// A short read still delivers what there is. With 10 bytes, the position at 8 and a count of 4,
// two bytes are copied, two are zeroed, outRead is 2, the position becomes 10 and the answer is
// kErrEOF.
NimbErr NimbStream::Read(void* buffer, int64_t count, int64_t* outRead) {
    if (outRead) *outRead = 0;
    if (count < 0 || (count > 0 && !buffer)) return kErrParam;
    const int64_t available = GetLength() - iPosition;
    const int64_t n = count < available ? count : available;
    if (n > 0) std::memcpy(buffer, iData.constData() + iPosition, size_t(n));
    if (n < count) std::memset(static_cast<char*>(buffer) + n, 0, size_t(count - n));
    iPosition += n;
    if (outRead) *outRead = n;
    return n < count ? kErrEOF : kNoErr;
}

NimbErr NimbStream::Write(const void* buffer, int64_t count) {
    if (count < 0 || (count > 0 && !buffer)) return kErrParam;
    // Subtracting from the limit keeps a huge count from overflowing, which iPosition + count
    // could do.
    if (count > kMaxLoadSize - iPosition) return kErrTooLarge;
    const int64_t end = iPosition + count;
    // The new bytes need no clearing: the position is never past the old end, so the copy below
    // covers them all.
    if (end > GetLength()) iData.resize(qsizetype(end));
    if (count > 0) std::memcpy(iData.data() + iPosition, buffer, size_t(count));
    iPosition = end;
    return kNoErr;
}

void NimbStream::SetData(const QByteArray& bytes) {
    iData = bytes;
    iPosition = 0;
}

NimbErr NimbStream::LoadFromFile(const NimbWString& path) {
    // Read into a local array first, so that a failed load leaves the contents and the position as
    // they were.
    QByteArray bytes;
    const NimbErr err = NimbWholeFile::ReadRegular(path, kMaxLoadSize, bytes);
    if (err != kNoErr) return err;
    SetData(bytes);
    return kNoErr;
}

NimbErr NimbStream::SaveToFile(const NimbWString& path, uint32_t type, uint32_t creator) const {
    NimbErr err = NimbWholeFile::Replace(path, iData, kTempBaseName);
    // Replaced; only the folder's flush is unconfirmed.
    if (err == kErrSavedNotConfirmed) err = kNoErr;
    if (err != kNoErr) return err;
    // Type and creator are a courtesy for tools that look for them; file
    // systems without user attributes simply go without.
    uint8_t tc[8];
    // High byte first, the same order GetTypeCreator reads: 'TEXT' is stored as the letters T, E,
    // X, T.
    for (int i = 0; i < 4; ++i) {
        tc[i] = uint8_t(type >> (24 - 8 * i));
        tc[4 + i] = uint8_t(creator >> (24 - 8 * i));
    }
    (void)::setxattr(NimbFileName::Encode(path).constData(), kTypeCreatorAttribute, tc, sizeof tc,
                     0);
    return kNoErr;
}

bool NimbStream::GetTypeCreator(const NimbWString& path, uint32_t& outType, uint32_t& outCreator) {
    uint8_t tc[8];
    const ssize_t n =
        ::getxattr(NimbFileName::Encode(path).constData(), kTypeCreatorAttribute, tc, sizeof tc);
    // Any other size, or an error (-1), counts as none, and the outputs are left untouched.
    if (n != ssize_t(sizeof tc)) return false;
    outType = outCreator = 0;
    for (int i = 0; i < 4; ++i) {
        outType = (outType << 8) | tc[i];
        outCreator = (outCreator << 8) | tc[4 + i];
    }
    return true;
}
