#pragma once
// What a gallery does about files changing on disk: it follows the five file
// notices every gallery hears (a changed file, and files renamed, moved,
// deleted or copied by a browser or another gallery) and brings its list and
// cells up to date, and it moves its own selection to the trash and tells
// the others with a deletion notice.
//
// Holds nothing between uses: the gallery makes one whenever a notice comes
// or files are to be trashed. Where the gallery's operations used to call
// each other it calls them through the gallery, so that an override there is
// heard.

class NimbList;
class NimbMessage;
class QVBroadcastModifiedFiles;
class QVGallery;

class QVGalleryFileNotices {
public:
    explicit QVGalleryFileNotices(QVGallery& gallery) : iGallery(gallery) {}

    // The gallery starts and stops hearing the five notices.
    void Listen();
    void StopListening();
    // Hands a notice to the gallery's operation for it; an enable query is
    // answered yes.
    bool Route(NimbMessage& message);

    // Moves the selected items to the trash, asking first when confirm is set.
    void TrashSelection(bool confirm);
    bool HandleFileChanged(NimbMessage& message);
    bool HandleRenamed(const QVBroadcastModifiedFiles& notice);
    bool HandleDeleted(const QVBroadcastModifiedFiles& notice);
    bool HandleCopied(const QVBroadcastModifiedFiles& notice);
    bool HandleMoved(const QVBroadcastModifiedFiles& notice);

private:
    bool AnyPathInShownFolder(const NimbList* paths) const;
    // The destination of a copy or move is the shown folder, or inside it
    // while subfolders are listed.
    bool DestinationConcernsShownFolder(const QVBroadcastModifiedFiles& notice) const;

    QVGallery& iGallery;
};
