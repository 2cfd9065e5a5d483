#pragma once
// Helpers of the GUI tests: objects read from a JSON resource text, and a
// handler that records the commands it takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"

// Reads every top-level object of the document; the first comes back typed.
template <class T>
NimbPtr<T> ReadFirstObject(const QByteArray& json, NimbErr* outError = nullptr,
                           std::vector<NimbPtr<NimbObject>>* outRest = nullptr) {
    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    NimbErr err = stream.OpenForReading(json);
    if (err == kNoErr) err = stream.ReadTopLevelObjects(objects);
    if (outError) *outError = err;
    if (err != kNoErr || objects.empty()) return nullptr;
    T* typed = dynamic_cast<T*>(objects.front().get());
    if (!typed) return nullptr;
    objects.front().release();
    if (outRest)
        for (size_t i = 1; i < objects.size(); ++i) outRest->push_back(std::move(objects[i]));
    return NimbPtr<T>(typed);
}

// Takes the codes it is told to (all when none are named); with the enable
// query it answers without recording.
class CommandRecorder : public NimbMessageHandler {
public:
    explicit CommandRecorder(std::vector<uint32_t> takes = {}) : iTakes(std::move(takes)) {}
    bool HandleMessage(NimbMessage& message) override {
        bool takes = iTakes.empty();
        for (uint32_t code : iTakes) takes = takes || code == message.GetCode();
        if (!takes) return NimbMessageHandler::HandleMessage(message);
        if (message.IsEnableQuery()) return true;
        iReceived.push_back(FourCCText(message.GetCode()));
        iSenders.push_back(message.GetSender());
        return true;
    }
    std::vector<std::string> iReceived;
    std::vector<NimbObject*> iSenders;

private:
    std::vector<uint32_t> iTakes;
};
