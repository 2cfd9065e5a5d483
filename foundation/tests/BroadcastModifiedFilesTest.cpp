#include <gtest/gtest.h>

#include "foundation/QVBroadcastModifiedFiles.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"

namespace {

// Counts its own deletion, so a test sees who freed what.
class Tracked : public NimbObject {
public:
    explicit Tracked(int* deletions) : iDeletions(deletions) {}
    ~Tracked() override { ++*iDeletions; }
    int* iDeletions;
};

class Listener : public NimbMessageHandler {
public:
    bool HandleMessage(NimbMessage& message) override {
        auto* note = dynamic_cast<QVBroadcastModifiedFiles*>(message.GetSender());
        if (!note) return false;
        iSeen.push_back(FourCCText(message.GetCode()) + " " + note->GetOldPath().toStdString() +
                        " " + note->GetNewPath().toStdString() + " " +
                        std::to_string(note->GetPathList() ? note->GetPathList()->GetCount() : 0));
        return true;
    }
    std::vector<NimbString> iSeen;
};

}  // namespace

TEST(BroadcastModifiedFiles, ReachesListenersWithItsDetails) {
    Listener listener;
    NimbBroadcaster& broadcaster = NimbBroadcaster::GetBroadcaster();
    broadcaster.AddListener(QVBroadcastModifiedFiles::kMsgRenamed, &listener);
    broadcaster.AddListener(QVBroadcastModifiedFiles::kMsgDeleted, &listener);

    NimbObject sender;
    NimbPtr<QVBroadcastModifiedFiles> rename(new QVBroadcastModifiedFiles());
    ASSERT_EQ(rename->Init(), kNoErr);
    rename->SetOldPath(QStringLiteral("/p/IMG.jpg"));
    rename->SetNewPath(QStringLiteral("/p/img.jpg"));
    rename->SetSender(&sender);
    rename->Broadcast(QVBroadcastModifiedFiles::kMsgRenamed);

    NimbPtr<QVBroadcastModifiedFiles> removal(new QVBroadcastModifiedFiles());
    ASSERT_EQ(removal->Init(), kNoErr);
    removal->AddPath(new NimbFile(QStringLiteral("/p/a.jpg")));
    removal->AddPath(new NimbFile(QStringLiteral("/p/b.jpg")));
    removal->Broadcast(QVBroadcastModifiedFiles::kMsgDeleted);
    removal->Broadcast(QVBroadcastModifiedFiles::kMsgCopied);  // nobody listens

    broadcaster.RemoveListener(&listener);
    EXPECT_EQ(listener.iSeen,
              (std::vector<NimbString>{"namC /p/IMG.jpg /p/img.jpg 0", "fide   2"}));
    EXPECT_EQ(removal->GetPathList()->GetItemAs<NimbFile>(1)->GetPath(),
              QStringLiteral("/p/b.jpg"));
}

TEST(BroadcastModifiedFiles, OwnershipOfListAndObject) {
    int deletions = 0;
    {
        NimbPtr<QVBroadcastModifiedFiles> note(new QVBroadcastModifiedFiles());
        ASSERT_EQ(note->Init(), kNoErr);

        // Setting the object it already holds frees nothing; a new one frees the old.
        auto* first = new Tracked(&deletions);
        note->SetObject(first);
        note->SetObject(first);
        EXPECT_EQ(deletions, 0);
        note->SetObject(new Tracked(&deletions));
        EXPECT_EQ(deletions, 1);

        // Detaching hands the list back: it survives the notification.
        NimbList own;
        own.Append(new Tracked(&deletions));
        note->SetPathList(&own, true);
        note->SetPathList(&own, true);  // the same list is not freed under itself
        note->SetPathList(nullptr, false);
        EXPECT_EQ(deletions, 1);
        delete own.RemoveAt(0);
        EXPECT_EQ(deletions, 2);

        // Replacing with deleteOld frees the list and its objects.
        auto* built = new NimbList();
        built->Append(new Tracked(&deletions));
        built->Append(new Tracked(&deletions));
        note->SetPathList(built, false);
        note->SetPathList(nullptr, true);
        EXPECT_EQ(deletions, 4);
        note->AddPath(new NimbFile(QStringLiteral("/x")));
    }
    // The notification's own clean-up freed the object it held (and its list).
    EXPECT_EQ(deletions, 5);
}
