/*
 * Walks folders into a flat list of entries, then offers those entries one by one to a receiver.
 * An Init method sets the options and adds the start entries, so it has to run before Scan. Scan
 * uses one list as queue and result: first the entries collect into it, then a second pass
 * publishes each through iCurrentEntry and stores what the receiver left in iResult. ListFolder
 * runs such a scan over a single folder, while CollectFilesRecursive works without the scanner and
 * keeps its own stack.
 */
#include "foundation/FQFolderScanner.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileName.h"

NIMB_DEFINE_CLASS(FQFolderScanner, NimbMessageHandler)

namespace {

// Joins a relative path to the directory current at this moment, so "docs" under /home becomes
// /home/docs. An empty path gives null, which callers have to test.
NimbPtr<NimbFile> NewAbsoluteFile(const NimbWString& path) {
    if (path.isEmpty()) return nullptr;
    // From the text alone: asking the file system would lose a name's bytes
    // that are not UTF-8.
    const NimbWString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    return NimbPtr<NimbFile>(new NimbFile(absolute));
}

}  // namespace

FQFolderScanner::FQFolderScanner() = default;
FQFolderScanner::~FQFolderScanner() = default;

void FQFolderScanner::FreeMembers() {
    const std::vector<NimbObject*> entries = iEntries.Items();
    iEntries.RemoveAll();
    for (NimbObject* entry : entries) entry->Dispose();
    iCurrentEntry = nullptr;
    iMessage.reset();
    NimbMessageHandler::FreeMembers();
}

NimbErr FQFolderScanner::Init() {
    const NimbErr err = NimbMessageHandler::Init();
    if (err != kNoErr) return err;
    SetOptions(nullptr, false, true, false);
    iMessage = std::make_unique<NimbMessage>(kMsgNewFolder, this, this);
    iFraction = 0.0f;
    return kNoErr;
}

NimbErr FQFolderScanner::InitWithReceiver(NimbMessageHandler* receiver, bool keepFirst,
                                          bool scanAll, bool resolve) {
    const NimbErr err = Init();
    if (err != kNoErr) return err;
    SetOptions(receiver, keepFirst, scanAll, resolve);
    return kNoErr;
}

NimbErr FQFolderScanner::InitWithFolder(const NimbFile* folder, NimbMessageHandler* receiver,
                                        void* value, bool keepFirst, bool scanAll, bool resolve) {
    const NimbErr err = InitWithReceiver(receiver, keepFirst, scanAll, resolve);
    if (err != kNoErr || !folder) return err;
    NimbPtr<NimbFile> copy = NewAbsoluteFile(folder->GetPath());
    if (!copy) return kErrParam;
    // The value is also preset as the result because, with keepFirst false, this entry is taken
    // out before the pass that would store one. Entries inside it without a value of their own
    // answer this one from GetValue.
    AddScanObj(std::move(copy), value, nullptr, true)->SetResult(value);
    return kNoErr;
}

NimbErr FQFolderScanner::InitWithDrag(const QMimeData* drag, NimbMessageHandler* receiver,
                                      void* value, bool scanAll, bool resolve) {
    const NimbErr err = InitWithReceiver(receiver, true, scanAll, resolve);
    if (err != kNoErr || !value || !drag) return err;
    for (const QUrl& url : drag->urls()) {
        if (!url.isLocalFile()) continue;
        if (NimbPtr<NimbFile> file = NewAbsoluteFile(NimbFileName::FromUrl(url)))
            AddScanObj(std::move(file), value, nullptr, true);
    }
    return kNoErr;
}

NimbErr FQFolderScanner::InitWithList(NimbList* files, NimbMessageHandler* receiver, void* value,
                                      bool scanAll, bool resolve) {
    const NimbErr err = InitWithReceiver(receiver, true, scanAll, resolve);
    if (err != kNoErr || !value || !files) return err;
    // The index moves only past items of other kinds, which stay; removing a file shifts the next
    // item into its place. For file, other, file it runs 0, 0, 1.
    for (int32_t i = 0; i < files->GetCount();) {
        if (auto* file = dynamic_cast<NimbFile*>(files->GetItem(i))) {
            files->RemoveAt(i);
            AddScanObj(NimbPtr<NimbFile>(file), value, nullptr, true);
        } else {
            ++i;
        }
    }
    return kNoErr;
}

