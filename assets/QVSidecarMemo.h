#pragma once
// The sidecar a picture's lookup found, kept on the thread that looked, so
// that the several lookups of one read and save (the read, the check before
// the save, the save itself) ask the file system for the eight spellings of
// the sidecar's name once, not at every turn.
//
// An answer holds while the picture's folder is unchanged: adding, removing
// or renaming any name in a folder moves its modification and change times,
// so a folder whose identity (foundation/QVFileIdentity.h) is the one taken
// before the lookup still gives the same answer. Recalling costs one stat of
// the folder instead of a stat per spelling. A change within the same tick
// of the file system's clock as the folder's last one would leave its times
// as they are: a folder changed that recently keeps no answer
// (foundation/QVFileSettle.h). A symbolic
// link under a sidecar's name may lead into another folder, whose changes
// this one does not show: such an answer is not kept either.
//
// The memo is per thread and keeps the last few pictures only: a batch
// handles one picture after another.

#include <QString>
#include <cstdint>

class QVSidecarMemo {
public:
    // The path of the sidecar of the picture at `picturePath`, whose name
    // without its last extension and with its dot is `stem`: the first
    // spelling (QVSidecarListing::kSpellings) under which a file is found,
    // else the first spelling. Asks the file system only when no answer
    // for the folder as it is now is kept. `outFound` (optional): whether a
    // file is under the path answered.
    static QString SidecarOf(const QString& picturePath, const QString& stem,
                             bool* outFound = nullptr);
    // Forgets every answer of this thread; a write of a sidecar does.
    static void ForgetAll();

    // While one is open on this thread (one save of a picture: the check
    // before it and the save itself look the sidecar up), a picture's
    // sidecar is looked up once: the answer holds to the scope's end without
    // asking the folder, as the save's own writes of a sidecar forget it; an
    // answer kept from before the scope is checked against the folder once.
    // A sidecar another program puts down meanwhile is left as one put down
    // just after the save. Scopes nest.
    class SaveScope {
    public:
        SaveScope();
        ~SaveScope();
        SaveScope(const SaveScope&) = delete;
        SaveScope& operator=(const SaveScope&) = delete;
    };
    // How many names the lookups of this thread asked the file system for.
    static int64_t NamesAsked();
};
