// Gives the files another program wrote the durability our saves have: each
// file's data on disk (fsync), then each folder holding them (fsync of the
// folder, which makes the renames that put them there last). Started once per
// benchmark run and fed over standard input, so a flush costs these system
// calls and no process start:
//
//   flusher          reads paths, one a line; an empty line ends a batch:
//                    the batch's files are flushed, then each of their folders
//                    once, and "ok" (or "error PATH") is printed.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {
bool Flush(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

int main() {
    std::vector<std::string> batch;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty()) {
            batch.push_back(line);
            continue;
        }
        std::string failed;
        std::set<std::string> folders;
        for (const std::string& path : batch) {
            if (failed.empty() && !Flush(path, O_RDONLY)) failed = path;
            folders.insert(FolderOf(path));
        }
        for (const std::string& folder : folders)
            if (failed.empty() && !Flush(folder, O_RDONLY | O_DIRECTORY)) failed = folder;
        batch.clear();
        std::cout << (failed.empty() ? "ok" : "error " + failed) << std::endl;
    }
    return 0;
}
