#pragma once
// One stream interface over a file stream or a memory stream, so the TIFF and
// Exif code reads and writes files and in-memory blocks alike. Each operation
// goes to the file stream when there is one, else to the memory stream.
//
// The map stream owns both streams it holds. The setters free the stream they
// replace; Take... hands a stream back to the caller.

#include "foundation/QVFileStream.h"
#include "nimb/NimbStream.h"

class QVMapStream : public NimbObject {
    NIMB_DECLARE_CLASS(QVMapStream)
public:
    QVMapStream();
    ~QVMapStream() override;
    void FreeMembers() override;

    // Takes both (either may be null).
    virtual NimbErr InitWithStreams(NimbPtr<QVFileStream> fileStream,
                                    NimbPtr<NimbStream> memoryStream);
    virtual NimbStream* GetMemoryStream() const { return iMemoryStream.get(); }
    virtual void SetMemoryStream(NimbPtr<NimbStream> memoryStream);
    NimbPtr<NimbStream> TakeMemoryStream();
    virtual QVFileStream* GetFileStream() const { return iFileStream.get(); }
    virtual void SetFileStream(NimbPtr<QVFileStream> fileStream);
    NimbPtr<QVFileStream> TakeFileStream();

    // A memory stream is always open; with neither stream nothing is.
    virtual NimbErr Open(int32_t permission);
    virtual NimbErr Close();
    virtual bool IsOpen() const;
    virtual int64_t GetPosition() const;
    virtual NimbErr SetPosition(int64_t offset);
    virtual int64_t GetLength() const;
    virtual NimbErr SetLength(int64_t length);
    // A memory stream grows as needed.
    virtual NimbErr Write(const void* buffer, int64_t count);
    // Fewer bytes than asked is kErrEOF with the rest of the buffer zeroed;
    // `outRead` receives the number read. kErrNotOpen with neither stream.
    virtual NimbErr Read(void* buffer, int64_t count, int64_t* outRead = nullptr);
    virtual const NimbFile* GetFile() const;
    virtual void ResetWrittenEnd();
    virtual int64_t GetWrittenEnd() const;

private:
    NimbPtr<QVFileStream> iFileStream;
    NimbPtr<NimbStream> iMemoryStream;
};
