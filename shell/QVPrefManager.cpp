/*
 * Keeps one program-wide list of preference groups and runs their load or save functions against a
 * preference store in list order. Groups enter through RegisterGroup, possibly while static
 * objects are still being built, and LoadAll and SaveAll then walk the list, with the
 * application's store unless the caller passes one. The instance side only holds a reference to
 * the window's handler and starts it in Run.
 */
#include "shell/QVPrefManager.h"

#include <algorithm>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "shell/QVPrefViewHandler.h"

NIMB_DEFINE_CLASS(QVPrefManager, NimbModule)

namespace {

// Kept sorted by order number; a stable insert keeps registration order among equals.
std::vector<QVPrefManager::Group>& Groups() {
    // Built on the first call, so a static registration record in another .cpp can add its group
    // whatever order the files' statics are constructed in.
    static std::vector<QVPrefManager::Group> groups;
    return groups;
}

NimbPrefSpace* AppStore() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

}  // namespace

QVPrefManager::QVPrefManager() = default;
QVPrefManager::~QVPrefManager() = default;

void QVPrefManager::RegisterGroup(int32_t order, const NimbString& name, PrefsFunction load,
                                  PrefsFunction save) {
    UnregisterGroup(name);
    auto& groups = Groups();
    // Finds the first group with a larger order, so a new 3 in a list of 1, 3, 5 goes in at index
    // 2, behind the 3 already there.
    auto at = std::upper_bound(groups.begin(), groups.end(), order,
                               [](int32_t o, const Group& g) { return o < g.order; });
    groups.insert(at, Group{order, name, load, save});
}

void QVPrefManager::UnregisterGroup(const NimbString& name) {
    auto& groups = Groups();
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const Group& g) { return g.name == name; }),
                 groups.end());
}

std::vector<QVPrefManager::Group> QVPrefManager::GetGroups() { return Groups(); }

void QVPrefManager::LoadAll(NimbPrefSpace& store) {
    // A copy: a group's operation may register or drop groups.
    for (const Group& group : GetGroups())
        if (group.load) group.load(store);
}

void QVPrefManager::SaveAll(NimbPrefSpace& store) {
    for (const Group& group : GetGroups())
        if (group.save) group.save(store);
}

void QVPrefManager::LoadAll() {
    if (NimbPrefSpace* store = AppStore()) LoadAll(*store);
}

void QVPrefManager::SaveAll() {
    if (NimbPrefSpace* store = AppStore()) SaveAll(*store);
}

NimbErr QVPrefManager::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<QVPrefViewHandler>("iPrefViewHandler", iPrefViewHandler);
    return err;
}

void QVPrefManager::FreeMembers() {
    iPrefViewHandler = nullptr;
    NimbModule::FreeMembers();
}

bool QVPrefManager::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPresent) return true;
    return NimbModule::HandleMessage(message);
}

void QVPrefManager::Run() {
    if (iPrefViewHandler) iPrefViewHandler->RunPreferences();
}
