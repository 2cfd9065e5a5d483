/*
 * Checks QVAssetMgr from two sides: the info columns it offers, with their texts, visibility,
 * stored preferences and menu, and the questions it passes on to open galleries and to the
 * registered editors. The fixture brings the manager up with Init and then FinishCreate, after
 * which it is the global instance, and holds one file asset and one folder asset. A plug-in column
 * gets its request as a message and hands the text back through the manager. Settings, open
 * galleries and editors are shared by the process, so tests unregister their local galleries and
 * editors before these go out of scope.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <memory>

#include "assets/QVAsset.h"
#include "assets/QVAssetEditors.h"
#include "assets/QVAssetGallery.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSettings.h"
#include "foundation/QVPathUtils.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbMenu.h"
#include "tests/support/QVTestDir.h"

namespace assettest {
void UseFileFactsSuppliers();
void UseDefaultSuppliers();
}  // namespace assettest

namespace {

// A plug-in's column target: answers its code with the info text in brackets.
class PluginColumns : public NimbMessageHandler {
public:
    // The return value only tells whether the request was answered; the text itself goes back
    // through SetExtraInfoText. Another code gets false and sets no text.
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() != FourCC("PlCo")) return false;
        // The asset whose text is wanted arrives as the sender of the message.
        auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
        QVAssetMgr::GetInstance()->SetExtraInfoText(asset->GetName() + "[" +
                                                    QVAssetMgr::GetInstance()->GetInfoText() + "]");
        return true;
    }
};

// A gallery window as the asset manager sees it: shows one asset.
class ShowingGallery : public QVAssetGallery {
public:
    void PostUpdate() override {}
    void Refresh(bool) override {}
    void RedrawAsset(QVAsset* asset) override { iRedrawn.push_back(asset); }
    void RedrawAssets(const NimbList&) override {}
    void UpdateSelectionText() override {}
    QVAssetHandler* GetAssetHandler() const override { return iHandler; }
    // Compares pointers, which is enough because there is one asset per path.
    bool ShowsAsset(const QVAsset* asset) const override { return asset == iShown; }
    bool HasDiaView(const NimbObject*, int32_t*) const override { return false; }
    int32_t GetDiaType() const override { return iDiaType; }
    bool IsInFrontWindow() const override { return iFront; }
    void FitWindow() override {}
    void UpdateLayout() override {}

    QVAssetHandler* iHandler = nullptr;
    const QVAsset* iShown = nullptr;
    int32_t iDiaType = 0;
    bool iFront = false;
    // Keeps the assets themselves, so a test can check which one was redrawn and that it happened
    // once.
    std::vector<QVAsset*> iRedrawn;
};

// Editors that show one asset and take the commands about marked assets.
class ShowingEditors : public QVAssetEditors {
public:
    // Accepts every command, and this true travels back to whoever sent the message to the
    // manager.
    bool HandleAssetCommand(NimbMessage& message) override {
        iCommands.push_back(message.GetCode());
        return true;
    }
    bool IsAssetInEditor(const QVAsset* asset) const override { return asset == iShown; }
    bool IsAssetPreviewedInEditor(const QVAsset* asset) const override { return asset == iShown; }
    void RefreshAssetPicture(QVAsset* asset) override { iRefreshed.push_back(asset); }
    QVAssetHandler* GetFrontEditorHandler(QVAsset** /*outAsset*/) const override { return nullptr; }
    // Adds to the list and does not clear it. Without a handler set, these editors contribute
    // none.
    void CollectEditorHandlers(std::vector<QVAssetHandler*>& handlers) const override {
        if (iHandler) handlers.push_back(iHandler);
    }

    const QVAsset* iShown = nullptr;
    QVAssetHandler* iHandler = nullptr;
    std::vector<uint32_t> iCommands;
    std::vector<QVAsset*> iRefreshed;
};

class AssetMgrColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        assettest::UseFileFactsSuppliers();
        // Set replaces all settings at once, so an empty value brings every one back to its
        // default.
        QVAssetSettings::Set({});
        iMgr = MakeNimb<QVAssetMgr>();
        ASSERT_EQ(iMgr->Init(), kNoErr);
        ASSERT_EQ(iMgr->FinishCreate(), kNoErr);
        ASSERT_EQ(QVAssetMgr::GetInstance(), iMgr.get());
        iAsset =
            QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iDir.Write("a.jpg", QByteArray("12345"))));
        // The fixture's own retains keep both assets alive whatever handlers and galleries do with
        // them.
        iAsset->Retain();
        // The folder gives the columns an asset without file size or pixels, for which they must
        // answer an empty text.
        ASSERT_TRUE(QDir(iDir.Path()).mkdir("folder"));
        iFolder = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(iDir.File("folder")));
        iFolder->Retain();
    }
    void TearDown() override {
        (void)iAsset->Release();
        (void)iFolder->Release();
        iMgr.reset();
        // The destroyed manager must also have cleared the global instance, or the next test would
        // find a dead one.
        EXPECT_EQ(QVAssetMgr::GetInstance(), nullptr);
        QVAssetSettings::Set({});
        assettest::UseDefaultSuppliers();
    }
    // Looks for the column's internal name and not its label, so "FileSize" and not "File Size".
    // Answers -1 when no column has it.
    int32_t IndexOfName(const char* name) const {
        for (int32_t i = 0; i < iMgr->GetInfoColumnCount(); ++i)
            if (iMgr->GetInfoColumn(i)->GetQualifiedName() == NimbString("Filesystem: ") + name)
                return i;
        return -1;
    }

    QVTestDir iDir;
    NimbPtr<QVAssetMgr> iMgr;
    QVAsset* iAsset = nullptr;
    QVAsset* iFolder = nullptr;
};

TEST_F(AssetMgrColumnsTest, BuiltInColumnsStartWithOnlyNameVisible) {
    // Six columns exist but only five are listed below: NameWithoutExtension can be asked for its
    // text but is not offered to the user.
    ASSERT_EQ(iMgr->GetInfoColumnCount(), 6);
    EXPECT_EQ(iMgr->GetVisibleColumnCount(), 1);
    EXPECT_EQ(iMgr->GetVisibleColumn(0)->GetLabel(), QStringLiteral("Name"));
    QStringList listed;
    for (int32_t n = 0; n < iMgr->GetFlaggedColumnCount(); ++n)
        listed << iMgr->GetFlaggedColumn(n)->GetLabel();
    EXPECT_EQ(listed,
              QStringList({"Name", "File Size", "Creation Date", "Modification Date", "Pixel"}));
    // Ids count up by one in creation order and name the preference keys.
    const int32_t first = iMgr->GetInfoColumn(0)->GetId();
    EXPECT_EQ(iMgr->GetInfoColumn(5)->GetId(), first + 5);
    EXPECT_EQ(QVAssetMgr::PrefKeyForId(first), "QVIMgr_" + std::to_string(first));
    // The spelling is part of the name that lookups compare with, so it has to be used exactly
    // like this.
    EXPECT_EQ(iMgr->GetInfoColumn(4)->GetQualifiedName(), "Filesystem: ModDatae");
}

TEST_F(AssetMgrColumnsTest, BuiltInTextsBySizeOfTheFrontGalleryCells) {
    // Taken from the asset, so the expected text does not depend on when or in which time zone the
    // test runs.
    const NimbWString date = iAsset->GetModificationDateString();
    ASSERT_FALSE(date.isEmpty());
    struct Case {
        const char* column;
        int32_t diaType;
        bool folder;
        QString expected;
    };
    // For pixels, type 0 shows the bare value and type 1 puts a label before it; for dates, type 0
    // has the short label and type 2 the long one. A text without a value loses its label too, as
    // the folder's pixel row shows. The supplier reports 3000.7 by 2000.2 and the column drops the
    // fractions; rounding would give 3001.
    const Case cases[] = {
        {"Name", 0, false, "a.jpg"},
        {"NameWithoutExtension", 2, false, "a"},
        {"FileSize", 0, false, SizeTextW(5)},
        {"FileSize", 0, true, ""},
        {"Pixel", 0, false, "3000x2000"},
        {"Pixel", 1, false, "Pixel: 3000x2000"},
        {"Pixel", 2, true, ""},
        {"ModDatae", 0, false, "Mod.: " + date},
        {"ModDatae", 2, false, "Modified: " + date},
        {"CreationDate", 2, false, ""},  // the supplier gives no creation text
    };
    for (const Case& c : cases) {
        // No gallery is in front in this test, so the cell size comes from the settings.
        QVAssetSettings::Set({.diaType = c.diaType});
        const int32_t index = IndexOfName(c.column);
        // Fatal, because index -1 is accepted below and gives an empty text, which would let the
        // rows that expect one pass by mistake.
        ASSERT_GE(index, 0) << c.column;
        EXPECT_EQ(iMgr->GetColumnTextAt(index, c.folder ? iFolder : iAsset), c.expected)
            << c.column << " type " << c.diaType;
    }
    EXPECT_EQ(iMgr->GetColumnTextAt(-1, iAsset), QString());  // no such column
}

