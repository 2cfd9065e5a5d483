/*
 * Runs the application that the Portling tests drive and plays the user in front of it. SetUp
 * installs answerers for modal windows and file dialogs; AnswerDialog and AnswerFiles change what
 * these give, so a test prepares its answers before it opens a dialog. The scripted step runs
 * while the dialog is open and works its real controls through iEditor. Handlers made here stay in
 * iHandlers until TearDown, which takes things apart in a fixed order. The free functions need no
 * fixture: they build JPEG input and read written files back through exiftool.
 */
#include "modules/portling/tests/PortlingTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "editor/QVEditorMgr.h"
#include "modules/portling/QVPortling.h"
#include "modules/portling/QVStructureEditor.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjectResources.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"

namespace portlingtest {

Bytes Jpeg(const char* caption, const char* headline, const QStringList& keywords) {
    QVIimBuilder iim;
    // Dataset 2:00 is the IPTC record version. It is written unconditionally, so the block holds a
    // dataset even when caption, headline and keywords are all empty.
    iim.Number16(2, 0, 4);
    // Both texts are dereferenced here, so a caller passes "" for none, not a null pointer.
    if (*caption) iim.Text(2, 120, caption);
    if (*headline) iim.Text(2, 105, headline);
    for (const QString& keyword : keywords) iim.Text(2, 25, keyword.toStdString());
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

bool HaveExifTool() { return QVTestDir::HasTool("exiftool"); }

QJsonObject Tags(const QString& path) {
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {"-j", "-a", "-G1", "-sep", "|", path});
    // waitForFinished also answers false when the process could not start, so a missing tool ends
    // here with an empty object, as a timeout after two minutes does.
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0) return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array().first().toObject();
}

QString Tag(const QJsonObject& tags, const char* key) {
    // Going through QVariant turns numbers and booleans into text too; QJsonValue::toString alone
    // would give an empty string for them. A missing key gives an empty string.
    return tags.value(QLatin1String(key)).toVariant().toString();
}

// A failed ASSERT leaves this method at once, and gtest still calls TearDown, which therefore has
// to cope with members that were not set yet.
void PortlingFixture::SetUp() {
    QVAppFixture::SetUp();
    // Without the optional XMP module the merged reading says so once per
    // file; that notice is not what these tests look at.
    iAlerts.IgnoreStartingWith("The xmp Module is required to read out");
    QVSaveOptionsPrefs2::SetDefaults();
    // The XMP plug-in, loaded as the program loads it, so saves write XMP.
    const QString modules = iDir.File(QStringLiteral("Modules"));
    ASSERT_TRUE(QDir().mkpath(modules));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_XMP_PLUGIN_PATH), modules + "/Xmp.Module"));
    iApp->SetModulesFolder(modules);
    iApp->LoadPlugins();
    iApp->CreateModules(0);
    ASSERT_TRUE(InitXmpToolkit());
    ASSERT_EQ(QVPortling::AddResources(), kNoErr);
    iAssets = MakeNimb<QVAssetMgr>();
    ASSERT_EQ(iAssets->Init(), kNoErr);
    ASSERT_EQ(iAssets->FinishCreate(), kNoErr);
    iAssets->SetCurrentHandlerDirty(false);
    iEditors = QVEditorMgr::CreateInstance();
    ASSERT_TRUE(iEditors);
    iEditors->SetNextAfterShow(false);
    iEditors->LoadFieldDefinitions();
    NimbPtr<NimbModule> made = NimbModule::Create(QVPortling::kModuleName, QVPortling::kModuleCode);
    iModule = dynamic_cast<QVPortling*>(made.get());
    ASSERT_NE(iModule, nullptr);
    // The module handed itself to the application, which frees it.
    ASSERT_EQ(iApp->GetPortlingModule(), iModule);
    (void)made.release();
    iEditor = iModule->GetStructureEditor();
    ASSERT_NE(iEditor, nullptr);
    // Until a test calls AnswerDialog, a modal window is answered with Cancel, so an unexpected
    // one ends instead of waiting for a user.
    NimbWindow::SetModalAnswerer([](NimbWindow&) { return NimbWindow::kResultCancel; });
    // The request is recorded before an answer is looked for, so tests can check it even when
    // iFileAnswers has run out and an empty name is returned.
    NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request& request) {
        iFileRequests.push_back(request);
        return iFileAnswers.isEmpty() ? NimbWString() : iFileAnswers.takeFirst();
    });
}

