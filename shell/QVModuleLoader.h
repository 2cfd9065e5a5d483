#pragma once
// Loads the plug-ins: shared libraries with the extension ".Module" in the
// program's "Modules" folder. Loading a plug-in runs its static initialisers,
// which register its classes; its entry function then adds its object
// resources and answers its name. The application creates the module objects
// afterwards by module name and code, as for its own modules.
//
// Every plug-in walks an explicit life cycle:
//   Read         its file was found
//   Loaded       the library is loaded, every symbol resolved
//   Initialized  its entry ran and answered a name
//   Running      the application has created the module objects
//   Stopped      the application is shutting down
//   Deleted      the library is unloaded
// Each step checks the state it starts from; a plug-in that fails a step keeps
// its state and an error text, and never stops the others. Nothing throws.
//
// A plug-in declares its entry with QV_MODULE_ENTRY:
//   QV_MODULE_ENTRY { /* add object resources */ return "Exif"; }
// Plug-ins are built with hidden symbols: the two functions the loader looks
// up are all they export (QV_MODULE_EXPORT), so a plug-in's own classes and
// inlines never bind to or shadow the host's or another plug-in's.

#include <memory>
#include <vector>

#include "nimb/NimbTypes.h"

class QLibrary;

// The host interface version a plug-in was built against; the loader refuses
// a plug-in whose version differs, and logs why (its calls into the host would
// not match). Raise it with every change of a class plug-ins subclass or call
// (QVPluginHost, QVPluginField, the editor, entry and sub-editor classes, the
// XMP wrapper, the supplier interface...) that moves its size, its members or
// the order of its virtual operations: a plug-in copied by hand from an older
// build is then refused instead of calling into the wrong slots.
#define QV_MODULE_API_VERSION 4

#define QV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

#define QV_MODULE_ENTRY                                                              \
    QV_MODULE_EXPORT int QuorvelModuleApiVersion() { return QV_MODULE_API_VERSION; } \
    QV_MODULE_EXPORT const char* QuorvelModuleEntry()

class QVModuleLoader {
public:
    enum class State { Read, Loaded, Initialized, Running, Stopped, Deleted };

    // The name plug-ins export their entry under, and the file extension.
    static constexpr const char* kEntryName = "QuorvelModuleEntry";
    static constexpr const char* kApiVersionName = "QuorvelModuleApiVersion";
    static constexpr int kApiVersion = QV_MODULE_API_VERSION;
    static constexpr const char* kExtension = ".Module";

    struct Plugin {
        NimbWString path;
        NimbString name;  // from the entry; empty until Initialized
        State state = State::Read;
        NimbWString error;  // the last failure; empty when none
        std::unique_ptr<QLibrary> library;

        Plugin();
        ~Plugin();
        Plugin(Plugin&&) noexcept;
        Plugin& operator=(Plugin&&) noexcept;
        bool HasError() const { return !error.isEmpty(); }
    };

    QVModuleLoader();
    ~QVModuleLoader();
    QVModuleLoader(const QVModuleLoader&) = delete;
    QVModuleLoader& operator=(const QVModuleLoader&) = delete;

    // Finds the plug-in files of a folder, in name order (Read). A missing
    // folder is no error: the program runs without plug-ins. Code is loaded
    // only from a folder and files that no one but root or this user can
    // change (owner root or us, not writable by group or others); anything
    // else is refused and the reason logged.
    void ReadFolder(const NimbWString& folder);
    // Adds one plug-in file (Read).
    void AddPlugin(const NimbWString& path);
    // Read -> Loaded -> Initialized, for every plug-in in order.
    void LoadAll();
    // Initialized -> Running, once the module objects exist.
    void StartAll();
    // Running -> Stopped, in reverse order.
    void StopAll();
    // Unloads every loaded library, in reverse order (-> Deleted). Call it only
    // after every object made by the plug-ins has been freed.
    void DeleteAll();

    const std::vector<Plugin>& GetPlugins() const { return iPlugins; }
    // Null when no plug-in of that name is known.
    const Plugin* FindPlugin(const NimbString& name) const;
    bool HasErrors() const;

    static const char* StateName(State state);
    // Empty when the item may be trusted to hold code; else the reason.
    static NimbWString WhyUntrusted(const NimbWString& path);

private:
    void Load(Plugin& plugin);
    void Initialize(Plugin& plugin);

    std::vector<Plugin> iPlugins;
};
