/*
 * Builds a module from a stored JSON resource and owns the resulting objects. CreateModule does
 * the work: it fetches the resource, lets NimbObjStream build the objects, settles which one is
 * the root, hands the others to the module and calls Start. Create wraps it and logs failures, and
 * GetByCode calls Create for each module name stored under a code.
 */
#include "nimb/NimbModule.h"

#include <QDebug>
#include <algorithm>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbObjectResources.h"

NIMB_DEFINE_CLASS(NimbModule, NimbMessageHandler)

NimbModule::NimbModule() = default;
NimbModule::~NimbModule() { FreeMembersOnce(); }

NimbErr NimbModule::Start() { return kNoErr; }

void NimbModule::FreeMembers() {
    // Reverse order: later objects may refer to earlier ones.
    std::vector<NimbObject*> objects;
    // The member list is emptied before the first Dispose, so code running during the disposal
    // finds no freed objects in it.
    objects.swap(iObjects);
    iRoot = nullptr;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Dispose();
    NimbMessageHandler::FreeMembers();
}

NimbPtr<NimbObject> NimbModule::TakeObject(NimbObject* object) {
    auto it = std::find(iObjects.begin(), iObjects.end(), object);
    if (!object || it == iObjects.end()) return nullptr;
    iObjects.erase(it);
    // With iRoot null, GetRootObject answers the module itself instead of an object that now
    // belongs to someone else.
    if (iRoot == object) iRoot = nullptr;
    return NimbPtr<NimbObject>(object);
}

void NimbModule::AdoptObject(NimbPtr<NimbObject> object) {
    if (object && object.get() != this) iObjects.push_back(object.release());
}

NimbErr NimbModule::CreateModule(const NimbString& moduleName, uint32_t code,
                                 NimbPtr<NimbModule>& outModule) {
    outModule.reset();
    const QByteArray json = NimbObjectResources::Get().GetResource(moduleName, code);
    if (json.isEmpty()) return kErrFileNotFound;

    NimbObjStream stream;
    std::vector<NimbPtr<NimbObject>> objects;
    NimbErr err = stream.OpenForReading(json);
    if (err == kNoErr) err = stream.ReadTopLevelObjects(objects);
    if (err == kNoErr && objects.empty()) err = kErrCorrupt;
    if (err != kNoErr) return err;

    NimbPtr<NimbModule> module;
    auto first = objects.begin();
    if ((*first)->IsKindOf(NimbModule::GetClassRecord())) {
        // The module was itself one of the objects read, so it is released from the list and
        // skipped below; adopting it would make it own itself.
        module.reset(static_cast<NimbModule*>(first->release()));
        ++first;
    } else {
        module = MakeNimb<NimbModule>();
        // The root stays at the front of the range and is adopted below with the others, so iRoot
        // is only a second, non-owning pointer to it.
        module->iRoot = first->get();
    }
    for (auto it = first; it != objects.end(); ++it) module->AdoptObject(std::move(*it));
    module->iModuleName = moduleName;
    module->iModuleCode = code;
    err = module->Start();
    // outModule is still null here; the module and the objects it adopted are freed on return.
    if (err != kNoErr) return err;
    outModule = std::move(module);
    return kNoErr;
}

NimbPtr<NimbModule> NimbModule::Create(const NimbString& moduleName, uint32_t code,
                                       int32_t /*where*/) {
    NimbPtr<NimbModule> module;
    const NimbErr err = CreateModule(moduleName, code, module);
    // A missing resource is an ordinary answer (the plug-in is not installed).
    if (err != kNoErr && err != kErrFileNotFound)
        qWarning().noquote() << "Module" << QString::fromStdString(moduleName)
                             << QString::fromStdString(FourCCText(code)) << "not built, error"
                             << int(err);
    return module;
}

NimbPtr<NimbModule> NimbModule::Load(const NimbString& moduleName, uint32_t code, int32_t where) {
    return Create(moduleName, code, where);
}

std::vector<NimbPtr<NimbModule>> NimbModule::GetByCode(uint32_t code, int32_t where) {
    std::vector<NimbPtr<NimbModule>> modules;
    // Create answers null for a resource that cannot be built, so one bad resource does not stop
    // the rest.
    for (const NimbString& name : NimbObjectResources::Get().GetModuleNames(code))
        if (NimbPtr<NimbModule> module = Create(name, code, where))
            modules.push_back(std::move(module));
    return modules;
}