FQFolderScanObj* FQFolderScanner::AddScanObj(NimbPtr<NimbFile> file, void* value,
                                             FQFolderScanObj* parent, bool absolute) {
    NimbPtr<FQFolderScanObj> entry(new FQFolderScanObj());
    entry->InitRoot(std::move(file), iResolve, value, parent, absolute);
    iEntries.Append(entry.get());
    return entry.release();
}

FQFolderScanObj* FQFolderScanner::AddFoundScanObj(NimbPtr<NimbFile> file, bool isFolder,
                                                  bool isLink, void* value,
                                                  FQFolderScanObj* parent) {
    NimbPtr<FQFolderScanObj> entry(new FQFolderScanObj());
    entry->InitFound(std::move(file), isFolder, isLink, iResolve, value, parent);
    iEntries.Append(entry.get());
    return entry.release();
}

bool FQFolderScanner::NotifyNextObject() { return Notify(kMsgNextObject); }

FQFolderScanObj* FQFolderScanner::GetScanObj(int32_t index) const {
    return static_cast<FQFolderScanObj*>(iEntries.GetItem(index));
}

NimbPtr<FQFolderScanObj> FQFolderScanner::RemoveScanObj(int32_t index) {
    NimbPtr<FQFolderScanObj> entry(static_cast<FQFolderScanObj*>(iEntries.RemoveAt(index)));
    if (entry) {
        // Clearing this tells a running Scan that the entry was taken out, so it no longer touches
        // it.
        if (iCurrentEntry == entry.get()) iCurrentEntry = nullptr;
        DetachChildren(entry.get());
    }
    return entry;
}

void FQFolderScanner::DetachChildren(FQFolderScanObj* parent) {
    for (NimbObject* item : iEntries) {
        auto* entry = static_cast<FQFolderScanObj*>(item);
        if (entry->GetParent() != parent) continue;
        // Keeps GetValue's answer once the parent is gone.
        entry->SetValue(entry->GetValue());
        // Cut only after the value was copied, because GetValue reads the parent's result through
        // this link.
        entry->SetParent(nullptr);
    }
}

void FQFolderScanner::GetCurrentInfo(NimbFile** outFile, void** outValue,
                                     NimbWString* outRelativePath) const {
    if (!iCurrentEntry) return;
    if (outFile) *outFile = iCurrentEntry->GetFile();
    if (outValue) *outValue = iCurrentEntry->GetValue();
    if (outRelativePath) *outRelativePath = iCurrentEntry->GetRelativePath();
}

void FQFolderScanner::GetProgress(NimbWString* outName, int32_t* outRemaining,
                                  float* outFraction) const {
    if (outName) *outName = iCurrentEntry ? iCurrentEntry->GetName() : NimbWString();
    if (outRemaining) *outRemaining = iRemaining;
    if (outFraction) *outFraction = iFraction;
}

void FQFolderScanner::SetOptions(NimbMessageHandler* receiver, bool keepFirst, bool scanAll,
                                 bool resolve) {
    iReceiver = receiver;
    iKeepFirst = keepFirst;
    iScanAll = scanAll;
    iResolve = resolve;
}

bool FQFolderScanner::Notify(uint32_t code) {
    if (!iReceiver) return true;
    if (!iMessage) iMessage = std::make_unique<NimbMessage>(code, this, this);
    iMessage->SetCode(code);
    return iReceiver->ReceiveMessage(*iMessage);
}

// Two paths to one folder give the same device and inode pair, so the second insert fails and
// answers false. When stat fails the answer is true and nothing is recorded.
bool FQFolderScanner::MarkFolderVisited(const NimbWString& path) {
    struct stat info {};
    if (::stat(NimbFileName::Encode(path).constData(), &info) != 0) return true;
    return iVisitedFolders.emplace(uint64_t(info.st_dev), uint64_t(info.st_ino)).second;
}

