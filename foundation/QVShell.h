#pragma once
// Opens files and folders with the desktop's default handler. The opening
// itself goes through an installable shell so tests record what would be
// opened instead of opening anything. Programs and desktop entries are never
// launched: a double click on a picture's neighbour must not run code.

#include <QUrl>

#include "nimb/NimbFile.h"
#include "nimb/NimbTypes.h"

class QVShell {
public:
    virtual ~QVShell();
    // Hands the URL to the desktop; true when the desktop accepted it.
    virtual bool OpenUrl(const QUrl& url);

    // The shell in use (the desktop's unless a test installed another).
    static QVShell& Get();
    // Installs a shell (null restores the desktop's); answers the previous one.
    // The caller keeps ownership.
    static QVShell* Install(QVShell* shell);
};

// Opens the item: a folder in a folder window, a file in the application the
// desktop assigns to it. kErrParam without an item, kErrFileNotFound when it
// is missing, kErrPermission for programs and desktop entries, kErrIO when the
// desktop refused.
NimbErr OpenWithShell(const NimbFile* file);
// Opens the folder that holds the item.
NimbErr OpenContainingFolder(const NimbFile* file);
// Why the two above refused an item, in the words that follow its name in a
// message ("harbour.jpg (no program ...)"); empty for kNoErr and kErrParam.
NimbWString OpenRefusalText(NimbErr err);
