#pragma once
// What the folders below the application ask of it: recent lists and
// favourites, the application's menus, the debug switches and dumps, the
// module objects and the language. The application object implements it and
// installs itself when it becomes the one application; lower folders never
// know its class. Idle work, the preference space, the run state and "is
// quitting" are NimbApplication's and are asked of it instead.
//
// Get answers null when no application is installed (tests of other parts
// often run without one: treat that as switches off and no menus).

#include <vector>

#include "nimb/NimbFile.h"
#include "nimb/NimbTypes.h"

class NimbMenu;
class NimbModule;
class NimbStream;
class NimbWindow;

class QVAppServices {
public:
    virtual ~QVAppServices();

    // The installed application; null when none.
    static QVAppServices* Get();
    // Installs the application (null removes it); the caller keeps ownership.
    static void Install(QVAppServices* services);

    // ---- Recent lists and favourites ----
    // Index -1 stands for the list the item belongs in.
    virtual void AddRecentItem(const NimbFile& file, int32_t index) = 0;
    // The favourite folders, newest first (owned by the application); null when none.
    virtual const std::vector<NimbPtr<NimbFile>>* GetFavorites() const = 0;
    virtual void RemoveFavorite(int32_t index) = 0;
    // Opens the favourite as File > Open would; one that has gone may be
    // offered for removal. Does nothing without an application that opens.
    virtual void OpenFavorite(int32_t index);

    // ---- Menus and windows ----
    // Menus of the application resource; null when it had none.
    virtual NimbMenu* GetGalleryMenu() const = 0;
    virtual NimbMenu* GetModulesMenu() const = 0;
    virtual void RemoveReservedMenuItem() = 0;
    // The window with the menu bar; null without a GUI.
    virtual NimbWindow* GetMainWindow() const = 0;
    // Tells every document window to close.
    virtual void BroadcastCloseAll() = 0;
    virtual void NoteGalleryDrop() = 0;
    virtual bool UseGalleryWithBrowser() const = 0;

    // ---- Debug switches and dumps ----
    virtual bool IsSwitchOn(const NimbString& name) = 0;
    // Writes the stream to the dump folder beside the image file; failures
    // leave no dump and are not reported (dumps are a developer's aid).
    virtual void DumpObject(const NimbStream& stream, const NimbFile& file,
                            const NimbString& name) = 0;

    // ---- Modules ----
    // The Exif module object; null when the module is absent.
    virtual NimbModule* GetExifModule() const = 0;
    // The module bits the application was started with.
    virtual uint32_t GetModuleFlags() const = 0;
    // The module bits whose module exists in this run (installed and made).
    virtual uint32_t GetPresentModuleFlags() const { return GetModuleFlags(); }
    // The display names of the set bits of `flags`, in table order.
    virtual std::vector<NimbWString> GetModuleDisplayNames(uint32_t flags) const = 0;

    // ---- Folders ----
    // A folder of the settings folder ("Popups", "Clipboards"), made when
    // `create` asks for it; the caller owns the object. Null when the
    // application keeps no settings folder.
    virtual NimbPtr<NimbFile> GetFeatureFolder(const NimbWString& name, bool create);
    // The settings folder's path, made when missing; empty where the
    // application has none (a test's stand-in).
    virtual NimbWString GetSettingsFolderPath() { return {}; }

    // ---- Language ----
    virtual bool IsGerman() const = 0;

    // ---- Plug-in Portling (import and export of captions as text) ----
    // Its module bit among the application's module flags.
    static constexpr uint32_t kModulePortling = 0x4;
    // The "Import/Export" submenu of the modules menu, made on first use; null
    // where the application has no modules menu.
    virtual NimbMenu* GetPortlingMenu();
    // The application keeps the plug-in's module object and frees it at quit;
    // an application that keeps none leaves it to its creator.
    virtual void SetPortlingModule(NimbModule* module);

    // ---- Plug-in Vigilo (watched folders) ----
    // The application keeps the plug-in's module object, tells it the
    // program quits and frees it at quit; null (set) takes it out of the slot.
    virtual void SetVigiloModule(NimbModule* module);
    virtual NimbModule* GetVigiloModule() const;
};
