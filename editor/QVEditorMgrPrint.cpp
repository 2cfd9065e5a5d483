// Caption printing: one sheet a picture, laid out by the print editor and
// printed through the print manager, for the front editor or for the
// pictures selected in the current gallery.

#include <QSize>
#include <algorithm>
#include <unordered_set>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "assets/QVAssetSettings.h"
#include "assets/QVGeometry.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVPrintEditor.h"
#include "editor/QVTextCaptionPage.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPixMap.h"
#include "nimb/NimbSaveFailureText.h"
#include "nimb/gui/NimbView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPrintMgr.h"

namespace {

bool IsQuery(const NimbMessage& message) { return message.IsEnableQuery(); }

bool CommandsDisabled() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app && app->GetState() == NimbApplication::kStateCommandsDisabled;
}

// Every QVEntry below `view`, in view order.
void CollectEntries(NimbView* view, std::vector<QVEntry*>& out) {
    if (!view) return;
    for (NimbView* sub : view->GetSubviews()) {
        if (auto* entry = dynamic_cast<QVEntry*>(sub)) out.push_back(entry);
        CollectEntries(sub, out);
    }
}

// A sheet built from its resource, or null when neither sheet resource can
// be built (a broken installation): the caption is then left out.
NimbPtr<NimbModule> MakePrintSheet(bool restricted) {
    NimbPtr<NimbModule> module;
    if (restricted)
        module = NimbModule::Create(QVPrintEditor::kRestrictedModuleName,
                                    QVPrintEditor::kRestrictedModuleCode, -1);
    if (!dynamic_cast<QVPrintEditor*>(module.get()))
        module = NimbModule::Create(QVPrintEditor::kModuleName, QVPrintEditor::kModuleCode, -1);
    if (!dynamic_cast<QVPrintEditor*>(module.get())) module.reset();
    return module;
}

}  // namespace

bool QVEditorMgr::CanPrintCaptions() const { return QVPrintMgr::GetInstance() != nullptr; }

void QVEditorMgr::BeginPrintRun() {
    iPreviewAlertPending = true;
    iPrintedWithoutPicture.clear();
}

bool QVEditorMgr::IsEditorWindowInFront() const {
    QVEditor* front = GetFrontEditor();
    return front && front->GetEditorWindow() == NimbWindow::GetFrontWindow();
}

void QVEditorMgr::ReportPrintedWithoutPicture(const QStringList& names) {
    (void)ReportFailureList(
        NimbLocalizer::Localize("$$$/QVEditorMgr_PrintedWithoutPicture=These pictures could not "
                                "be read and were printed without their picture:"),
        names);
}

// ---- the front editor -----------------------------------------------------------

bool QVEditorMgr::MsgPrint(NimbMessage& message) {
    QVEditor* front = GetFrontEditor();
    if (IsQuery(message)) return front && CanPrintCaptions() && !CommandsDisabled();
    if (!front || !CanPrintCaptions()) return false;
    BeginPrintRun();
    // A description or several pictures at once have no one picture to show.
    QVAsset* asset =
        front->IsSettingsMode() || front->IsMultipleFiles() ? nullptr : front->GetAsset();
    if (asset) asset->Retain();
    auto iptc = MakeNimb<QVAnpaInfo>();
    (void)iptc->Init();
    // What the editor does not show prints as the file has it; what it shows,
    // as it stands, saved or not.
    if (QVAnpaInfo* own = asset ? asset->GetAnpaInfo() : nullptr) {
        for (const QVAnpaSearchField& field : GetSearchFields()) {
            NimbWString value;
            if (own->GetValue(value, field.record, field.dataset, &field.separator))
                (void)iptc->SetValue(value, field.record, field.dataset, &field.separator);
        }
    }
    // Read, not saved: the fields stay as edited as they were.
    front->WriteShownValues(iptc.get());
    const bool printed = PrintEditor(asset, iptc.get(), nullptr);
    if (asset) (void)asset->Release();
    // A cancelled or failed job printed nothing, with or without picture.
    if (printed) ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    return printed;
}

bool QVEditorMgr::PrintFrontEditor() {
    QVEditor* front = GetFrontEditor();
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    NimbView* view = front ? front->GetMaskContainerView() : nullptr;
    return view && printer && printer->PrintView(view, true);
}

// ---- the selection of a gallery -------------------------------------------------

std::vector<QVAsset*> QVEditorMgr::CollectPicturesToPrint(QVAssetHandler* handler) {
    std::vector<QVAsset*> assets;
    if (!handler || handler->GetSelectedCount() == 0) return assets;
    // What the user sees selected (the same list for the query and the
    // command), in the order the gallery shows it.
    std::unordered_set<const QVAsset*> selected;
    for (int32_t i = 0; i < handler->GetSelectedCount(); ++i)
        selected.insert(handler->GetSelected(i));
    for (int32_t i = 0; i < handler->GetCount(); ++i) {
        QVAsset* asset = handler->GetItem(i);
        if (!asset || !selected.count(asset) || asset->IsFolder() || asset->IsRemoved()) continue;
        asset->Retain();
        assets.push_back(asset);
    }
    return assets;
}

