#pragma once
// A module: the objects built from one object resource, stored under a module
// name and a four-character code. The resource's first object is the root.
// When the root's class derives from NimbModule the root is the module itself;
// otherwise a plain NimbModule holds the objects and GetRootObject answers the
// root. Either way the module owns every top-level object of the resource
// (its object list) and frees them with itself; TakeObject hands one over.

#include <vector>

#include "nimb/NimbMessageHandler.h"

class NimbModule : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbModule)
public:
    NimbModule();
    ~NimbModule() override;

    // Builds the module stored under name and code, then Start. Null when no
    // such resource exists or it cannot be built (the reason goes to the log).
    // `where` places nothing (a module is built whole); plug-ins pass -1, so it stays.
    static NimbPtr<NimbModule> Create(const NimbString& moduleName, uint32_t code,
                                      int32_t where = -1);
    // The same as Create.
    static NimbPtr<NimbModule> Load(const NimbString& moduleName, uint32_t code,
                                    int32_t where = -1);
    // Same, with the reason on failure (kErrFileNotFound when no such resource).
    static NimbErr CreateModule(const NimbString& moduleName, uint32_t code,
                                NimbPtr<NimbModule>& outModule);
    // One module for every resource stored under the code (e.g. every 'pref'
    // panel), ordered by module name; those that fail to build are left out.
    static std::vector<NimbPtr<NimbModule>> GetByCode(uint32_t code, int32_t where = -1);

    // Called once the module is built (after FinishCreate of every object).
    virtual NimbErr Start();

    void FreeMembers() override;

    const NimbString& GetModuleName() const { return iModuleName; }
    uint32_t GetModuleCode() const { return iModuleCode; }
    // The resource's root object: this module, or the first object it holds.
    NimbObject* GetRootObject() const { return iRoot ? iRoot : const_cast<NimbModule*>(this); }
    template <class T>
    T* GetRootAs() const {
        return dynamic_cast<T*>(GetRootObject());
    }

    // The top-level objects of the resource other than the module itself.
    const std::vector<NimbObject*>& GetObjects() const { return iObjects; }
    // First object of the list that is a T (null when none).
    template <class T>
    T* FindObject() const {
        for (NimbObject* object : iObjects)
            if (T* t = dynamic_cast<T*>(object)) return t;
        return nullptr;
    }
    // Takes an object out of the list; the caller owns it. Null when not held.
    NimbPtr<NimbObject> TakeObject(NimbObject* object);
    // Adds an object to the list; the module owns it from now on.
    void AdoptObject(NimbPtr<NimbObject> object);

private:
    NimbString iModuleName;
    uint32_t iModuleCode = 0;
    NimbObject* iRoot = nullptr;        // in iObjects, or null when the module is the root
    std::vector<NimbObject*> iObjects;  // owned
};