TEST_F(AssetMgrColumnsTest, ResolutionCodeHasShortAndLongLabels) {
    // No built-in column carries the code; a column of its own reaches it.
    iMgr->AddInfoColumn("Res", "", "Res", true, true, iMgr.get(), QVAssetMgr::kColumnResolution);
    // A new column goes to the end, so it has the last index.
    const int32_t index = iMgr->GetInfoColumnCount() - 1;
    struct Case {
        int32_t diaType;
        bool folder;
        const char* expected;
    };
    for (const Case& c : {Case{0, false, "Res.: not yet"}, Case{2, false, "Resolution: not yet"},
                          Case{2, true, ""}}) {
        QVAssetSettings::Set({.diaType = c.diaType});
        EXPECT_EQ(iMgr->GetColumnTextAt(index, c.folder ? iFolder : iAsset), QString(c.expected));
    }
}

TEST_F(AssetMgrColumnsTest, VisibilityPrefsByIdThenByOldLabelKey) {
    NimbPrefSpace store;
    const int32_t sizeId = iMgr->GetInfoColumn(IndexOfName("FileSize"))->GetId();
    store.SetInt("QVIMgr_File Size", 1);                         // older store, by label
    store.SetInt("QVIMgr_Pixel", 1);                             // by label ...
    // Pixel stands three columns after File Size and ids count up by one, so this is its id.
    store.SetBool(QVAssetMgr::PrefKeyForId(sizeId + 3), false);  // ... but the id key wins
    // Name is the only column visible at the start; hiding it leaves just those that the stored
    // keys turn on.
    store.SetBool(QVAssetMgr::PrefKeyForId(iMgr->GetInfoColumn(0)->GetId()), false);
    iMgr->ReadPrefs(store);
    QStringList visible;
    for (int32_t n = 0; n < iMgr->GetVisibleColumnCount(); ++n)
        visible << iMgr->GetVisibleColumn(n)->GetLabel();
    EXPECT_EQ(visible, QStringList({"File Size"}));

    // A second, empty store shows what writing alone produces: keys by id, with the old label keys
    // not carried over.
    NimbPrefSpace written;
    iMgr->WritePrefs(written);
    EXPECT_TRUE(written.GetBool(QVAssetMgr::PrefKeyForId(sizeId), false));
    EXPECT_FALSE(written.HasKey("QVIMgr_File Size"));
}

TEST_F(AssetMgrColumnsTest, PluginColumnsAnswerThroughTheirTarget) {
    PluginColumns plugin;
    iMgr->AddInfoColumn("Make", "Exif", "Make", true, true, &plugin, FourCC("PlCo"));
    iMgr->AddInfoColumn("Model", "Exif", "Model", true, false, &plugin, FourCC("None"));
    // The two lookups differ in form: the key has no space after the colon, the label has one.
    QVAssetInfoProvider* make = iMgr->FindInfoColumnByKey("Exif:Make");
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(iMgr->FindInfoColumnByLabel("Exif: Make"), make);
    // The given text is the manager's info text while the request runs. The plug-in puts it in
    // brackets after the asset's name, so "ctx" becomes "a.jpg[ctx]".
    EXPECT_EQ(make->GetTextForAsset(iAsset, "ctx"), QStringLiteral("a.jpg[ctx]"));
    EXPECT_EQ(iMgr->GetInfoText(), QString());  // the context is for one request only
    // A column that is not listed is never shown; an unknown code answers nothing.
    QVAssetInfoProvider* model = iMgr->FindInfoColumnByLabel("Exif: Model");
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->IsVisible());
    EXPECT_EQ(iMgr->GetColumnTextById(model->GetId(), iAsset), QString());

    // The message is accepted, yet the column stays hidden, because it was added as one that is
    // not listed.
    NimbMessage toggle(QVAssetInfoProvider::kMsgToggleVisible, nullptr, make);
    EXPECT_TRUE(make->HandleMessage(toggle));
    EXPECT_FALSE(make->IsVisible());
}

