#pragma once
// The versions of one supplier's file that its saves go by, kept together
// and apart from the supplier's caption work:
// - the base: the version the values being edited were read from, or last
//   written as; or, until a read or a write of ours, the version the user
//   agreed to write over. A save refuses a file that is no longer that
//   version: another program changed it, and writing the old record back
//   would undo that;
// - the version the last caption read found under the name, which lives
//   only through the read;
// - the version the program's own last write of the file produced ("last
//   saved by the program"). A read makes whatever it finds the base,
//   another program's version included; this one only ever comes from a
//   write of ours (NoteOwnWrite).
// The supplier (QVAssetSupplier) holds it and hands it the file each time,
// and, where a check reads the caption afresh, the record to compare with.

#include <memory>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class NimbFile;
class QVAnpaInfo;

class QVSupplierVersions {
public:
    QVSupplierVersions();
    ~QVSupplierVersions();
    QVSupplierVersions(const QVSupplierVersions&) = delete;
    QVSupplierVersions& operator=(const QVSupplierVersions&) = delete;

    // How the file under `file`'s name stands against the base. The one
    // answer every road asks (saves, batch runs, scans, the write checks):
    // - kNothingRead: nothing was read from the file, so nothing is stale;
    // - kAsRead: the base is known and the file looked up now equals it;
    // - kChangeTimeOnly: only the change time moved (a chmod, a new link, or
    //   a writer that put the modification time back);
    // - kChanged: anything else, a base never known, and a file that cannot
    //   be looked up now (gone, renamed away, unreadable).
    // `now` is the file as the caller just looked at it; null: looked up here.
    enum class SinceRead { kNothingRead, kAsRead, kChangeTimeOnly, kChanged };
    SinceRead Compare(const NimbFile* file, const QVFileIdentity* now) const;

    // The base comes from a read or a write of ours. Once set, the file
    // counts as read from: an invalid identity (the lookup failed) is no
    // version known, which counts as a change.
    void SetBase(const QVFileIdentity& identity);
    const QVFileIdentity& GetBase() const { return iBase; }
    // The user agreed to write over `agreed`: it becomes the base, but it is
    // no version the values were read from.
    void TakeAgreed(const QVFileIdentity& agreed);
    bool IsBaseOnlyAgreed() const { return iBaseFrom == BaseFrom::kAgreed; }

    // Before a caption read of `file` (taken before, so that a change during
    // the read counts as one after it): the version under its name now
    // becomes the base and the version at the read. Answers whether a base
    // known before was another version, so that what was kept of that one
    // is stale.
    bool NoteRead(const NimbFile* file);
    const QVFileIdentity& GetIdentityAtRead() const { return OrNone(iAtRead); }
    // Makes the block the note of our own last version goes into, invalid
    // (no version of ours) until NoteOwnWrite: a run of saves over many
    // pictures makes them all before it begins, side by side. Made in each
    // picture's save, among the blocks the save frees, each kept a page of
    // them resident after the run.
    void ReserveLastSaved() {
        if (!iLastSaved) iLastSaved = std::make_unique<QVFileIdentity>();
    }
    void ForgetIdentityAtRead() { iAtRead.reset(); }

    // A write of ours left `written` under the name, as the descriptor it
    // wrote tells it: the base of the next save, and the program's own last
    // version of the file. Invalid (that lookup failed) counts as a change.
    void NoteOwnWrite(const QVFileIdentity& written);
    // Whether the file under `file`'s name is the version the program's own
    // last write of it left; false when no write of ours is known.
    bool IsLastSavedByProgram(const NimbFile* file) const;

    // kNoErr when the file is still the base, or when nothing was read from
    // it; when only its change time moved and it still reads as `record`
    // showed (ReadsAsShown), it becomes the base. kErrFileNotFound when its
    // name leads nowhere now; kErrFileLocked or kErrNotOwner when it may not
    // be replaced; else kErrFileBusy (a version never known included).
    [[nodiscard]] NimbErr CheckBase(const NimbFile* file, const QVAnpaInfo* record);
    // Whether the file is still the base: the same identity, or only its
    // change time moved and it reads as `record` showed (it then becomes the
    // base). A version never known is no proof, a base the user only agreed
    // to is proved by the reading, and with nothing read the reading alone
    // tells.
    bool IsFileAsRead(const NimbFile* file, const QVAnpaInfo* record);
    // The file, read afresh, gives the caption `record` showed when it was
    // read or last saved; false without a note of that.
    static bool ReadsAsShown(const NimbFile* file, const QVAnpaInfo* record);

    // The identity of what is under the path now; invalid when there is nothing.
    static QVFileIdentity IdentityOf(const NimbWString& path);

private:
    // Where the base came from: nowhere yet (nothing read), a read or a
    // write of ours, or the user's agreement to write over it.
    enum class BaseFrom { kNothing, kRead, kAgreed };
    // Held apart from the supplier, which a gallery keeps for every picture:
    // null stands for the invalid identity.
    static const QVFileIdentity& OrNone(const std::unique_ptr<QVFileIdentity>& held);
    static void Hold(std::unique_ptr<QVFileIdentity>& slot, const QVFileIdentity& identity);

    QVFileIdentity iBase;
    BaseFrom iBaseFrom = BaseFrom::kNothing;
    std::unique_ptr<QVFileIdentity> iAtRead;
    // Set only by NoteOwnWrite.
    std::unique_ptr<QVFileIdentity> iLastSaved;
};
