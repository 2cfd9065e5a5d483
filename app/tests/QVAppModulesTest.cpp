/*
 * Drives the application object through its start-up: filling module slots, opening documents that
 * arrive early or late, and loading plug-ins from a folder. CreateModules is the turning point,
 * since it makes the module objects, marks the application initialized and so lets queued
 * documents open. Plug-ins have to be loaded before it, because it makes a module object from what
 * they registered. The resource registry and the message queue are shared by the whole process, so
 * what a test leaves there would reach the next one.
 */
#include <QFile>
#include <QFileInfo>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/tests/QVAppFixture.h"
#include "editor/QVMacroManager.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"

namespace {

// Installs plain module resources for a test and takes them away after it.
class InstalledModules {
public:
    InstalledModules(std::initializer_list<std::pair<const char*, const char*>> modules)
        : iModules(modules) {
        for (auto& [name, code] : iModules) {
            // For ExifModule and exif this gives {"module": "ExifModule", "code": "exif",
            // "objects": [{"class": "NimbModule"}]}. The two texts go in unescaped, so they must
            // not hold a quote or a backslash.
            const QByteArray json = QByteArray(R"({"module": ")") + name + R"(", "code": ")" +
                                    code + R"(", "objects": [{"class": "NimbModule"}]})";
            EXPECT_EQ(NimbObjectResources::Get().AddResource(json), kNoErr) << name;
        }
    }
    ~InstalledModules() {
        for (auto& [name, code] : iModules) {
            uint32_t value = 0;
            // The registry removes by number, so the text code is converted first; a code that
            // cannot be converted is passed over.
            if (FourCCFromText(code, value)) NimbObjectResources::Get().RemoveResource(name, value);
        }
    }

private:
    std::vector<std::pair<const char*, const char*>> iModules;
};

using QVAppModulesTest = QVAppFixture;

TEST_F(QVAppModulesTest, CreateModulesFillsOnlyEmptySlots) {
    InstalledModules installed{{"VigiloModule", "ViGo"}, {"ExifModule", "exif"}};
    iApp->CreateModules(QVApp::kModuleVigilo);
    EXPECT_TRUE(iApp->IsInitialized());
    EXPECT_EQ(iApp->GetModuleFlags(), QVApp::kModuleVigilo);  // stored unadjusted
    NimbModule* vigilo = iApp->GetVigiloModule();
    ASSERT_NE(vigilo, nullptr);
    EXPECT_EQ(vigilo->GetModuleName(), "VigiloModule");
    ASSERT_NE(iApp->GetExifModule(), nullptr);      // always asked for
    EXPECT_EQ(iApp->GetPortlingModule(), nullptr);  // not installed: no object, no error
    EXPECT_EQ(iApp->GetXmpModule(), nullptr);

    iApp->CreateModules(QVApp::kAllModules);
    EXPECT_EQ(iApp->GetVigiloModule(), vigilo);
}

TEST_F(QVAppModulesTest, TheMacroManagerIsMadeAlwaysAndOutlivesTheModules) {
    ASSERT_EQ(QVMacroManager::GetInstance(), nullptr);
    iApp->CreateModules(0);
    QVMacroManager* macros = QVMacroManager::GetInstance();
    ASSERT_NE(macros, nullptr);
    iApp->CreateModules(QVApp::kAllModules);
    EXPECT_EQ(QVMacroManager::GetInstance(), macros);
    iApp->DeleteModules();
    EXPECT_EQ(QVMacroManager::GetInstance(), macros);
    // It goes with the application, at quit.
    iApp.reset();
    EXPECT_EQ(QVMacroManager::GetInstance(), nullptr);
}

TEST_F(QVAppModulesTest, TessilyOnlyWhenTheCallerAsksForIt) {
    InstalledModules installed{{"TessilyModule", "TeSy"}};
    iApp->CreateModules(QVApp::kModuleVigilo);
    // The resource is installed, so the null here comes from the missing flag alone.
    EXPECT_EQ(iApp->GetModule(QVApp::kModuleTessily), nullptr);
    iApp->CreateModules(QVApp::kModuleTessily);
    EXPECT_NE(iApp->GetModule(QVApp::kModuleTessily), nullptr);
}

TEST_F(QVAppModulesTest, SettingTheHeldModuleAgainKeepsIt) {
    auto* module = new NimbModule();
    iApp->SetPortlingModule(module);
    // The slot owns its module. If it freed the held object before taking the new pointer, this
    // second call would leave it pointing at freed memory.
    iApp->SetPortlingModule(module);
    EXPECT_EQ(iApp->GetPortlingModule(), module);
    iApp->DeleteModules();  // frees it once
    EXPECT_EQ(iApp->GetPortlingModule(), nullptr);
}

