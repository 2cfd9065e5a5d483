#include "foundation/QVWriterProbe.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVPathUtils.h"
#include "foundation/QVSaveBatch.h"
#include "nimb/NimbFileName.h"

namespace {

// File systems where a lease granted here says nothing of writers on other
// machines, or where the file is served by a program that may not tell.
constexpr unsigned long kNoLeaseProofTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9p
    0x00C36400,  // Ceph
};

// A probe holds its lease for microseconds: an open for writing that met
// one is tried again this often, this far apart, before it gives up.
constexpr int kOpenAttempts = 50;
constexpr useconds_t kOpenRetryMicroseconds = 1000;

// What a file system said to a lease on a file of our own, by device.
struct FileSystems {
    std::mutex lock;
    std::map<dev_t, bool> takesLeases;
    QVWriterProbe::LeaseSeam seam;
};

FileSystems& Known() {
    static FileSystems known;
    return known;
}

void IgnoreSignal(int) {}

// A lease broken while held signals the process; where nobody handles SIGIO
// its default would end the program.
void EnsureSignalHandled() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0) return;
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return;
        struct sigaction quiet {};
        quiet.sa_handler = IgnoreSignal;
        quiet.sa_flags = SA_RESTART;
        sigemptyset(&quiet.sa_mask);
        (void)::sigaction(SIGIO, &quiet, nullptr);
    });
}

// Takes a read lease on `fd` and gives it back: 0 when it was granted, else
// the errno.
int TryLease(int fd, bool fileSystemCheck) {
    {
        FileSystems& known = Known();
        std::lock_guard guard(known.lock);
        if (known.seam)
            if (const std::optional<int> answer = known.seam(fileSystemCheck)) return *answer;
    }
    EnsureSignalHandled();
    sigset_t block, before;
    sigemptyset(&block);
    sigaddset(&block, SIGIO);
    const bool masked = ::pthread_sigmask(SIG_BLOCK, &block, &before) == 0;
    int result = 0;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    else
        result = errno ? errno : EINVAL;
    if (masked) (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}

bool ProvesNothing(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true;
    for (unsigned long type : kNoLeaseProofTypes)
        if ((unsigned long)(fs.f_type) == type) return true;
    return false;
}

// Whether the file system takes a read lease on a file the program has just
// made and closed in `folder`; nothing where no file can be made there.
std::optional<bool> CheckFileSystem(const NimbWString& folder) {
    QByteArray pattern = NimbFileName::Encode(folder + QStringLiteral("/.QVLeaseCheck-XXXXXX"));
    const int made = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (made < 0) return std::nullopt;
    ::close(made);
    const int fd = ::open(pattern.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::optional<bool> answer;
    if (fd >= 0) {
        answer = TryLease(fd, true) == 0;
        ::close(fd);
    }
    (void)::unlink(pattern.constData());
    return answer;
}

// Whether the file system of `fd` (device `device`, the file in `folder`)
// answers leases truthfully; nothing when that cannot be learnt now.
std::optional<bool> TakesLeases(dev_t device, const NimbWString& folder) {
    FileSystems& known = Known();
    {
        std::lock_guard guard(known.lock);
        if (auto found = known.takesLeases.find(device); found != known.takesLeases.end())
            return found->second;
    }
    const std::optional<bool> answer = CheckFileSystem(folder);
    if (!answer) return std::nullopt;
    std::lock_guard guard(known.lock);
    known.takesLeases[device] = *answer;
    return answer;
}

}  // namespace

QVWriterProbe::Answer QVWriterProbe::Probe(const NimbWString& path) {
    if (path.isEmpty()) return Answer::kCannotTell;
    // Read-only and without blocking: a FIFO is not waited for, and a file
    // another program holds a write lease on answers at once.
    const QByteArray native = NimbFileName::Encode(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Answer::kCannotTell;
    Answer answer = Answer::kCannotTell;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !ProvesNothing(fd)) {
        const int leased = TryLease(fd, false);
        if (leased == 0) {
            answer = Answer::kNoWriter;
        } else if (leased == EAGAIN) {
            // Trusted only from a file system that granted the lease on a
            // file nobody had open.
            char* real = ::realpath(native.constData(), nullptr);
            const NimbWString folder =
                GetParentPathW(real ? NimbFileName::Decode(real) : NimbWString(path));
            ::free(real);
            const std::optional<bool> takes = TakesLeases(st.st_dev, folder);
            if (takes && *takes) answer = Answer::kWriterOpen;
        }
    }
    ::close(fd);
    return answer;
}

NimbErr QVWriterProbe::CheckBeforeSave(const NimbWString& path) {
    QVFileIdentity now;
    if (QVFileIdentity::FromPath(path, now) != kNoErr) return kNoErr;
    if (QVSaveBatch* batch = QVSaveBatch::Current(); batch && batch->HoldsCommitOf(now))
        (void)batch->CommitGroup();
    return Probe(path) == Answer::kWriterOpen ? kErrFileBeingWritten : kNoErr;
}

int QVWriterProbe::OpenPastProbes(const std::function<int()>& open) {
    int fd = open();
    for (int attempt = 0; fd < 0 && errno == EWOULDBLOCK && attempt < kOpenAttempts; ++attempt) {
        ::usleep(kOpenRetryMicroseconds);
        fd = open();
    }
    return fd;
}

void QVWriterProbe::SetLeaseSeamForTest(LeaseSeam seam) {
    FileSystems& known = Known();
    std::lock_guard guard(known.lock);
    known.seam = std::move(seam);
    known.takesLeases.clear();
}
