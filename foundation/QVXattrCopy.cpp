#include "foundation/QVXattrCopy.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVFullIO.h"

namespace {
// The largest value the kernel keeps for one attribute.
constexpr size_t kMaxValueSize = 64 * 1024;
// Tries of a list or value that grew between asking its size and reading it.
constexpr int kMaxSizeRaces = 4;

bool IsRequired(std::string_view name) {
    return name.starts_with("user.") || name.starts_with("system.posix_acl_");
}

bool NoAttributesHere(int error) { return error == ENOTSUP || error == ENOSYS; }

// The attribute names of the file, each ending in a zero byte.
NimbErr ListNames(int fd, std::vector<char>& outNames) {
    for (int attempt = 0; attempt < kMaxSizeRaces; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return NoAttributesHere(errno) ? kNoErr : QVErrFromErrno(errno);
        outNames.resize(size_t(size));
        if (size == 0) return kNoErr;
        const ssize_t got = ::flistxattr(fd, outNames.data(), outNames.size());
        if (got >= 0) {
            outNames.resize(size_t(got));
            return kNoErr;
        }
        if (errno != ERANGE) return QVErrFromErrno(errno);
    }
    return kErrIO;
}

// -1 with errno set when the value cannot be read.
ssize_t ReadValue(int fd, const char* name, std::vector<char>& outValue) {
    outValue.resize(kMaxValueSize);
    const ssize_t got = ::fgetxattr(fd, name, outValue.data(), outValue.size());
    if (got >= 0) outValue.resize(size_t(got));
    return got;
}
}  // namespace

NimbErr QVXattrCopy::Copy(int fromFd, int toFd) {
    std::vector<char> names;
    if (NimbErr err = ListNames(fromFd, names); err != kNoErr) return err;
    QVFileLayer& layer = QVFileLayer::Get();
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::string_view view(name);
        at += view.size() + 1;
        if (view.empty()) continue;
        const bool required = IsRequired(view);
        if (ReadValue(fromFd, name, value) < 0) {
            // Removed since the list was read: nothing to carry over.
            if (errno == ENODATA) continue;
            if (required) return QVErrFromErrno(errno);
            continue;
        }
        if (layer.SetXattr(toFd, name, value.data(), value.size()) != 0 && required)
            return QVErrFromErrno(errno);
    }
    return kNoErr;
}
