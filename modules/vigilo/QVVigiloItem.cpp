#include "modules/vigilo/QVVigiloItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>

#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVWriterProbe.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbMessage.h"
#include "plugin/QVPluginHost.h"

NIMB_DEFINE_CLASS(QVVigiloItem, NimbMessageHandler)

namespace {

int64_t gMaxTaskFileSize = QVVigiloItem::kDefaultMaxTaskFileSize;
int64_t gQuietTime = QVVigiloItem::kQuietTime;
double gTimeScale = 1.0;

// Checks while a file has not stood still yet come this soon (milliseconds).
constexpr int64_t kSettleDelay = 1000;
// The record's own version; older forms are never read.
constexpr uint32_t kRecordVersion = 1;
// A stored path or name is at most this many UTF-16 units.
constexpr uint32_t kMaxTextUnits = 4096;

// Names that are not (yet) a delivered file: hidden files and the partial
// files of copying programs and editors.
bool IsPassedOver(const QString& name) {
    return name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('~')) ||
           name.endsWith(QLatin1String(".part"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive);
}

QVVigiloItem::Stamp StampOf(const struct stat& st) {
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

int64_t ChangedNsOf(const struct stat& st) {
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Whether a program has the folder's file open for writing, or the sidecar
// beside it, as far as the system tells. A picture and its sidecar often
// arrive together; the save writes both and refuses while the sidecar is
// still being written, so the picture has not arrived until both are whole.
bool IsBeingWritten(const QString& folder, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name;
    if (QVWriterProbe::Probe(path) == QVWriterProbe::Answer::kWriterOpen) return true;
    const QVPluginHost* host = QVPluginHost::Get();
    const NimbWString sidecar = host ? host->FindSidecar(NimbFile(path)) : NimbWString();
    return !sidecar.isEmpty() &&
           QVWriterProbe::Probe(sidecar) == QVWriterProbe::Answer::kWriterOpen;
}

// The version of one file of the folder, without following a link; false
// for anything but a regular file.
bool StampFile(const QString& folder, const QString& name, QVVigiloItem::Stamp& out) {
    struct stat st {};
    const QByteArray path = NimbFileName::Encode(folder + QLatin1Char('/') + name);
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = StampOf(st);
    return true;
}

void PutText(QVByteWriter& out, const QString& text) {
    out.PutU32(uint32_t(text.size()), false);
    for (QChar c : text) out.PutU16(c.unicode(), false);
}

bool ReadText(QVByteReader& in, QString& out) {
    uint32_t units = 0;
    if (!in.ReadU32(units, false) || units > kMaxTextUnits || !in.Need(size_t(units) * 2))
        return false;
    QString text(qsizetype(units), Qt::Uninitialized);
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t unit = 0;
        (void)in.ReadU16(unit, false);
        text[qsizetype(i)] = QChar(unit);
    }
    out = text;
    return true;
}

void Put64(QVByteWriter& out, int64_t value) {
    out.PutU32(uint32_t(uint64_t(value)), false);
    out.PutU32(uint32_t(uint64_t(value) >> 32), false);
}

bool Read64(QVByteReader& in, int64_t& out) {
    uint32_t low = 0, high = 0;
    if (!in.ReadU32(low, false) || !in.ReadU32(high, false)) return false;
    out = int64_t((uint64_t(high) << 32) | low);
    return true;
}

bool ReadFlag(QVByteReader& in, bool& out) {
    uint8_t byte = 0;
    if (!in.ReadU8(byte) || byte > 1) return false;
    out = byte != 0;
    return true;
}

}  // namespace

QVVigiloItem::QVVigiloItem() = default;

QVVigiloItem::~QVVigiloItem() { FreeMembersOnce(); }

void QVVigiloItem::FreeMembers() {
    iModule = nullptr;
    NimbMessageHandler::FreeMembers();
}

void QVVigiloItem::InitWith(const NimbWString& folderPath, NimbMessageHandler* module) {
    (void)Init();
    iModule = module;
    iFolderPath = folderPath;
    Reset();
}

NimbWString QVVigiloItem::GetFolderName() const {
    QString path = iFolderPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void QVVigiloItem::SetFolder(const NimbWString& path) {
    iFolderPath = path;
    iKnown.clear();
    iErrorCode = iPreviousErrorCode = 0;
    Reset();
}

void QVVigiloItem::SetInterval(int32_t seconds) {
    iInterval = seconds <= 0 ? kDefaultInterval : std::clamp(seconds, kMinInterval, kMaxInterval);
}

void QVVigiloItem::Reset() {
    iState = kStateSnapshot;
    iAlerted = false;
    iUnsettled.clear();
    iWaiting.clear();
    iNextCheck = 0;
}

void QVVigiloItem::TreatPresentFilesAsNew() {
    iKnown.clear();
    iUnsettled.clear();
    iState = kStateWatching;
    iNextCheck = 0;
}

void QVVigiloItem::SetMaxTaskFileSize(int64_t bytes) { gMaxTaskFileSize = bytes; }
int64_t QVVigiloItem::GetMaxTaskFileSize() { return gMaxTaskFileSize; }
void QVVigiloItem::SetQuietTime(int64_t milliseconds) {
    gQuietTime = std::max<int64_t>(0, milliseconds);
}
int64_t QVVigiloItem::GetQuietTime() { return gQuietTime; }
void QVVigiloItem::SetTimeScale(double factor) { gTimeScale = factor > 0 ? factor : 1.0; }
int64_t QVVigiloItem::Scaled(int64_t milliseconds) {
    return std::max<int64_t>(1, int64_t(double(milliseconds) * gTimeScale));
}

int64_t QVVigiloItem::Now() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// ---------------------------------------------------------------- checking

bool QVVigiloItem::ScanFolder(Versions& outFiles, int& outError) const {
    outFiles.clear();
    outError = 0;
    if (iFolderPath.isEmpty()) {
        outError = ENOENT;
        return false;
    }
    // The folder itself is not reached through a link either.
    const int fd = ::open(NimbFileName::Encode(iFolderPath).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        outError = errno ? errno : ENOENT;
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        outError = errno;
        ::close(fd);
        return false;
    }
    while (dirent* entry = ::readdir(dir)) {
        const QString name = NimbFileName::Decode(entry->d_name);
        if (IsPassedOver(name)) continue;
        struct stat st {};
        // Links, folders, FIFOs and devices are not files that arrive.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (int32_t(outFiles.size()) >= kMaxFiles) break;
        outFiles[name] = {StampOf(st), ChangedNsOf(st)};
    }
    ::closedir(dir);  // closes fd too
    return true;
}

bool QVVigiloItem::IsOwnWrite(const QString& name, const Stamp& stamp) const {
    if (auto own = iOwn.find(name); own != iOwn.end() && own->second == stamp) return true;
    // A save of the program (an editor's) remembers the version it wrote.
    const QVPluginHost* host = QVPluginHost::Get();
    return host && host->IsLastSavedByProgram(NimbFile(iFolderPath + QLatin1Char('/') + name));
}

void QVVigiloItem::NoteOwnWrite(const QString& name) {
    Stamp stamp;
    if (!StampFile(iFolderPath, name, stamp)) return;
    iOwn[name] = stamp;
    if (iKnown.count(name)) iKnown[name] = stamp;
}

bool QVVigiloItem::IsTaskFile(const QString& name) const {
    // The pictures the program captions everywhere else, whatever their kind.
    const QVPluginHost* host = QVPluginHost::Get();
    return host && host->IsPictureFile(NimbFile(iFolderPath + QLatin1Char('/') + name));
}

void QVVigiloItem::Tell(uint32_t code) {
    if (iModule) (void)NimbMessage::Send(this, iModule, code);
}

void QVVigiloItem::ScheduleNext(bool soon) {
    const int64_t now = Now();
    const int64_t period = Scaled(int64_t(iInterval) * 1000);
    // On a grid of the interval, so that folders with the same interval are
    // checked in the same wake-up.
    iNextCheck = (now / period + 1) * period;
    if (soon) iNextCheck = std::min(iNextCheck, now + Scaled(kSettleDelay));
}

bool QVVigiloItem::Settling::StoodStill(int64_t now) const {
    return checks >= 2 && now - since >= gQuietTime;
}

bool QVVigiloItem::HasArrived(const QString& name, const Stamp& stamp, int64_t changedNs,
                              int64_t now, std::map<QString, Settling>& settling) const {
    Settling seen{stamp, changedNs, now, 1};
    if (auto before = iUnsettled.find(name); before != iUnsettled.end() &&
                                             before->second.stamp == stamp &&
                                             before->second.changedNs == changedNs) {
        seen = before->second;
        ++seen.checks;
    }
    // Quiet for long enough, over two checks at least, and nobody writing:
    // a writer that pauses longer than the quiet time while it keeps the
    // file open is still seen where the system tells.
    if (seen.StoodStill(now) && !IsBeingWritten(iFolderPath, name)) return true;
    settling[name] = seen;
    return false;
}

void QVVigiloItem::Check() {
    iFindings = {};
    Versions versions;
    int error = 0;
    const bool readable = ScanFolder(versions, error);
    if (!readable) {
        const bool newly = iState != kStateMissing || iErrorCode == 0;
        if (error != iErrorCode) {
            iPreviousErrorCode = iErrorCode;
            iErrorCode = error;
        }
        iState = kStateMissing;
        iUnsettled.clear();
        ScheduleNext(false);
        iFindings.missingNow = newly;
        // Told once, when it went; the following checks are quiet.
        Tell(newly ? kMsgAlert : kMsgUpdated);
        return;
    }
    if (iErrorCode != 0) {
        // The folder is back: that is a change.
        iPreviousErrorCode = iErrorCode;
        iErrorCode = 0;
        iState = kStateChanged;
    }
    iPreviousCount = iCount;
    iCount = int32_t(versions.size());

    if (iState == kStateSnapshot) {
        iKnown.clear();
        for (const auto& [name, version] : versions) iKnown[name] = version.first;
        iUnsettled.clear();
        iWaiting.clear();
        iOwn.clear();
        iState = kStateWatching;
        ScheduleNext(false);
        Tell(kMsgUpdated);
        return;
    }

    const int64_t now = Now();
    std::map<QString, Settling> unsettled;
    for (const auto& [name, version] : versions) {
        const Stamp& stamp = version.first;
        auto known = iKnown.find(name);
        if (known != iKnown.end() && known->second == stamp) continue;
        if (known != iKnown.end() && IsOwnWrite(name, stamp)) {
            known->second = stamp;
            continue;
        }
        if (!HasArrived(name, stamp, version.second, now, unsettled)) continue;
        if (known == iKnown.end()) {
            iFindings.added << name;
            if (iApplyActions && HasTasks() && IsTaskFile(name) && stamp.size <= gMaxTaskFileSize) {
                if (!iWaiting.contains(name)) iWaiting << name;
                continue;  // known once the tasks ran on it
            }
            iKnown[name] = stamp;
        } else {
            iFindings.changed << name;
            known->second = stamp;
        }
    }
    // A file waiting for the tasks stays waiting as long as it is unchanged.
    for (const QString& name : iWaiting)
        if (auto found = versions.find(name); found != versions.end() && !iKnown.count(name))
            unsettled[name] = {found->second.first, found->second.second, now - gQuietTime, 2};
    iWaiting.erase(std::remove_if(iWaiting.begin(), iWaiting.end(),
                                  [&](const QString& name) { return !versions.count(name); }),
                   iWaiting.end());
    for (auto known = iKnown.begin(); known != iKnown.end();) {
        if (versions.count(known->first)) {
            ++known;
            continue;
        }
        iFindings.removed << known->first;
        iOwn.erase(known->first);
        known = iKnown.erase(known);
    }
    iUnsettled = std::move(unsettled);

    const bool warn = (iWarnIfAdded && !iFindings.added.isEmpty()) ||
                      (iWarnIfRemoved && !iFindings.removed.isEmpty()) ||
                      (iWarnIfChanged && !iFindings.changed.isEmpty());
    if (warn) iState = kStateChanged;
    // A file still settling is looked at again soon; one that only waits for
    // its writer waits for the watch's report of the close, or the interval.
    bool settling = false;
    for (const auto& [name, seen] : iUnsettled) settling = settling || !seen.StoodStill(now);
    ScheduleNext(settling);
    const bool tasks = iApplyActions && !iWaiting.isEmpty();
    Tell(warn || tasks ? kMsgAlert : kMsgUpdated);
}

// ---------------------------------------------------------------- tasks

bool QVVigiloItem::RunTasks() {
    iDescriptionMissing = false;
    QVPluginHost* host = QVPluginHost::Get();
    QVClipboard* description = host ? host->FindDescription(iDescriptionPath) : nullptr;
    if (!description) {
        // The files keep waiting: once the description is there they get it.
        iDescriptionMissing = true;
        return false;
    }
    if (!host->HasEditors()) return false;
    bool result = true;
    const QStringList waiting = iWaiting;
    iWaiting.clear();
    // A file a writer opened again since it arrived waits until it has
    // arrived anew: its task is tried at a later check.
    const auto putBack = [this](const QString& name) {
        struct stat st {};
        const QByteArray path = NimbFileName::Encode(iFolderPath + QLatin1Char('/') + name);
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            iUnsettled[name] = {StampOf(st), ChangedNsOf(st), Now(), 1};
        ScheduleCheck(Now() + Scaled(kSettleDelay));
    };
    for (const QString& name : waiting) {
        Stamp before;
        if (!StampFile(iFolderPath, name, before)) continue;  // gone, or no longer a file
        if (IsBeingWritten(iFolderPath, name)) {
            putBack(name);
            continue;
        }
        QVAsset* asset = QVAsset::GetAssetForFileCopy(NimbFile(iFolderPath + '/' + name));
        if (!asset) continue;
        asset->Retain();
        auto handler = MakeNimb<QVAssetHandler>();
        if (handler->Init() != kNoErr) {
            (void)asset->Release();
            continue;
        }
        QVAssetHandler* own = handler.release();
        own->Retain();
        own->AddAsset(asset);
        // Marks on a handler of its own: the user's gallery, its selection
        // and its marks stay as they are.
        own->SetMarked(asset);
        if (!host->InsertDescription(description, own, this)) {
            // Refused because a writer opened it in the meantime: not done.
            if (IsBeingWritten(iFolderPath, name)) {
                putBack(name);
                host->ForgetPictures(own);
                (void)own->Release();
                (void)asset->Release();
                continue;
            }
            result = false;
        }
        NoteOwnWrite(name);
        Stamp after;
        if (StampFile(iFolderPath, name, after)) iKnown[name] = after;

        QVWorkflowButton button;
        const bool found = host->FindWorkflowButton(iWorkflowId, button);
        if (result && found && button.target) {
            // The button's command acts on the front pictures: ours for the
            // moment, the user's again afterwards.
            host->SendForPictures(own, button.target, button.command);
            NoteOwnWrite(name);
            if (StampFile(iFolderPath, name, after)) iKnown[name] = after;
        }
        host->ForgetPictures(own);
        (void)own->Release();
        (void)asset->Release();
    }
    return result;
}

// ---------------------------------------------------------------- record

void QVVigiloItem::Write(QVByteWriter& out) const {
    out.PutU32(kRecordVersion, false);
    for (bool flag : {iApplyActions, iWarnIfAdded, iWarnIfRemoved, iWarnIfChanged, iWarnByBlinking,
                      iWarnBySysBeep, iWarnByAlert})
        out.PutU8(flag ? 1 : 0);
    PutText(out, iDescriptionPath);
    out.PutU32(iWorkflowId, false);
    out.PutU32(uint32_t(iInterval), false);
    out.PutU32(uint32_t(iState), false);
    PutText(out, iFolderPath);
    out.PutU32(uint32_t(iKnown.size()), false);
    for (const auto& [name, stamp] : iKnown) {
        PutText(out, name);
        Put64(out, stamp.size);
        Put64(out, stamp.modifiedNs);
    }
}

bool QVVigiloItem::Read(QVByteReader& in) {
    uint32_t version = 0;
    if (!in.ReadU32(version, false) || version != kRecordVersion) return false;
    bool flags[7] = {};
    for (bool& flag : flags)
        if (!ReadFlag(in, flag)) return false;
    QString description, folder;
    uint32_t workflow = 0, interval = 0, state = 0, count = 0;
    if (!ReadText(in, description) || !in.ReadU32(workflow, false) ||
        !in.ReadU32(interval, false) || !in.ReadU32(state, false) || !ReadText(in, folder) ||
        !in.ReadU32(count, false))
        return false;
    if (state > uint32_t(kStateMissing) || count > uint32_t(kMaxFiles)) return false;
    // Each entry takes at least its name's length and two 64-bit values.
    if (count > in.Remaining() / 20) return false;
    Snapshot known;
    for (uint32_t i = 0; i < count; ++i) {
        QString name;
        Stamp stamp;
        if (!ReadText(in, name) || !Read64(in, stamp.size) || !Read64(in, stamp.modifiedNs))
            return false;
        known[name] = stamp;
    }
    iApplyActions = flags[0];
    iWarnIfAdded = flags[1];
    iWarnIfRemoved = flags[2];
    iWarnIfChanged = flags[3];
    iWarnByBlinking = flags[4];
    iWarnBySysBeep = flags[5];
    iWarnByAlert = flags[6];
    iDescriptionPath = description;
    iWorkflowId = workflow;
    SetInterval(int32_t(std::min<uint32_t>(interval, uint32_t(kMaxInterval))));
    // A folder that was missing is looked at anew; the others go on watching
    // against the files they knew.
    iState = state == uint32_t(kStateMissing) ? int32_t(kStateSnapshot) : int32_t(state);
    if (iState == kStateSnapshot && !known.empty()) iState = kStateWatching;
    iFolderPath = folder;
    iKnown = std::move(known);
    iCount = int32_t(iKnown.size());
    iUnsettled.clear();
    iWaiting.clear();
    iNextCheck = 0;
    return true;
}
