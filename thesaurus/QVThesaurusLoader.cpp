#include "thesaurus/QVThesaurusLoader.h"

#include <QMetaObject>
#include <QObject>

#include "thesaurus/QVThesaurusStore.h"

QVThesaurusLoader::QVThesaurusLoader() = default;

QVThesaurusLoader::~QVThesaurusLoader() {
    if (iThread.joinable()) iThread.join();
}

void QVThesaurusLoader::Start(Plan plan, std::function<void()> done) {
    (void)Finish();
    // A new context for each load: a "done" still queued for an earlier
    // load goes with the old one.
    iContext = std::make_unique<QObject>();
    QObject* context = iContext.get();
    iThread = std::thread([this, plan = std::move(plan), done = std::move(done), context] {
        iResult = Run(plan);
        // Runs on the context's (the starting) thread; dropped when the
        // context is gone, and a no-op once Finish took the result.
        QMetaObject::invokeMethod(
            context,
            [this, done] {
                if (IsPending() && done) done();
            },
            Qt::QueuedConnection);
    });
}

QVThesaurusLoader::Result QVThesaurusLoader::Finish() {
    if (!iThread.joinable()) return {};
    iThread.join();
    return std::exchange(iResult, Result());
}

QVThesaurusLoader::Result QVThesaurusLoader::Run(const Plan& plan) {
    Result result;
    result.root = std::make_unique<QVThesaurusObj>();
    if (plan.takeShared) {
        result.sharedErr = QVThesaurusStore::CopySharedToLocal(
            plan.sharedPath, plan.localPath, *result.root, result.records, plan.localBase,
            &result.localIdentity);
        result.tookShared = result.sharedErr == kNoErr;
        if (result.tookShared) return result;
    }
    result.localErr = QVThesaurusStore::LoadLocal(plan.localPath, *result.root, result.records,
                                                  result.keptCopy, &result.localIdentity);
    return result;
}
