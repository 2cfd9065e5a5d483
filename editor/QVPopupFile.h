#pragma once
// The popup file of a field: one text file per field in the folder "Popups"
// of the settings folder, shared between workstations. Lines end with CR LF,
// columns are separated by TAB.
//
//   version 0  no "Version" line; every line is one item (UTF-8)
//   version 1  "Version" TAB n, then kind word TAB value (UTF-8)
//   version 2  "Version" TAB 2, then kind word TAB key TAB text (UTF-8)
//   version 3  the same layout with texts in the Windows code page
//
// Writing chooses version 3 when every text fits the code page and version 2
// otherwise, so every workstation can still read what another wrote; no new
// version number is ever written. Reading never rewrites a file (an old file
// on a shared folder stays readable by older workstations).
//
// A value that holds TAB, CR or LF would split into columns or lines of its
// own and could smuggle items into the list (a caption read from an image is
// remembered as it is): CleanText turns TAB and every line end into a blank,
// and writing cleans every text and key the same way.

#include <QByteArray>
#include <cstdint>

#include "editor/QVPopupItem.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class QVPopupFile {
public:
    // A popup list is a few hundred lines; a file larger than this is not one.
    static constexpr int64_t kMaxFileBytes = 1 << 20;
    // Items beyond this are dropped when reading.
    static constexpr size_t kMaxItems = 10000;
    static constexpr int32_t kVersionUtf8 = 2;
    static constexpr int32_t kVersionCodePage = 3;

    // ---- Folder and names ----
    // The folder popup files live in: the one set here (tests point it at a
    // temporary folder), else "Popups" of the application's settings folder,
    // created when missing. Empty when there is none.
    static void SetFolder(const NimbWString& path);
    static NimbWString GetFolder();
    // While the folder is held (a run of saves over many pictures, which
    // remembers each picture's values), GetFolder looks it up once instead
    // of for every value of every picture: the lookup checks and makes the
    // settings folders each time, and cost more than the remembering. A save
    // that fails lets the folder go, so the next lookup makes it again should
    // another program have removed it. Holds nest; each HoldFolder(true) is
    // matched by a HoldFolder(false).
    static void HoldFolder(bool hold);
    class FolderHeld {
    public:
        FolderHeld() { HoldFolder(true); }
        ~FolderHeld() { HoldFolder(false); }
        FolderHeld(const FolderHeld&) = delete;
        FolderHeld& operator=(const FolderHeld&) = delete;
    };
    // "Popup_2_120.txt" for a field bound to record 2, dataset 120;
    // "Popup_id75.txt" for field 75 without a binding (record -1), so fields
    // without a binding never share a file. Fixed ASCII, never localised.
    static NimbWString FileName(int32_t fieldId, int32_t record, int32_t dataset);
    // The full path in GetFolder; empty without a folder.
    static NimbWString PathFor(int32_t fieldId, int32_t record, int32_t dataset);

    // ---- Contents ----
    // TAB, CR, LF and CR LF each become one blank.
    static NimbWString CleanText(const NimbWString& text);
    // Appends the items of a popup file of any version; answers the version
    // read (0 without a "Version" line). At most kMaxItems are appended.
    static int32_t ReadItems(const QByteArray& bytes, QVPopupItemList& items);
    // The file form: version 3 when every item fits the code page, else 2.
    static QByteArray WriteItems(const QVPopupItemList& items);
    // The version WriteItems chooses for the items.
    static int32_t VersionFor(const QVPopupItemList& items);

    // ---- Disk ----
    // Replaces `items` with the file's items and gives the identity of the
    // file read; both are left alone on failure. kErrFileNotFound, kErrNotAFile,
    // kErrTooLarge (over kMaxFileBytes) or the read's code.
    [[nodiscard]] static NimbErr Load(const NimbWString& path, QVPopupItemList& items,
                                      QVFileIdentity* outIdentity = nullptr);
    // Writes the items through a temporary file renamed over the old one, so
    // a reader on another workstation sees the old list or the new one,
    // never half of one. With a valid `base`, kErrFileBusy when the file is
    // no longer that version (another writer came first; nothing is written)
    // or when it was created since. `outIdentity` receives the new file's.
    [[nodiscard]] static NimbErr Save(const NimbWString& path, const QVPopupItemList& items,
                                      const QVFileIdentity* base = nullptr,
                                      QVFileIdentity* outIdentity = nullptr);
};
