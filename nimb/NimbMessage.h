#pragma once
// A command or query: a four-character code, its sender, its target, an
// optional typed payload and the enable-query flag. With the flag set a
// handler only answers whether it would act.

#include <any>

#include "nimb/NimbTypes.h"

class NimbObject;
class NimbMessageHandler;

class NimbMessage {
public:
    NimbMessage(uint32_t code, NimbObject* sender = nullptr, NimbMessageHandler* target = nullptr);

    uint32_t GetCode() const { return iCode; }
    void SetCode(uint32_t code) { iCode = code; }
    NimbObject* GetSender() const { return iSender; }
    void SetSender(NimbObject* sender) { iSender = sender; }
    NimbMessageHandler* GetTarget() const { return iTarget; }
    void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    bool IsEnableQuery() const { return iEnableQuery; }
    void SetEnableQuery(bool query) { iEnableQuery = query; }

    // A typed payload; GetPayload<T>() is null unless the payload holds exactly a T.
    template <class T>
    void SetPayload(T value) {
        iPayload = std::move(value);
    }
    template <class T>
    T* GetPayload() {
        return std::any_cast<T>(&iPayload);
    }
    bool HasPayload() const { return iPayload.has_value(); }
    void ClearPayload() { iPayload.reset(); }

    // Delivers at once to the target's HandleMessage; false for a null target.
    static bool Send(NimbObject* sender, NimbMessageHandler* target, uint32_t code);
    static bool SendForResult(NimbObject* sender, NimbMessageHandler* target, uint32_t code,
                              bool enableQuery = false);
    bool Send();
    // Queues a copy for later delivery (NimbMessageQueue).
    static void Post(NimbObject* sender, NimbMessageHandler* target, uint32_t code);

private:
    uint32_t iCode;
    NimbObject* iSender;
    NimbMessageHandler* iTarget;
    bool iEnableQuery = false;
    std::any iPayload;
};
