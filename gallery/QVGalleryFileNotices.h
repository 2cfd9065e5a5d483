#pragma once
// What a gallery does about files changing on disk: it follows the file
// notices every gallery hears (a changed file, a picture read again from its
// file, and files renamed, moved, deleted or copied by a browser or another
// gallery) and brings its list and cells up to date, and it moves its own
// selection to the trash and tells the others with a deletion notice.
//
// Functions, not a part: nothing is kept between notices. Each works on the
// gallery it is given and reaches its parts (grid, selection, status line)
// directly.

class NimbMessage;
class QVBroadcastModifiedFiles;
class QVGallery;

namespace QVGalleryFileNotices {

// The gallery starts and stops hearing the notices.
void Listen(QVGallery& gallery);
void StopListening(QVGallery& gallery);
// Answers one of the notices; an enable query is answered yes.
bool Route(QVGallery& gallery, NimbMessage& message);

// Moves the selected items to the trash, asking first when confirm is set.
void TrashSelection(QVGallery& gallery, bool confirm);
bool HandleFileChanged(QVGallery& gallery, NimbMessage& message);
// A picture read again (QVAsset::ReadAgain): its cells show what it holds now.
bool HandleReadAgain(QVGallery& gallery, NimbMessage& message);
bool HandleRenamed(QVGallery& gallery, const QVBroadcastModifiedFiles& notice);
bool HandleDeleted(QVGallery& gallery, const QVBroadcastModifiedFiles& notice);
bool HandleCopied(QVGallery& gallery, const QVBroadcastModifiedFiles& notice);
bool HandleMoved(QVGallery& gallery, const QVBroadcastModifiedFiles& notice);

}  // namespace QVGalleryFileNotices
