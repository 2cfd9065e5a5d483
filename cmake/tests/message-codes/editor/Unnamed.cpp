#include "nimb/Codes.h"

// Codes dispatched, sent and listed without a constant of their own.
bool HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case FourCC("Case"):
            return true;
        case kMsgFirst:
            return true;
        default:
            return false;
    }
}

void Tell(NimbMessageHandler* target) { (void)NimbMessage::Send(nullptr, target, FourCC("Send")); }

constexpr MenuItem kMenu[] = {{"$$$/Open=Open", FourCC("Tabl")}, {"$$$/Close=Close", kCmdOwn}};

// Other kinds of four-character values stay as they are: a module's code and
// a table of file signatures.
NimbPtr<NimbModule> Load() { return NimbModule::Create("Module", FourCC("Modu")); }
constexpr uint32_t kSignatures[] = {FourCC("8BIM"), FourCC("MeSa")};