// The answerers capture this fixture, so they are taken out before it goes away. The modifier
// source is reset as well, in case a test stopped while Control was held.
void PortlingFixture::TearDown() {
    NimbWindow::SetModalAnswerer({});
    NimbFileDialog::SetAnswerer({});
    NimbApplication::SetModifierSource({});
    Settle();
    if (iEditors) {
        iEditors->DeleteAllEditors();
        Settle();
        iEditors.reset();
    }
    // Balances the Retain in Handler.
    for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
    iHandlers.clear();
    QVAppFixture::TearDown();  // frees the modules, unloads the XMP plug-in
    NimbObjectResources::Get().RemoveResource("XmpModule", FourCC("xmpM"));
    iAssets.reset();
    QVSaveOptionsPrefs2::SetDefaults();
    QVQuickTimeMgr::DeleteInstance();
}

// Events and queued messages can each give rise to the other, so both are pumped in turn. The
// fixed three rounds keep work that posts itself again from looping here forever.
void PortlingFixture::Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        (void)NimbMessageQueue::Get().DeliverPending();
    }
}

QVAssetHandler* PortlingFixture::Handler(const QStringList& paths) {
    auto made = MakeNimb<QVAssetHandler>();
    EXPECT_EQ(made->Init(), kNoErr);
    QVAssetHandler* handler = made.release();
    handler->Retain();
    for (const QString& path : paths)
        handler->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(path)));
    iHandlers.push_back(handler);
    iAssets->SetCurrentHandler(handler);
    return handler;
}

NimbButton* PortlingFixture::Button(const char* identifier) const {
    NimbWindow* window = iEditor->GetWindow();
    uint32_t code = 0;
    EXPECT_TRUE(FourCCFromText(identifier, code)) << identifier;
    return window ? dynamic_cast<NimbButton*>(window->FindSubview(code)) : nullptr;
}

// Usable only while the dialog is open. The state is read right after the click, so kResultCancel
// means here that the dialog refused OK and still runs, not that it was cancelled.
int32_t PortlingFixture::ClickOK() {
    NimbWindow* window = iEditor->GetWindow();
    Button("okay")->Click();
    // The OK button ends the run only when the dialog agreed.
    return window->IsRunningModal() ? NimbWindow::kResultCancel : NimbWindow::kResultOK;
}

// The answerer stays in place for later dialogs until it is replaced or TearDown clears it. The
// step is copied, but whatever it captures by reference must still exist when the dialog runs.
void PortlingFixture::AnswerDialog(std::function<bool(QVStructureEditor&)> step) {
    NimbWindow::SetModalAnswerer([this, step](NimbWindow&) {
        if (step && !step(*iEditor)) return NimbWindow::kResultCancel;
        return ClickOK();
    });
}

void PortlingFixture::Include(
    QVStructureEditor& editor,
    const std::vector<std::pair<QVPortlingStructure::Item, int32_t>>& want) {
    NimbListBox* list = editor.GetListBox();
    list->ChooseRow(1);
    // Control: every column but the first leaves the line.
    NimbApplication::SetModifierSource([] { return NimbApplication::kModControl; });
    if (editor.GetIncludeBox()->IsChecked()) editor.GetIncludeBox()->Click();
    // Control is let go before the wanted columns are set, or each click below would spread to the
    // other columns.
    NimbApplication::SetModifierSource({});
    for (const auto& [field, mode] : want) {
        const auto& items = editor.GetItems();
        for (size_t row = 0; row < items.size(); ++row) {
            if (!items[row].SameField(field)) continue;
            list->ChooseRow(int32_t(row));
            if (!editor.GetIncludeBox()->IsChecked()) editor.GetIncludeBox()->Click();
            if (row > 0 && editor.IsInsertColumnShown()) editor.GetInsertPopup()->Choose(mode);
        }
    }
}

void PortlingFixture::Mark(QVAssetHandler* handler, const std::vector<int32_t>& indexes) {
    handler->DeselectAll(false);
    for (int32_t index : indexes) handler->Select(handler->GetItem(index), false, false);
    handler->MarkSelection();
}

void PortlingFixture::AnswerFiles(QStringList paths) { iFileAnswers = std::move(paths); }

}  // namespace portlingtest
