/*
 * Reads a control's settings from its resource and turns a change of value into a command message.
 * UserChangedValue stores the value and calls SendCommand, which builds the message; SendToHandler
 * then picks the target or the chain.
 */
#include "nimb/gui/NimbControl.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NimbControl, NimbView)

NimbControl::NimbControl() = default;
NimbControl::~NimbControl() { FreeMembersOnce(); }

NimbErr NimbControl::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    int32_t value = 0;
    (void)ReadOptionalCode(stream, "iCommand", iCommand);
    (void)ReadOptionalInt32(stream, "iValue", value);
    if (stream.NextMemberName() == "iTarget")
        (void)stream.ReadReferenceAs<NimbMessageHandler>("iTarget", iCommandTarget);
    // The reads above drop their own results, so a failure among them is caught here, before the
    // value is applied.
    if (stream.GetError() != kNoErr) return stream.GetError();
    iResourceValue = value;
    SetValue(value);
    return kNoErr;
}

void NimbControl::FreeMembers() {
    iCommandTarget = nullptr;
    NimbView::FreeMembers();
}

void NimbControl::SetValue(int32_t value) { iValue = value; }

bool NimbControl::SendToHandler(NimbMessage& message) {
    if (iCommandTarget) {
        message.SetTarget(iCommandTarget);
        return iCommandTarget->HandleMessage(message);
    }
    return SendUpChain(message);
}

bool NimbControl::SendCommand() {
    if (iCommand == 0) return false;
    NimbMessage message(iCommand, this);
    return SendToHandler(message);
}

void NimbControl::UserChangedValue(int32_t value) {
    // Stored directly, so a subclass's SetValue does not run for a change the user made.
    iValue = value;
    (void)SendCommand();
}