bool QVEditorMgr::HandlePrintCaptions(NimbMessage& message) {
    QVAssetMgr* assets = QVAssetMgr::GetInstance();
    QVAssetHandler* handler = assets ? assets->GetCurrentHandler() : nullptr;
    if (IsQuery(message)) {
        if (!CanPrintCaptions() || CommandsDisabled()) return false;
        if (IsEditorWindowInFront()) return true;
        std::vector<QVAsset*> pictures = CollectPicturesToPrint(handler);
        for (QVAsset* asset : pictures) (void)asset->Release();
        return !pictures.empty();
    }
    if (!CanPrintCaptions()) return false;
    if (IsEditorWindowInFront()) return MsgPrint(message);
    std::vector<QVAsset*> pictures = CollectPicturesToPrint(handler);
    if (pictures.empty()) return true;
    BeginPrintRun();
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    printer->SetBatchMode(true);
    for (QVAsset* asset : pictures) {
        // Cancel ends the run before the next picture.
        if (QVPrintMgr::GetInstance() != printer || !printer->IsCancelRunActive()) break;
        (void)PrintEditor(asset, nullptr, nullptr);
    }
    // Cancel, or a sheet that failed, ended the run: its document is discarded.
    const bool completed = QVPrintMgr::GetInstance() == printer && printer->IsCancelRunActive();
    if (QVPrintMgr::GetInstance() == printer) printer->SetBatchMode(false);
    for (QVAsset* asset : pictures) (void)asset->Release();
    if (completed) ReportPrintedWithoutPicture(iPrintedWithoutPicture);
    return true;
}

// ---- one sheet ----------------------------------------------------------------------

NimbPixMap* QVEditorMgr::FindPrintPicture(QVAsset* asset) {
    NimbPixMap* picture = asset->GetPreview();
    if (!picture) picture = asset->LoadPreview();
    if (!picture) {
        // The size the gallery preferences chose for previews.
        const float side = float(QVAssetSettings::Get().previewSize);
        QVSize size{side, side};
        picture = asset->LoadPreviewOfSize(size);
    }
    if (picture) return picture;
    if (iPreviewAlertPending) {
        iPreviewAlertPending = false;
        NimbAlert::Caution(NimbLocalizer::Localize(
            "$$$/Preview could not be created. Check either image file or increase the Quorvel "
            "memory settings.=Preview could not be created. Check either image file or increase "
            "the Quorvel memory settings."));
    }
    picture = asset->GetThumbnail();
    if (!picture) picture = asset->LoadThumbnail();
    return picture;
}

bool QVEditorMgr::PrintEditor(QVAsset* asset, QVAnpaInfo* iptc, QVExifInfo* exif) {
    if (!QVPrintMgr::GetInstance()) return false;
    if (asset) {
        asset->Retain();
        asset->LoadMetaStreams();
    }
    const bool hadPreview = asset && asset->GetPreview();
    NimbPixMap* picture = nullptr;
    if (asset && iPrintPreview) {
        picture = FindPrintPicture(asset);
        if (!picture) iPrintedWithoutPicture << asset->GetName();
    }
    // Asked again: the caution above runs an event loop of its own.
    QVPrintMgr* printer = QVPrintMgr::GetInstance();
    bool printed = printer != nullptr;
    NimbPtr<NimbModule> module = printer ? MakePrintSheet(iPrintRestrictedMode) : nullptr;
    if (auto* sheet = dynamic_cast<QVPrintEditor*>(module.get())) {
        std::vector<QVEntry*> found;
        CollectEntries(sheet->GetMaskContainerView(), found);
        std::vector<QVEntry*>& entries = sheet->GetEntryList();
        for (QVEntry* entry : found)
            if (std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
        (void)sheet->BindEntryDefinitions();
        if (!iptc && asset) iptc = asset->GetAnpaInfo();
        if (!exif && asset) exif = asset->GetExifInfo();
        // A picture that could not be read shows as the empty picture.
        if (!picture) picture = GetEmptyPicture();
        const QSize natural = picture ? QSize(picture->GetWidth(), picture->GetHeight()) : QSize();
        sheet->SetShowsPicture(asset != nullptr);
        sheet->LoadEntries(iptc, exif, picture);
        sheet->PrepareScale();
        sheet->MakePrintTexts();
        sheet->FormatTitles();
        sheet->SetFileName(asset ? asset->GetName() : NimbWString());
        sheet->LayoutPicture(natural);
        if (NimbWindow* window = sheet->GetEditorWindow())
            window->SetTitle(asset ? asset->GetName() : NimbWString());
        printed = printer->PrintView(sheet->GetPageView(), false);
        sheet->SetModified(false);
        module.reset();
    }
    // A preview made for the sheet only is let go of again: a long run must
    // not keep every picture's preview.
    if (asset && !hadPreview && asset->GetPreview() && !IsAssetPreviewedInEditor(asset)) {
        if (!QVAssetSettings::Get().savePreviews) asset->SetPreviewModified(false);
        asset->ReleasePreview();
    }
    if (asset) (void)asset->Release();
    return printed;
}

// ---- the text caption page ----------------------------------------------------------

NimbPtr<NimbView> QVEditorMgr::MakeTextCaptionPage(QVAsset* asset, QVAnpaInfo* iptc,
                                                   NimbPixMap* picture) {
    double width = 0, height = 0;
    if (QVPrintMgr* printer = QVPrintMgr::GetInstance()) printer->GetPageSize(width, height);
    QVTextCaptionPage::Options options;
    options.pageSize = QSize(int(width), int(height));
    options.pictureMode = iPrintPictureMode;
    options.rotateToFit = iPrintRotateToFit;
    options.fileName = asset ? asset->GetName() : NimbWString();
    if (!iptc && asset) iptc = asset->GetAnpaInfo();
    return QVTextCaptionPage::Build(options, iptc, iPrintPreview ? picture : nullptr, *this);
}
