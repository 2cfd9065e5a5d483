#pragma once
// Files written whole or not at all: the preference file, dumps, and the new
// stored files of the program's folders above. The caller builds the bytes
// in memory; then
//   a temporary file is made beside the target: unnamed (O_TMPFILE) where
//   the file system allows it, so a killed write leaves nothing behind; else
//   named "<tempBase><n>" with O_EXCL (a planted link is never followed).
//   It is locked (an OFD lock) for as long as it exists, which tells the
//   program's cleaner of stale temporary files (foundation/QVTempCleaner,
//   names made of one of kTempBaseNames) that it is not stale;
//   every write is checked until all bytes are in, and the file is flushed;
//   Replace renames it over the target in one step, Create links it to a
//   name that must be free; the folder is flushed last.
// Any failure removes the temporary file and leaves the target as it was.
// Every call goes through the installed file layer (nimb/NimbFileLayer.h).

#include <sys/stat.h>

#include <QByteArray>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "nimb/NimbTypes.h"

class NimbWholeFile {
public:
    // Every temporary name starts so; a base name passed in must as well.
    static constexpr char kTempPrefix[] = "QVTemp";
    // Every base name the program makes temporary files under, here and in
    // the layers above. The cleaner removes only names made of these: a
    // user's own "QVTemplate.txt" shares the prefix and is none of ours.
    static constexpr std::array<std::string_view, 14> kTempBaseNames = {
        "QVTempCopy",      "QVTempDesc",  "QVTempIPTCValues", "QVTempJPG",    "QVTempMacros",
        "QVTempPopup",     "QVTempPrefs", "QVTempSidecar",    "QVTempStream", "QVTempThes",
        "QVTempStructure", "QVTempTiff",  "QVTempTXT",        "QVTempXmp"};

    // Whether `name` is one a temporary file is made under: a base name, an
    // optional number, then nothing or an extension.
    [[nodiscard]] static constexpr bool IsTempName(std::string_view name) {
        for (const std::string_view base : kTempBaseNames) {
            if (!name.starts_with(base)) continue;
            std::string_view rest = name.substr(base.size());
            while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
                rest.remove_prefix(1);
            if (rest.empty() || (rest.front() == '.' && rest.size() > 1)) return true;
        }
        return false;
    }
    static constexpr mode_t kNewFileMode = 0644;

    // Replaces the content of `path` with `bytes`, creating the file when
    // missing (as Create). A symbolic link stays a link: the file it names is
    // replaced. The new file keeps the old one's permissions. Codes: kNoErr;
    // kErrSavedNotConfirmed (replaced, the folder's flush failed);
    // kErrNotAFile (no regular file under the name); kErrFileNotFound (a
    // link leading nowhere); else the failed step's errno as a code.
    [[nodiscard]] static NimbErr Replace(const NimbWString& path, std::span<const uint8_t> bytes,
                                         const char* tempBase);
    [[nodiscard]] static NimbErr Replace(const NimbWString& path, const QByteArray& bytes,
                                         const char* tempBase);

    // Writes a new file under a name that must be free: kErrDuplicateFile,
    // nothing written, when anything holds the name (a link included).
    // `outStat` (optional) receives the new file's status. Other codes as
    // for Replace.
    [[nodiscard]] static NimbErr Create(const NimbWString& path, std::span<const uint8_t> bytes,
                                        const char* tempBase, struct stat* outStat = nullptr);

    // Reads a whole regular file of at most `maxSize` bytes. The name is
    // opened without blocking: a FIFO, socket, device or folder is refused
    // with kErrNotAFile and never waited on; the size is checked before any
    // byte is read (kErrTooLarge). kErrFileNotFound when missing; kErrEOF
    // when the file shrank while it was read. `outStat` (optional) receives
    // the status of what was read.
    [[nodiscard]] static NimbErr ReadRegular(const NimbWString& path, int64_t maxSize,
                                             QByteArray& outBytes, struct stat* outStat = nullptr);
};