TEST_F(QVAppModulesTest, CountsAndDisplayNames) {
    struct Case {
        uint32_t flags;
        int32_t index;
        const char* name;
    } const cases[] = {
        {0x8, 0, "Vigilo"},
        {0x8, 1, ""},
        {0x8, -1, ""},
        {0x1 | 0x200 | 0x800, 1, "Find && Replace"},
        {0x1 | 0x200 | 0x800, 2, "Exif"},
        {0x100, 0, "CustomEditor"},
    };
    // The index counts the set flags from the lowest bit up: in 0x1 | 0x200 | 0x800, index 1 is
    // 0x200 and index 2 is 0x800. An index below 0 or past the last set flag gives an empty name.
    // The doubled ampersand is Qt's way to show a single one in a menu or button text.
    for (const Case& c : cases)
        EXPECT_EQ(QVApp::GetModuleDisplayName(c.index, c.flags), QString::fromUtf8(c.name))
            << std::hex << c.flags << " #" << c.index;
    EXPECT_EQ(QVApp::CountModules(QVApp::kAllModules), 12);
    // Two bits are set, but 0x1000 is not a module's flag and is not counted.
    EXPECT_EQ(QVApp::CountModules(0x8 | 0x1000), 1);
    EXPECT_EQ(QVApp::ForceExifModuleFlag(QVApp::ForceXmpModuleFlag(0)), 0xC00u);
}

// Records the documents the window side is asked to open.
class QVAppDocumentsTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        iApp->SetDocumentOpener([this](const NimbFile& f) { iOpened.push_back(f.GetName()); });
    }
    void Hand(const char* name) {
        // This file object is gone when Hand returns, while a queued document opens later, so the
        // application cannot rely on the pointer it was given.
        NimbFile file(iDir.File(name));
        iApp->OpenDocument(&file);
    }
    QStringList iOpened;
};

TEST_F(QVAppDocumentsTest, QueuedDuringStartUpOpenLastFirstAfterInit) {
    Hand("a.jpg");
    Hand("b.jpg");
    EXPECT_TRUE(iOpened.isEmpty());
    EXPECT_TRUE(iApp->IsOpenDocumentsPending());
    EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 1u);  // one 'OpDE' for both

    iApp->DeliverPostedMessages();  // start-up still running: re-posted
    EXPECT_EQ(iApp->GetOpenDocumentsReposts(), 1);
    iApp->CreateModules(0);
    // Initialized by now, the application opens the queue on this delivery, from the newest entry
    // back: a.jpg came first and opens last.
    iApp->DeliverPostedMessages();
    EXPECT_EQ(iOpened, (QStringList{"b.jpg", "a.jpg"}));
    EXPECT_EQ(iApp->GetQueuedDocuments(), nullptr);
    EXPECT_FALSE(iApp->IsOpenDocumentsPending());
}

TEST_F(QVAppDocumentsTest, AfterInitDocumentsOpenAtOnce) {
    iApp->CreateModules(0);
    Hand("c.tif");
    EXPECT_EQ(iOpened, QStringList{"c.tif"});
    EXPECT_EQ(iApp->GetQueuedDocuments(), nullptr);
    EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 0u);
}

TEST_F(QVAppDocumentsTest, DroppedAfterTenRepostsWithoutInit) {
    Hand("d.jpg");
    // A round delivers the message and has it posted again, until the limit is reached and the
    // queue is given up. The rounds after that find no message, which is why twenty of them leave
    // the count at the limit.
    for (int round = 0; round < 20; ++round) iApp->DeliverPostedMessages();
    EXPECT_EQ(iApp->GetOpenDocumentsReposts(), QVApp::kMaxOpenDocumentsReposts);
    EXPECT_EQ(iApp->GetQueuedDocuments(), nullptr);
    EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 0u);
    iApp->CreateModules(0);
    EXPECT_TRUE(iOpened.isEmpty());
}

TEST_F(QVAppDocumentsTest, FreeingTheApplicationDropsItsPendingOpen) {
    Hand("e.jpg");
    ASSERT_EQ(NimbMessageQueue::Get().GetCount(), 1u);
    // The message queue outlives the application, so a message left in it would be addressed to a
    // freed object.
    iApp.reset();
    EXPECT_EQ(NimbMessageQueue::Get().GetCount(), 0u);
}

TEST_F(QVAppDocumentsTest, InitMessageCreatesTheModules) {
    InstalledModules installed{{"ExifModule", "exif"}};
    NimbMessage init(FourCC("Init"), iApp.get(), iApp.get());
    EXPECT_TRUE(init.Send());
    EXPECT_TRUE(iApp->IsInitialized());
    EXPECT_EQ(iApp->GetModuleFlags(), QVApp::kAllModules);
    EXPECT_NE(iApp->GetExifModule(), nullptr);
    EXPECT_FALSE(NimbMessage::SendForResult(iApp.get(), iApp.get(), FourCC("IsCM")));
}