TEST_F(AssetMgrColumnsTest, ColumnMenuGroupsRunsOfKeys) {
    PluginColumns plugin;
    // Only neighbours with the same key share a submenu. Exif, Exif, IPTC, Exif therefore gives
    // three of them with 2, 1 and 1 items, and the last Exif does not join the first.
    for (const char* key : {"Exif", "Exif", "IPTC", "Exif"})
        iMgr->AddInfoColumn(key, key, key, false, true, &plugin, FourCC("PlCo"));
    // Submenus are Qt widgets.
    std::unique_ptr<QApplication> qtApp;
    int argc = 1;
    char name[] = "assets_tests";
    char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so one is made only when no other test has
    // left one.
    if (!QApplication::instance()) qtApp = std::make_unique<QApplication>(argc, argv);
    NimbMenu menu;
    ASSERT_EQ(menu.InitMenu("Columns"), kNoErr);
    // Building must empty the menu first; this item may not appear in the result.
    menu.AppendItem("stale", 0);
    iMgr->BuildInfoColumnMenu(&menu);

    QStringList shown;
    // Writes each item as text: ">n" for a submenu of n items, "(off)" when disabled, "*" when
    // checked. Name comes out as "Name(off)*", shown and impossible to switch off from the menu.
    for (int32_t i = 0; i < menu.CountItems(); ++i) {
        NimbMenuItem* item = menu.GetItem(i);
        QString text = item->GetText();
        if (NimbMenu* sub = item->GetSubmenu()) text += QString(">%1").arg(sub->CountItems());
        if (!item->IsEnabled()) text += "(off)";
        if (item->IsChecked()) text += "*";
        shown << text;
    }
    EXPECT_EQ(shown, QStringList({"Name(off)*", "File Size", "Creation Date", "Modification Date",
                                  "Pixel", "-", "Exif>2", "-", "IPTC>1", "-", "Exif>1"}));
    menu.FreeMembersOnce();
}

TEST_F(AssetMgrColumnsTest, WorkflowButtonsAndCommandsWithoutEditors) {
    iMgr->AddWorkflowButton({FourCC("WfA1"), 1, nullptr, 128, "Send", "Sends"});
    iMgr->AddWorkflowButton({FourCC("WfB2"), 0, nullptr, 129, "Print", ""});
    // Removal goes by code. The button that stays moves to index 0, and index 1 is then past the
    // end and answers false.
    iMgr->RemoveWorkflowButton(FourCC("WfA1"));
    QVWorkflowButton button;
    ASSERT_EQ(iMgr->GetWorkflowButtonCount(), 1);
    ASSERT_TRUE(iMgr->GetWorkflowButton(0, button));
    EXPECT_EQ(button.label, QStringLiteral("Print"));
    EXPECT_FALSE(iMgr->GetWorkflowButton(1, button));
    // Editing and printing need the editor manager.
    EXPECT_FALSE(NimbMessage::Send(nullptr, iMgr.get(), QVAssetMgr::kMsgEditMarked));
}

