#pragma once
// Root of every class that object resources can name.
//
// Life cycle: construct (members to defaults), Init... (arguments), or
// InitFromStream (members from an object resource) followed by FinishCreate;
// FreeMembers releases what the object owns, once, before deletion. Objects
// are deleted through NimbDeleter (or Dispose), which runs FreeMembers on the
// most derived class first: a C++ destructor cannot reach derived overrides.

#include <memory>

#include "nimb/NimbTypes.h"

class NimbClassRecord;
class NimbObjStream;
class NimbMessage;

class NimbObject {
public:
    NimbObject();
    virtual ~NimbObject();
    NimbObject(const NimbObject&) = delete;
    NimbObject& operator=(const NimbObject&) = delete;

    static const NimbClassRecord& GetClassRecord();
    virtual const NimbClassRecord& GetObjectClassRecord() const;
    virtual const char* GetClassName() const;

    // Releases owned members; each override frees its own and calls its base last.
    virtual void FreeMembers();
    virtual NimbErr Init();
    virtual NimbErr WriteToStream(NimbObjStream& stream) const;
    virtual NimbErr InitFromStream(NimbObjStream& stream);
    virtual NimbErr FinishCreate();
    // Hands a message straight to this object; the answer is the result.
    virtual bool ReceiveMessage(NimbMessage& message);

    // Whether this object's class is the named class or derives from it.
    bool IsKindOf(const NimbClassRecord& record) const;
    bool IsFreed() const { return iFreed; }
    // Runs FreeMembers once (later calls do nothing).
    void FreeMembersOnce();
    // FreeMembers once, then delete (held back while a NimbDisposeScope is open).
    void Dispose();

private:
    bool iFreed = false;
};

struct NimbDeleter {
    void operator()(NimbObject* object) const noexcept {
        if (object) object->Dispose();
    }
};

// Owner of a NimbObject until the owner named by the design takes it (release()).
template <class T>
using NimbPtr = std::unique_ptr<T, NimbDeleter>;

template <class T, class... Args>
NimbPtr<T> MakeNimb(Args&&... args) {
    return NimbPtr<T>(new T(std::forward<Args>(args)...));
}

// Class record plumbing. In the class body:   NIMB_DECLARE_CLASS(QVApp)
// In the .cpp:                                NIMB_DEFINE_CLASS(QVApp, NimbApplication)
// Abstract or argument-needing classes use NIMB_DEFINE_ABSTRACT_CLASS (no factory).
#define NIMB_DECLARE_CLASS(Cls)                                   \
public:                                                           \
    static const NimbClassRecord& GetClassRecord();               \
    const NimbClassRecord& GetObjectClassRecord() const override; \
    const char* GetClassName() const override;                    \
                                                                  \
private:

#define NIMB_DEFINE_CLASS_IMPL(Cls, Base, Factory)                                             \
    const NimbClassRecord& Cls::GetClassRecord() {                                             \
        static const NimbClassRecord record(#Cls, Factory, &Base::GetClassRecord());           \
        return record;                                                                         \
    }                                                                                          \
    const NimbClassRecord& Cls::GetObjectClassRecord() const { return Cls::GetClassRecord(); } \
    const char* Cls::GetClassName() const { return #Cls; }                                     \
    namespace {                                                                                \
    [[maybe_unused]] const NimbClassRecord& nimbRegistration_##Cls = Cls::GetClassRecord();    \
    }

#define NIMB_DEFINE_CLASS(Cls, Base) \
    NIMB_DEFINE_CLASS_IMPL(Cls, Base, []() -> NimbObject* { return new Cls(); })
#define NIMB_DEFINE_ABSTRACT_CLASS(Cls, Base) NIMB_DEFINE_CLASS_IMPL(Cls, Base, nullptr)
