#pragma once
// Moves every preference group between the application's preference store and
// the program's memory (LoadAll, SaveAll), and is the module of the
// preferences window ("QVPrefs" 'qvpr'), whose handler lists and runs the panels.
//
// Groups visit the store in a fixed order; each registers its static load and
// save operations under its order number (smaller first, equal numbers in the
// order they registered). The program's fixed order:
//   1 gallery, 2 entry fields, 3 editor, 4 file-name filters,
//   5 read and save options, 6 thesaurus, 7 preferences lock.
// Every group registers from its own code, with RegisterGroup or a
// registration record in its .cpp, so the manager knows no panel's class:
//   const QVPrefManager::GroupRegistration kGalleryPrefsGroup(
//       QVPrefManager::kOrderGallery, "QVGalleryPrefs", &QVGalleryPrefs::LoadPrefs,
//       &QVGalleryPrefs::SavePrefs);

#include <vector>

#include "nimb/NimbModule.h"

class NimbPrefSpace;
class QVPrefViewHandler;

class QVPrefManager : public NimbModule {
    NIMB_DECLARE_CLASS(QVPrefManager)
public:
    static constexpr const char* kModuleName = "QVPrefs";
    static constexpr uint32_t kModuleCode = FourCC("qvpr");

    // Order numbers of the program's groups.
    static constexpr int32_t kOrderGallery = 1;
    static constexpr int32_t kOrderEntryFields = 2;
    static constexpr int32_t kOrderEditor = 3;
    static constexpr int32_t kOrderFileNameFilters = 4;
    static constexpr int32_t kOrderSaveOptions = 5;
    static constexpr int32_t kOrderThesaurus = 6;
    static constexpr int32_t kOrderLock = 7;

    using PrefsFunction = void (*)(NimbPrefSpace& store);
    struct Group {
        int32_t order;
        NimbString name;
        PrefsFunction load;
        PrefsFunction save;
    };

    // Registers a group when the library loads (a static registration record).
    struct GroupRegistration {
        GroupRegistration(int32_t order, const char* name, PrefsFunction load, PrefsFunction save) {
            RegisterGroup(order, name, load, save);
        }
    };

    QVPrefManager();
    ~QVPrefManager() override;

    // Adds a group; a group already registered under the name is replaced.
    static void RegisterGroup(int32_t order, const NimbString& name, PrefsFunction load,
                              PrefsFunction save);
    static void UnregisterGroup(const NimbString& name);
    // The groups in the order LoadAll and SaveAll visit them.
    static std::vector<Group> GetGroups();

    // Every group from (into) the application's store; nothing without one.
    static void LoadAll();
    static void SaveAll();
    static void LoadAll(NimbPrefSpace& store);
    static void SaveAll(NimbPrefSpace& store);

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // Shows the preferences window until it is closed.
    virtual void Run();

    QVPrefViewHandler* GetPrefViewHandler() const { return iPrefViewHandler; }

private:
    QVPrefViewHandler* iPrefViewHandler = nullptr;  // a top-level object of the module
};