TEST_F(AssetMgrColumnsTest, AsksTheOpenGalleriesAndTheRegisteredEditors) {
    auto* handler = new QVAssetHandler();
    ASSERT_EQ(handler->Init(), kNoErr);
    handler->Retain();
    ShowingGallery gallery;
    gallery.iHandler = handler;
    gallery.iShown = iAsset;
    gallery.iDiaType = 2;
    ShowingEditors editors;
    editors.iShown = iFolder;
    QVAssetGallery::AddOpenGallery(&gallery);
    QVAssetMgr::SetEditors(&editors);

    QVAssetHandler* found = nullptr;
    EXPECT_TRUE(iMgr->FindFolderHandler(iAsset, &found));
    EXPECT_EQ(found, handler);
    // A search without a match also resets the result, so the handler found before is not left in
    // it.
    EXPECT_FALSE(iMgr->FindFolderHandler(iFolder, &found));
    EXPECT_EQ(found, nullptr);
    // The largest cells that show the asset decide its thumbnail size.
    QVSize size;
    // Only the gallery shows this asset, and its cells of type 2 ask for a width of 202. The
    // folder is shown by the editors alone and gets their fixed size.
    EXPECT_TRUE(iMgr->GetEditorThumbnailSize(iAsset, &size));
    EXPECT_EQ(size.width, 202);
    EXPECT_TRUE(iMgr->GetEditorThumbnailSize(iFolder, &size));
    EXPECT_EQ(size.width, QVAssetMgr::kEditorThumbnailSize);
    EXPECT_TRUE(iMgr->IsAssetPreviewedInEditor(iFolder));
    EXPECT_FALSE(iMgr->IsAssetInEditor(iAsset));

    // The gallery is told because it shows the asset. The editors are told even though they show
    // the folder, so they have to decide for themselves whether it concerns them.
    iMgr->RefreshThumbnail(iAsset);
    EXPECT_EQ(gallery.iRedrawn, std::vector<QVAsset*>{iAsset});
    EXPECT_EQ(editors.iRefreshed, std::vector<QVAsset*>{iAsset});
    EXPECT_TRUE(NimbMessage::Send(nullptr, iMgr.get(), QVAssetMgr::kMsgPrintCaptions));
    EXPECT_EQ(editors.iCommands, std::vector<uint32_t>{QVAssetMgr::kMsgPrintCaptions});
    // The front gallery's cell size decides the labels.
    EXPECT_EQ(QVAssetGallery::GetFrontDiaType(), 0);
    gallery.iFront = true;
    EXPECT_EQ(QVAssetGallery::GetFrontDiaType(), 2);

    // Both locals must be unregistered before they go, and the checks after this show that they
    // are no longer asked.
    QVAssetMgr::SetEditors(nullptr);
    QVAssetGallery::RemoveOpenGallery(&gallery);
    // The caller may pass null when it only wants to know whether there is a handler.
    EXPECT_FALSE(iMgr->FindFolderHandler(iAsset, nullptr));
    EXPECT_FALSE(iMgr->IsAssetPreviewedInEditor(iFolder));
    EXPECT_TRUE(handler->Release());
}

TEST_F(AssetMgrColumnsTest, LowMemoryReachesTheAssetsOfEditorsHandlers) {
    // No gallery shows the asset; only an editor's handler holds it.
    auto* handler = new QVAssetHandler();
    ASSERT_EQ(handler->Init(), kNoErr);
    handler->Retain();
    // The manager can reach the asset only by collecting the editors' handlers and going through
    // their items.
    handler->AddAsset(iAsset);
    ShowingEditors editors;
    editors.iHandler = handler;
    QVAssetMgr::SetEditors(&editors);
    // Pictures are not kept: a modified picture is only marked unmodified.
    QVAssetSettings settings;
    // With saving turned off the low memory message has nothing to write, so clearing the modified
    // marks is all it does.
    settings.saveThumbnails = false;
    settings.savePreviews = false;
    QVAssetSettings::Set(settings);
    iAsset->SetThumbnailModified(true);
    iAsset->SetPreviewModified(true);
    // Listeners are called before Broadcast returns, so the marks can be checked without emptying
    // the message queue.
    NimbBroadcaster::GetBroadcaster().Broadcast(QVAssetMgr::kMsgLowMemory, nullptr);
    EXPECT_FALSE(iAsset->IsThumbnailModified());
    EXPECT_FALSE(iAsset->IsPreviewModified());
    QVAssetMgr::SetEditors(nullptr);
    EXPECT_TRUE(handler->Release());
}

TEST_F(AssetMgrColumnsTest, ForgetsACurrentHandlerThatGoes) {
    auto* handler = new QVAssetHandler();
    ASSERT_EQ(handler->Init(), kNoErr);
    handler->Retain();
    handler->MakeCurrent();
    iMgr->SetCurrentHandlerDirty(false);
    EXPECT_EQ(iMgr->GetCurrentHandler(), handler);
    EXPECT_TRUE(handler->Release());
    // The manager does not keep its current handler alive, so it must drop the pointer when the
    // handler is deleted.
    EXPECT_EQ(iMgr->GetCurrentHandler(), nullptr);
}

}  // namespace
