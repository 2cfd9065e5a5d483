/*
 * Waits for the broadcast that the menus are built, then records whether the "UnitTests" switch is
 * on for IsMenuWanted to answer. Init registers the listener and FreeMembers takes it away again.
 */
#include "app/QVUnitTest.h"

#include "app/QVApp.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVUnitTest, NimbMessageHandler)

QVUnitTest::QVUnitTest() = default;
QVUnitTest::~QVUnitTest() = default;

NimbErr QVUnitTest::Init() {
    NimbBroadcaster::GetBroadcaster().AddListener(kMsgMenusReady, this);
    return kNoErr;
}

void QVUnitTest::FreeMembers() {
    NimbBroadcaster::GetBroadcaster().RemoveListener(kMsgMenusReady, this);
    NimbMessageHandler::FreeMembers();
}

bool QVUnitTest::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgMenusReady:
            // Without an application object the flag keeps its value, which starts as false.
            if (QVApp* app = QVApp::GetQVApp()) iMenuWanted = app->IsSwitchOn("UnitTests");
            return true;
        case kMsgRunAll:
            return true;
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}
