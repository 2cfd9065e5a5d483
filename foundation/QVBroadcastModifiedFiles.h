#pragma once
// What a rename, move, copy or delete of files changed, handed to every file
// browser and gallery through the broadcaster. It lives for one broadcast:
// created, filled, broadcast (Broadcast), deleted by its sender. Listeners
// get it as the message's sender and must not keep it or anything it owns.

#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"
#include "nimb/NimbObject.h"

class QVBroadcastModifiedFiles : public NimbObject {
    NIMB_DECLARE_CLASS(QVBroadcastModifiedFiles)
public:
    // Broadcast by the file browser after a rename; the sender holds old and new path.
    static constexpr uint32_t kMsgRenamed = FourCC("namC");
    // Broadcast by the file browser or a gallery drop; the sender: destination, paths.
    static constexpr uint32_t kMsgMoved = FourCC("fimo");
    // Broadcast by the file browser or a gallery drop; the sender: destination, paths.
    static constexpr uint32_t kMsgCopied = FourCC("fico");
    // Broadcast by the file browser or a gallery after a delete; the sender: paths.
    static constexpr uint32_t kMsgDeleted = FourCC("fide");

    QVBroadcastModifiedFiles();
    ~QVBroadcastModifiedFiles() override;
    // Frees the path list with its objects and the object.
    void FreeMembers() override;
    // No path list, no object.
    NimbErr Init() override;

    // Not owned: listeners use it to recognise their own notifications.
    NimbObject* GetSender() const { return iSender; }
    void SetSender(NimbObject* sender) { iSender = sender; }
    const NimbWString& GetOldPath() const { return iOldPath; }
    void SetOldPath(const NimbWString& path) { iOldPath = path; }
    const NimbWString& GetNewPath() const { return iNewPath; }
    void SetNewPath(const NimbWString& path) { iNewPath = path; }

    NimbObject* GetObject() const { return iObject; }
    // Takes the object and frees the one held before; nothing when it is
    // the one already held.
    void SetObject(NimbObject* object);
    // SetObject with a new file object for the path.
    void SetObjectFromPath(const NimbWString& path);

    NimbList* GetPathList() const { return iPathList; }
    // With deleteOld the current list and its objects are freed first (not
    // when `list` is that list); the notification then owns `list` (may be
    // null). A sender that lends its own list detaches it again with
    // SetPathList(nullptr, false) before deleting the notification.
    void SetPathList(NimbList* list, bool deleteOld);
    // Appends the file object (now owned), making the list on first use.
    void AddPath(NimbFile* file);

    // Delivers the notification to every listener of `code`, synchronously.
    void Broadcast(uint32_t code);

private:
    NimbWString iOldPath;
    NimbWString iNewPath;
    NimbList* iPathList = nullptr;  // owned, with its objects
    NimbObject* iObject = nullptr;  // owned
    NimbObject* iSender = nullptr;
};