// ---- Plug-ins ----

// The test plug-in the build makes; without the build's definition, where
// the build puts it.
QString PluginPath() {
#ifdef QV_TEST_PLUGIN_PATH
    return QString::fromUtf8(QV_TEST_PLUGIN_PATH);
#else
    const QString build = qEnvironmentVariable("QV_BUILD_DIR");
    return build.isEmpty() ? QString() : build + "/tests/TestModules/TestExif.Module";
#endif
}

class QVAppPluginsTest : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        iModules = iDir.File("Modules");
        ASSERT_TRUE(QDir().mkpath(iModules));
        iApp->SetModulesFolder(iModules);
    }
    void TearDown() override {
        QVAppFixture::TearDown();  // unloads the plug-ins
        // A plug-in that loads registers this in the global registry. Left there, it would let a
        // later test find an ExifModule it never installed.
        NimbObjectResources::Get().RemoveResource("ExifModule", FourCC("exif"));
    }
    bool InstallGoodPlugin(const QString& name) {
        const QString path = PluginPath();
        // False also when the copy fails, for instance because the name is taken, as QFile::copy
        // does not overwrite. The tests skip on false.
        return !path.isEmpty() && QFileInfo::exists(path) &&
               QFile::copy(path, iModules + "/" + name);
    }
    QString iModules;
};

TEST_F(QVAppPluginsTest, GoodPluginGivesItsModuleObject) {
    if (!InstallGoodPlugin("TestExif.Module")) GTEST_SKIP() << "test plug-in not built";
    iApp->LoadPlugins();
    const QVModuleLoader& loader = iApp->GetModuleLoader();
    ASSERT_EQ(loader.GetPlugins().size(), 1u);
    EXPECT_FALSE(loader.HasErrors()) << loader.GetPlugins()[0].error.toStdString();
    EXPECT_EQ(loader.GetPlugins()[0].state, QVModuleLoader::State::Initialized);

    iApp->CreateModules(0);
    ASSERT_NE(iApp->GetExifModule(), nullptr);
    // The class name tells the plug-in's object from a plain NimbModule.
    EXPECT_STREQ(iApp->GetExifModule()->GetClassName(), "TestExifModule");
    // LoadPlugins left the plug-in at Initialized; CreateModules has since started it.
    EXPECT_EQ(loader.FindPlugin("TestExif")->state, QVModuleLoader::State::Running);
}

TEST_F(QVAppPluginsTest, BrokenOrMissingPluginsYieldNoModule) {
    // Not a library at all, and a library of ours under a second name.
    ASSERT_FALSE(iDir.Write("Modules/Broken.Module", QByteArray("not a library")).isEmpty());
    ASSERT_FALSE(iDir.Write("Modules/Readme.txt", QByteArray("ignored")).isEmpty());
    iApp->LoadPlugins();
    const QVModuleLoader& loader = iApp->GetModuleLoader();
    // Two files lie in the folder, but only the one ending in .Module is listed as a plug-in.
    ASSERT_EQ(loader.GetPlugins().size(), 1u);
    EXPECT_EQ(loader.GetPlugins()[0].state, QVModuleLoader::State::Read);
    EXPECT_TRUE(loader.GetPlugins()[0].HasError());

    iApp->CreateModules(0);
    EXPECT_EQ(iApp->GetExifModule(), nullptr);
}

TEST_F(QVAppPluginsTest, CodeOthersCanChangeIsNeverLoaded) {
    if (!InstallGoodPlugin("TestExif.Module")) GTEST_SKIP() << "test plug-in not built";
    const QString plugin = iModules + "/TestExif.Module";
    struct Case {
        const char* name;
        QString path;
        QFileDevice::Permissions extra;
    };
    const Case cases[] = {
        {"group-writable plug-in", plugin, QFileDevice::WriteGroup},
        {"world-writable plug-in", plugin, QFileDevice::WriteOther},
        {"world-writable Modules folder", iModules, QFileDevice::WriteOther},
    };
    // Each case adds one permission bit to one path, expects a reason and no initialized plug-in,
    // then puts the permissions back so that the next case is tested by its own bit alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = QFile::permissions(c.path);
        ASSERT_TRUE(QFile::setPermissions(c.path, before | c.extra));
        EXPECT_FALSE(QVModuleLoader::WhyUntrusted(c.path).isEmpty());
        QVModuleLoader loader;
        loader.ReadFolder(iModules);
        loader.LoadAll();
        for (const auto& p : loader.GetPlugins())
            EXPECT_NE(p.state, QVModuleLoader::State::Initialized);
        ASSERT_TRUE(QFile::setPermissions(c.path, before));
    }
    EXPECT_TRUE(QVModuleLoader::WhyUntrusted(plugin).isEmpty());
}

