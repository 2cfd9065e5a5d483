#pragma once
// A growable memory stream: read, write, seek, length; loaded from and saved to
// files. Loading reads regular files only, their size checked first. Saving
// writes the whole file through NimbWholeFile (a failed save leaves the old
// file as it was) and stores the Mac type and creator in the extended
// attribute "user.quorvel.typecreator" where the file system allows (failure
// ignored).

#include <QByteArray>

#include "nimb/NimbObject.h"

class NimbStream : public NimbObject {
    NIMB_DECLARE_CLASS(NimbStream)
public:
    static constexpr const char* kTypeCreatorAttribute = "user.quorvel.typecreator";
    static constexpr uint32_t kDefaultType = FourCC("TEXT");
    static constexpr uint32_t kDefaultCreator = FourCC("NMBA");
    // Files larger than this are not loaded into memory.
    static constexpr int64_t kMaxLoadSize = int64_t(1) << 31;
    // The temporary file of a save; its stale copies are the cleaner's.
    static constexpr char kTempBaseName[] = "QVTempStream";

    NimbStream();
    explicit NimbStream(const QByteArray& bytes);
    ~NimbStream() override;

    int64_t GetLength() const { return iData.size(); }
    // Shorter: cuts (the position moves back to the end when past it); longer: zero-filled.
    NimbErr SetLength(int64_t length);
    int64_t GetPosition() const { return iPosition; }
    // kErrParam outside 0..length.
    NimbErr SetPosition(int64_t position);
    bool AtEnd() const { return iPosition >= GetLength(); }

    // Copies up to `count` bytes from the position; `outRead` gets how many.
    // Fewer than asked is kErrEOF (the rest of the buffer is zeroed).
    NimbErr Read(void* buffer, int64_t count, int64_t* outRead = nullptr);
    // Writes at the position (overwriting, growing as needed).
    NimbErr Write(const void* buffer, int64_t count);
    NimbErr Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

    const QByteArray& GetData() const { return iData; }
    void SetData(const QByteArray& bytes);

    // Replaces the contents with the file's; the position goes to 0. Codes:
    // kErrFileNotFound, kErrNotAFile, kErrTooLarge (over kMaxLoadSize), ...
    NimbErr LoadFromFile(const NimbWString& path);
    // Codes: kNoErr, or the failed step's (kErrDiskFull, kErrNotAFile, ...).
    NimbErr SaveToFile(const NimbWString& path, uint32_t type = kDefaultType,
                       uint32_t creator = kDefaultCreator) const;
    // The type and creator stored with a file; false when none.
    static bool GetTypeCreator(const NimbWString& path, uint32_t& outType, uint32_t& outCreator);

private:
    QByteArray iData;
    int64_t iPosition = 0;
};
