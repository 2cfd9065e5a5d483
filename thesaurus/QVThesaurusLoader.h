#pragma once
// Loads the thesaurus on a thread of its own, so that the program's start
// never waits for a large vocabulary: the files are read and parsed into a
// tree of the loader's own, which the module takes over on the
// user-interface thread once it is complete. Nothing here touches the
// module's tree, its window or the user: the plan is made and the result is
// told by the module.
//
// Ownership: the loader owns its thread and, until Finish hands it over, the
// tree it read. Destroying the loader waits for a running load and drops its
// result.

#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"
#include "thesaurus/QVThesaurusObj.h"

class QObject;

class QVThesaurusLoader {
public:
    struct Plan {
        QString localPath;
        // Copy the shared file over the local one first (once it parsed).
        QString sharedPath;
        bool takeShared = false;
        // The local file's version when the plan was made: the copy never
        // replaces a version another writer made since (invalid: none was there).
        QVFileIdentity localBase;
    };
    struct Result {
        // The entries read, as the children of a root of its own.
        std::unique_ptr<QVThesaurusObj> root;
        std::vector<QVThesaurusRecord> records;
        // Why the shared file was not taken (the local one was read instead).
        NimbErr sharedErr = kNoErr;
        bool tookShared = false;
        // QVThesaurusStore::LoadLocal's code and kept copy for the local file.
        NimbErr localErr = kNoErr;
        QString keptCopy;
        // The version of the local file the tree is (invalid: no local file).
        QVFileIdentity localIdentity;
    };

    QVThesaurusLoader();
    ~QVThesaurusLoader();
    QVThesaurusLoader(const QVThesaurusLoader&) = delete;
    QVThesaurusLoader& operator=(const QVThesaurusLoader&) = delete;

    // Starts the plan on the loading thread (after finishing a load still
    // running). `done` runs later on the calling thread's event loop once the
    // result is ready, unless Finish took the result before.
    void Start(Plan plan, std::function<void()> done);
    // Whether a load was started and its result not yet taken.
    bool IsPending() const { return iThread.joinable(); }
    // Waits for the load and hands over its result; an empty result (no
    // root) when none is pending.
    Result Finish();

    // The plan's work, on the calling thread.
    static Result Run(const Plan& plan);

private:
    std::thread iThread;
    Result iResult;
    std::unique_ptr<QObject> iContext;  // receives the thread's "done"; gone with the loader
};