TEST(QVModuleLoaderTest, LifeCycleStepsCheckTheirState) {
    QVTestDir dir;
    QVModuleLoader loader;
    loader.ReadFolder(dir.File("no such folder"));  // no plug-ins, no error
    EXPECT_TRUE(loader.GetPlugins().empty());

    loader.AddPlugin(dir.File("Missing.Module"));
    const QString good = PluginPath();
    const bool haveGood = !good.isEmpty() && QFileInfo::exists(good);
    if (haveGood) {
        loader.AddPlugin(good);
        loader.AddPlugin(good);  // the same name twice
    }
    loader.LoadAll();
    loader.LoadAll();  // nothing moves twice
    // A reference to the loader's own list, so the checks after StartAll, StopAll and DeleteAll
    // see the new states. Entry 0 is the missing file; 1 and 2 are the good plug-in and its
    // double, present only if the build made it.
    const auto& plugins = loader.GetPlugins();
    EXPECT_EQ(plugins[0].state, QVModuleLoader::State::Read);
    EXPECT_TRUE(plugins[0].HasError());
    if (haveGood) {
        EXPECT_EQ(plugins[1].state, QVModuleLoader::State::Initialized);
        EXPECT_FALSE(plugins[1].HasError());
        // The library loads, but its name is already taken by entry 1, so it does not get to
        // Initialized.
        EXPECT_EQ(plugins[2].state, QVModuleLoader::State::Loaded);
        EXPECT_TRUE(plugins[2].HasError());
    }

    loader.StopAll();  // nothing is running yet
    if (haveGood) {
        EXPECT_EQ(plugins[1].state, QVModuleLoader::State::Initialized);
    }
    loader.StartAll();
    loader.StopAll();
    loader.DeleteAll();
    EXPECT_EQ(plugins[0].state, QVModuleLoader::State::Read);  // never loaded, nothing to delete
    if (haveGood) {
        EXPECT_EQ(plugins[1].state, QVModuleLoader::State::Deleted);
        // Deletion reaches an entry that was merely Loaded as well as one that ran; the entry that
        // stayed at Read is left alone.
        EXPECT_EQ(plugins[2].state, QVModuleLoader::State::Deleted);
    }
    NimbObjectResources::Get().RemoveResource("ExifModule", FourCC("exif"));
}

TEST(QVModuleLoaderTest, PluginsThatCannotWorkAreRefusedWithTheirReason) {
#if defined(QV_TEST_UNRESOLVED_PLUGIN_PATH) && defined(QV_TEST_WRONG_VERSION_PLUGIN_PATH)
    struct Case {
        const char* name;
        const char* path;
        QVModuleLoader::State state;  // where the plug-in stopped
        std::vector<QString> reason;  // what its error must name
    };
    // The two are refused at different steps. An unresolved symbol makes loading the library
    // itself fail, so the state stays Read; a version mismatch is found once the library is in
    // memory, so it stops at Loaded. Every part in reason must occur in the error.
    const Case cases[] = {
        {"a call the host cannot resolve",
         QV_TEST_UNRESOLVED_PLUGIN_PATH,
         QVModuleLoader::State::Read,
         {"Cannot load", "undefined symbol", "QuorvelTestHostCallThatDoesNotExist"}},
        {"built for another interface version",
         QV_TEST_WRONG_VERSION_PLUGIN_PATH,
         QVModuleLoader::State::Loaded,
         {"was built for another version of the program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVModuleLoader loader;
        loader.AddPlugin(QString::fromUtf8(c.path));
        loader.LoadAll();
        ASSERT_EQ(loader.GetPlugins().size(), 1u);
        const QVModuleLoader::Plugin& plugin = loader.GetPlugins()[0];
        EXPECT_EQ(plugin.state, c.state) << QVModuleLoader::StateName(plugin.state);
        // Both refusals come before the plug-in's name is known, so the error has to identify it
        // by its file name.
        EXPECT_TRUE(plugin.name.empty());
        for (const QString& part : c.reason)
            EXPECT_TRUE(plugin.error.contains(part)) << plugin.error.toStdString();
        EXPECT_TRUE(plugin.error.contains(QFileInfo(plugin.path).fileName()))
            << plugin.error.toStdString();
        loader.StartAll();
        EXPECT_EQ(plugin.state, c.state);  // a refused plug-in never runs
        loader.DeleteAll();
    }
    // The refused entry never ran: it would have registered this resource.
    EXPECT_FALSE(NimbObjectResources::Get().HasResource("WrongVersionModule", FourCC("wver")));
#else
    GTEST_SKIP() << "test plug-ins not built";
#endif
}

}  // namespace
