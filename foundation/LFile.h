#pragma once
// A reference to a file with open, close and whole-file transfers, for the
// exported stream family. Failing operations throw NimbException with the
// file's code; I/O goes through the program's file stream and so through the
// installable file layer.

#include <cstdint>
#include <vector>

#include "foundation/QVFileStream.h"
#include "nimb/NimbFile.h"

class LFile {
public:
    LFile();
    // Refers to the same item as `file` (its own file object).
    explicit LFile(const NimbFile& file);
    // Closes when open (a failing close is ignored).
    virtual ~LFile();
    LFile(const LFile&) = delete;
    LFile& operator=(const LFile&) = delete;

    // Closes, then refers to the given item (null: to none).
    virtual void SetFile(NimbPtr<NimbFile> file);
    // Makes the file on disk; kErrDuplicateFile when something is there.
    virtual int32_t Create();
    // QVFileStream::kPermRead or kPermReadWrite; never creates the file.
    virtual int32_t Open(int32_t permission);
    virtual void Close();
    // The whole file; the file must be open.
    virtual std::vector<uint8_t> ReadAll();
    // Replaces the whole content with `count` bytes (a longer file is cut);
    // answers `count`.
    virtual int64_t WriteAll(const void* buffer, int64_t count);

    const NimbFile* GetFile() const { return iStream->GetFile(); }
    bool IsOpen() const { return iStream->IsOpen(); }

protected:
    QVFileStream& FileStream() { return *iStream; }
    const QVFileStream& FileStream() const { return *iStream; }

private:
    NimbPtr<QVFileStream> iStream;
};
