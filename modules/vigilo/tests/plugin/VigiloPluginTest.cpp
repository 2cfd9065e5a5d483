// The Vigilo plug-in as the program loads it: Vigilo.Module in a Modules
// folder, loaded by the program's own loader at start-up, its classes
// registered, its window reached from the window menu, a folder added with
// its "Add..." button and shown in its list. The plug-in's string table
// answers every text its code and resource use. A look at the window is kept
// as a picture for people (QV_SCREENSHOT_DIR).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "app/QVApp.h"
#include "app/tests/QVMenuSearch.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVModuleLoader.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestApplication.h"
#include "tests/support/QVTestDir.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new QVTestApplicationEnvironment);

class VigiloPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        const QString modules = iDir.File("Modules");
        ASSERT_TRUE(QDir().mkpath(modules));
        ASSERT_TRUE(
            QFile::copy(QString::fromUtf8(QV_VIGILO_PLUGIN_PATH), modules + "/Vigilo.Module"));
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request&) {
            return iAnswers.isEmpty() ? NimbWString() : iAnswers.takeFirst();
        });
        NimbWindow::SetModalAnswerer([](NimbWindow&) { return NimbWindow::kResultCancel; });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        iApp->SetModulesFolder(modules);
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init': the module objects
    }
    void TearDown() override {
        if (iApp) iApp->ShutDown();
        iApp.reset();  // unloads the plug-in
        NimbObjectResources::Get().RemoveResource("VigiloModule", FourCC("ViGo"));
        NimbWindow::SetModalAnswerer({});
        NimbFileDialog::SetAnswerer({});
    }

    QVTestDir iDir;
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    QStringList iAnswers;
};

NimbButton* FindButton(NimbView* root, uint32_t command) {
    std::vector<NimbView*> views{root};
    while (!views.empty()) {
        NimbView* view = views.back();
        views.pop_back();
        auto* button = dynamic_cast<NimbButton*>(view);
        if (button && button->GetCommand() == command) return button;
        views.insert(views.end(), view->GetSubviews().begin(), view->GetSubviews().end());
    }
    return nullptr;
}

}  // namespace

TEST_F(VigiloPlugin, LoadsAndWatchesAFolderAddedInItsWindow) {
    const QVModuleLoader::Plugin* plugin = iApp->GetModuleLoader().FindPlugin("Vigilo");
    ASSERT_NE(plugin, nullptr);
    EXPECT_FALSE(plugin->HasError()) << plugin->error.toStdString();
    EXPECT_EQ(plugin->state, QVModuleLoader::State::Running);
    for (const char* name : {"QVVigilo", "QVVigiloItem"})
        EXPECT_NE(NimbClassRecord::Find(name), nullptr) << name;
    NimbModule* module = iApp->GetVigiloModule();
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module->GetClassName(), "QVVigilo");

    // The window menu's item shows the window.
    NimbMenuItem* show = FindCommand(NimbMenuBar::GetMenuBar(), FourCC("VGsh"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->GetText(), "Vigilo");
    ASSERT_TRUE(show->GetAction());
    show->GetAction()->trigger();
    NimbWindow* window = module->FindObject<NimbWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetTitle(), "Vigilo");

    ASSERT_TRUE(QDir().mkpath(iDir.File("Incoming")));
    iDir.Write("Incoming/a.jpg", QByteArray("not yet a picture"));
    iAnswers << iDir.File("Incoming");
    NimbButton* add = FindButton(window, FourCC("FWad"));
    ASSERT_NE(add, nullptr);
    add->Click();
    auto* list = dynamic_cast<NimbListBox*>(window->FindSubview(FourCC("list")));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetCellText(0, 2), "Incoming");
    auto* path = dynamic_cast<NimbStaticText*>(window->FindSubview(NimbView::kPathCode));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetText(), iDir.File("Incoming"));

    if (const QByteArray folder = qgetenv("QV_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QWidget* top = window->GetTopLevel();
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->grab().save(QString::fromLocal8Bit(folder) + "/vigilo-window.png"));
    }
}

// Every text of the plug-in's code and resource has its line in the table.
TEST_F(VigiloPlugin, ItsTableHoldsEveryTextItUses) {
    const QString source = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR")) + "/modules/vigilo";
    QStringList used;
    for (const char* file :
         {"/QVVigilo.cpp", "/QVVigiloItem.cpp", "/resources/VigiloModule.ViGo.json"}) {
        QFile in(source + file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file;
        // Texts split over lines in the code are joined first.
        QString text = QString::fromUtf8(in.readAll());
        text.replace(QRegularExpression("\"\\s*\\n\\s*\""), QString());
        const QRegularExpression key("\\$\\$\\$/([^=\"\\\\]+)");
        for (auto match = key.globalMatch(text); match.hasNext();) used << match.next().captured(1);
    }
    ASSERT_FALSE(used.isEmpty());
    for (const QString& key : used)
        EXPECT_TRUE(NimbLocalizer::Get().HasKey(key)) << key.toStdString();
}
