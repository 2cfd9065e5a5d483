#include "foundation/QVSaveBatch.h"

#include <fcntl.h>

#include <QFile>
#include <cerrno>

#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "nimb/NimbFileName.h"

namespace {
// Each thread saves its own files; a batch opened on one thread never
// decides how another thread's saves flush.
thread_local QVSaveBatch* tCurrent = nullptr;
}  // namespace

QVSaveBatch::QVSaveBatch() : iOuter(tCurrent) {
    if (!iOuter) tCurrent = this;
}

QVSaveBatch::~QVSaveBatch() {
    if (iOuter) return;
    // A caller that returned early still gets its renames flushed.
    (void)Finish();
    tCurrent = nullptr;
}

QVSaveBatch* QVSaveBatch::Current() { return tCurrent; }

void QVSaveBatch::NoteRenamedInto(const QString& folder) {
    if (iOuter) {
        iOuter->NoteRenamedInto(folder);
        return;
    }
    if (!iFolders.contains(folder)) iFolders.append(folder);
}

void QVSaveBatch::NoteFailure(const QString& path, NimbErr err) {
    if (iOuter) {
        iOuter->NoteFailure(path, err);
        return;
    }
    iFailures.push_back({path, err});
}

const std::vector<QVSaveBatch::Failure>& QVSaveBatch::GetFailures() const {
    return iOuter ? iOuter->GetFailures() : iFailures;
}

NimbErr QVSaveBatch::Finish() {
    if (iOuter) return kNoErr;
    NimbErr result = kNoErr;
    for (const QString& folder : iFolders) {
        if (SyncFolder(folder) == kNoErr) continue;
        iUnconfirmed.append(folder);
        result = kErrSavedNotConfirmed;
    }
    iFolders.clear();
    return result;
}

NimbErr QVSaveBatch::SyncFolder(const QString& folder) {
    QVFileLayer& layer = QVFileLayer::Get();
    const int fd = layer.Open(NimbFileName::Encode(folder).constData(), O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return QVErrFromErrno(errno);
    const int rc = layer.Sync(fd);
    const int error = errno;
    layer.Close(fd);
    return rc == 0 ? kNoErr : QVErrFromErrno(error);
}
