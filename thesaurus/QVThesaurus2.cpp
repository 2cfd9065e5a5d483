#include "thesaurus/QVThesaurus2.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"

NIMB_DEFINE_CLASS(QVThesaurus2, NimbModule)

namespace {
QVThesaurus2* gInstance = nullptr;
}

QVThesaurus2::QVThesaurus2() = default;

QVThesaurus2::~QVThesaurus2() { FreeMembersOnce(); }

QVThesaurus2* QVThesaurus2::GetInstance() { return gInstance; }

NimbErr QVThesaurus2::Start() {
    const NimbErr err = NimbModule::Start();
    if (err == kNoErr) gInstance = this;
    return err;
}

void QVThesaurus2::FreeMembers() {
    if (gInstance == this) gInstance = nullptr;
    NimbModule::FreeMembers();
}

bool QVThesaurus2::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgEndTitleEdit:
        case kMsgSaveSettings:
            // Nothing is being edited and no view settings exist yet.
            return true;
        default:
            return NimbModule::HandleMessage(message);
    }
}

void QVThesaurus2::AddSearchPanel() {
    if (!GetWindow()) return;
}
