#pragma once
// Walks one or more folders into a flat list of FQFolderScanObj entries,
// reporting each step to a receiver whose answers decide whether it goes on.
//
// Notifications, in order, each delivered straight to the receiver through
// one reused message whose target is the scanner:
//   'Scan'  first (answer ignored)
//   'NeOb'  before the first folder is walked, after each entry a walk adds and
//           after each walked entry; false stops the current folder, and after a
//           walked entry ends the walk
//   'Impt'  after the walk; false skips the per-entry pass
//   'NewS'  per entry of the pass (GetCurrentItem, GetProgress are set);
//           false ends the pass and Scan answers false
//   'NewO' / 'NewD'  after a true 'NewS', for a folder / anything else; the
//           receiver may call SetResult, which is stored in the entry
//   'ScSt'  last (answer ignored)
// Without a receiver every notification answers true.
//
// The walk is breadth-first with the entry list as its queue (no recursion).
// Hidden entries (names starting with '.') are skipped; entries of one folder
// come in name order. Linked folders found during a walk are listed but not
// walked, and no folder is walked twice (bind mounts included), so no tree
// can make a walk loop.

#include <QStringList>
#include <memory>
#include <set>
#include <utility>

#include "foundation/FQFolderScanObj.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

class QMimeData;

class FQFolderScanner : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(FQFolderScanner)
public:
    // Sent by the scanner to its receiver as a scan begins; the sender is the scanner.
    static constexpr uint32_t kMsgScanStart = FourCC("Scan");
    // Sent by the scanner before each entry; the sender is the scanner.
    static constexpr uint32_t kMsgNextObject = FourCC("NeOb");
    // Sent by the scanner before it reads a folder; false stops; sender the scanner.
    static constexpr uint32_t kMsgImport = FourCC("Impt");
    // Sent by the scanner per entry found; false skips it; the sender is the scanner.
    static constexpr uint32_t kMsgNewScanObj = FourCC("NewS");
    // Sent by the scanner for a folder entry kept; the sender is the scanner.
    static constexpr uint32_t kMsgNewFolder = FourCC("NewO");
    // Sent by the scanner for a file entry kept; the sender is the scanner.
    static constexpr uint32_t kMsgNewFile = FourCC("NewD");
    // Sent by the scanner as the scan ends; the sender is the scanner.
    static constexpr uint32_t kMsgScanStop = FourCC("ScSt");

    FQFolderScanner();
    ~FQFolderScanner() override;
    void FreeMembers() override;

    // No receiver, keepFirst false, scanAll true, resolve false; an empty list.
    NimbErr Init() override;
    virtual NimbErr InitWithReceiver(NimbMessageHandler* receiver, bool keepFirst, bool scanAll,
                                     bool resolve);
    // A copy of `folder` (when given) becomes the start entry, its result `value`.
    virtual NimbErr InitWithFolder(const NimbFile* folder, NimbMessageHandler* receiver,
                                   void* value, bool keepFirst, bool scanAll, bool resolve);
    // One start entry per local file of the drag (keepFirst true); none
    // without a value.
    virtual NimbErr InitWithDrag(const QMimeData* drag, NimbMessageHandler* receiver, void* value,
                                 bool scanAll, bool resolve);
    // One start entry per file object of the list (keepFirst true); the entries
    // take over those file objects and the list is emptied. Without a value the
    // file objects stay in the list.
    virtual NimbErr InitWithList(NimbList* files, NimbMessageHandler* receiver, void* value,
                                 bool scanAll, bool resolve);

    // True when the last per-entry answer was true.
    virtual bool Scan();

    // New entries, appended to the list (which owns them); the file is taken.
    virtual FQFolderScanObj* AddScanObj(NimbPtr<NimbFile> file, void* value,
                                        FQFolderScanObj* parent, bool absolute);
    virtual FQFolderScanObj* AddFoundScanObj(NimbPtr<NimbFile> file, bool isFolder, bool isLink,
                                             void* value, FQFolderScanObj* parent);
    virtual bool NotifyNextObject();

    int32_t GetScanObjCount() const { return iEntries.GetCount(); }
    // Null outside 0..count-1.
    FQFolderScanObj* GetScanObj(int32_t index) const;
    // Takes the entry out and hands it to the caller; entries found inside it
    // lose their link to it (their GetValue keeps its answer).
    NimbPtr<FQFolderScanObj> RemoveScanObj(int32_t index);

    FQFolderScanObj* GetCurrentItem() const { return iCurrentEntry; }
    // Any out pointer may be null. Nothing without a current entry.
    void GetCurrentInfo(NimbFile** outFile, void** outValue, NimbWString* outRelativePath) const;
    void GetProgress(NimbWString* outName, int32_t* outRemaining, float* outFraction) const;
    // Called by the receiver while it handles 'NewO' or 'NewD'.
    void SetResult(void* result) { iResult = result; }
    void SetOptions(NimbMessageHandler* receiver, bool keepFirst, bool scanAll, bool resolve);
    // Delivers the code to the receiver and answers its answer.
    virtual bool Notify(uint32_t code);

    // Records a folder about to be walked; false when it was walked already
    // (the same folder reached by another path).
    bool MarkFolderVisited(const NimbWString& path);

private:
    void DetachChildren(FQFolderScanObj* parent);

    NimbMessageHandler* iReceiver = nullptr;
    bool iResolve = false;
    bool iScanAll = true;
    bool iKeepFirst = false;
    NimbList iEntries;  // owns its FQFolderScanObj items
    std::unique_ptr<NimbMessage> iMessage;
    FQFolderScanObj* iCurrentEntry = nullptr;
    int32_t iRemaining = 0;
    float iFraction = 0.0f;
    void* iResult = nullptr;
    std::set<std::pair<uint64_t, uint64_t>> iVisitedFolders;  // device, inode
};

// The full paths of the folder's entries, in name order; symbolic links that
// resolve are given as their targets. Names starting with '.' are hidden and
// never listed, whatever `skipDotNames` says. Takes the folder object.
void ListFolder(NimbPtr<NimbFile> folder, QStringList& list, bool skipDotNames);
void ListFolderW(const NimbWString& path, QStringList& list, bool skipDotNames);
// Every file below the folder, depth first (a folder's files come before the
// next entry of its parent), dot names skipped. Linked folders are not
// entered and no folder is entered twice.
void CollectFilesRecursive(const NimbWString& path, QStringList& list);