bool FQFolderScanner::Scan() {
    (void)Notify(kMsgScanStart);
    // Cleared so that a repeated Scan can walk the same folders again.
    iVisitedFolders.clear();

    // The entry list is the walk's queue: Collect appends what it finds, so
    // with scanAll the loop reaches every folder breadth first.
    if (NotifyNextObject()) {
        // Without scanAll the bound is at most 1, so only the first entry is walked, and 0 for an
        // empty list.
        for (int32_t i = 0; i < (iScanAll ? GetScanObjCount() : std::min(1, GetScanObjCount()));
             ++i) {
            GetScanObj(i)->Collect(*this);
            if (!NotifyNextObject()) break;
        }
    }
    bool go = Notify(kMsgImport);

    // Held until the pass is over, since entries found inside it still read its result through
    // their parent link.
    NimbPtr<FQFolderScanObj> first;
    if (!iKeepFirst && GetScanObjCount() > 0)
        first.reset(static_cast<FQFolderScanObj*>(iEntries.RemoveAt(0)));

    // The total is fixed here so that entries added during the pass are not visited; the second
    // bound covers a list that shrank. With 4 entries, index 1 gives 3 remaining and a fraction of
    // 0.25.
    const int32_t count = GetScanObjCount();
    for (int32_t i = 0; go && i < count && i < GetScanObjCount(); ++i) {
        FQFolderScanObj* entry = GetScanObj(i);
        iCurrentEntry = entry;
        iRemaining = count - i;
        iFraction = float(i) / float(count);
        go = Notify(kMsgNewScanObj);
        // Only the address is compared, because the entry may already be destroyed. A false answer
        // also continues, and the loop condition then ends the pass.
        if (!go || iCurrentEntry != entry) continue;  // the receiver may take the entry out
        // Reset so that an entry for which the receiver sets no result gets null instead of the
        // previous entry's.
        iResult = nullptr;
        (void)Notify(entry->IsFolder() ? kMsgNewFolder : kMsgNewFile);
        if (iCurrentEntry == entry) entry->SetResult(iResult);
    }
    iCurrentEntry = nullptr;

    // Detaching needs the live entry, so it comes before the reset. Both come before the stop
    // message, so the receiver then finds no link to the freed entry.
    if (first) DetachChildren(first.get());
    first.reset();
    (void)Notify(kMsgScanStop);
    return go;
}

void ListFolder(NimbPtr<NimbFile> folder, QStringList& list, bool skipDotNames) {
    if (!folder) return;
    NimbPtr<FQFolderScanner> scanner(new FQFolderScanner());
    // Without scanAll only the folder itself is walked, and without keepFirst it is dropped
    // afterwards, which leaves just its direct entries.
    if (scanner->InitWithFolder(folder.get(), nullptr, nullptr, false, false, false) != kNoErr)
        return;
    folder.reset();
    (void)scanner->Scan();
    for (int32_t i = 0; i < scanner->GetScanObjCount(); ++i) {
        const NimbFile* file = scanner->GetScanObj(i)->GetFile();
        if (!file) continue;
        QFileInfo info(file->GetPath());
        NimbWString path = info.filePath();
        if (info.isSymLink() && info.exists()) path = info.canonicalFilePath();
        // The test uses the resolved name, so a link cfg to .cfg is dropped when skipDotNames is
        // set.
        if (skipDotNames && QFileInfo(path).fileName().startsWith(u'.')) continue;
        list.append(path);
    }
}

void ListFolderW(const NimbWString& path, QStringList& list, bool skipDotNames) {
    ListFolder(NewAbsoluteFile(path), list, skipDotNames);
}

void CollectFilesRecursive(const NimbWString& path, QStringList& list) {
    std::set<std::pair<uint64_t, uint64_t>> visited;
    auto enter = [&visited](const NimbWString& folder) {
        struct stat info {};
        // Unlike in MarkFolderVisited, a folder for which stat fails is left out.
        if (::stat(NimbFileName::Encode(folder).constData(), &info) != 0) return false;
        return visited.emplace(uint64_t(info.st_dev), uint64_t(info.st_ino)).second;
    };
    // One frame per open folder: its entries and the next to take. Depth
    // lives on this heap stack, never on the call stack.
    struct Frame {
        QFileInfoList entries;
        qsizetype next = 0;
    };
    auto listing = [](const NimbWString& folder) {
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    };
    if (!enter(path)) return;
    std::vector<Frame> stack;
    stack.push_back({listing(path), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Copied out and counted as taken before the push below, which may move the frames in
        // memory and leave `top` dangling.
        const QFileInfo info = top.entries[top.next++];
        if (info.isDir()) {
            // The link test comes first, so a linked folder is not marked as visited and can still
            // be entered by its own path.
            if (!info.isSymLink() && enter(info.absoluteFilePath()))
                stack.push_back({listing(info.absoluteFilePath()), 0});
            continue;
        }
        // A link to a file is listed as its target. Only folders are checked for repeats, so a
        // file can appear twice when both it and a link to it lie below the folder.
        list.append(info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath());
    }
}
