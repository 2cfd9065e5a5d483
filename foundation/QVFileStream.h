#pragma once
// A stream over one file, opened on demand. Reads and writes go through the
// installable file layer (foundation/QVFileLayer.h) and never throw: every
// operation answers a status code. Read, write and position operations need
// the stream open; the caller opens first.
//
// The stream remembers the highest end offset written since the last reset
// (the written end); a write past the file's end first extends the file to it.

#include <cstdint>

#include "nimb/NimbFile.h"
#include "nimb/NimbObject.h"

class QVFileStream : public NimbObject {
    NIMB_DECLARE_CLASS(QVFileStream)
public:
    // Open permissions as the readers and writers pass them: bit 1 asks for
    // writing. Opening never creates the file.
    static constexpr int32_t kPermRead = 9;
    static constexpr int32_t kPermReadWrite = 11;

    QVFileStream();
    ~QVFileStream() override;
    void FreeMembers() override;

    // Keeps its own file object for the same item; the stream starts closed.
    virtual NimbErr InitWithFile(const NimbFile& file);
    // Creates the file exclusively (kErrDuplicateFile when something is there);
    // the stream stays closed.
    virtual NimbErr Create();
    // kNoErr and nothing else when already open; a failed open leaves it closed.
    virtual NimbErr Open(int32_t permission);
    virtual NimbErr Close();
    virtual bool IsOpen() const { return iFd >= 0; }
    virtual int64_t GetPosition() const { return iPosition; }
    // Counted from the start; kErrParam below 0. Past the end is allowed: the
    // next write extends the file.
    virtual NimbErr SetPosition(int64_t offset);
    // The file's length. A closed stream looks without opening itself and
    // stays closed; failures give 0 and the code in `outErr`.
    virtual int64_t GetLength(NimbErr* outErr = nullptr) const;
    // Cuts or zero-extends the file; a closed stream opens for writing and
    // closes again. The first failure of open, resize and close is answered.
    virtual NimbErr SetLength(int64_t length);
    // Still owned by the stream; null before InitWithFile.
    virtual const NimbFile* GetFile() const { return iFile.get(); }
    virtual void ResetWrittenEnd() { iWrittenEnd = 0; }
    virtual int64_t GetWrittenEnd() const { return iWrittenEnd; }

    // Reads `count` bytes at the position, which advances by what was read.
    // Fewer than asked is kErrEOF with the rest of the buffer zeroed;
    // `outRead` receives the number read in every case.
    NimbErr Read(void* buffer, int64_t count, int64_t* outRead = nullptr);
    // Writes `count` bytes at the position, which advances by what was
    // written; `outWritten` receives that number in every case.
    NimbErr Write(const void* buffer, int64_t count, int64_t* outWritten = nullptr);

private:
    NimbPtr<NimbFile> iFile;
    int iFd = -1;
    int64_t iPosition = 0;
    int64_t iWrittenEnd = 0;
};
