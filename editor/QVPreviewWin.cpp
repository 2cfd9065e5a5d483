#include "editor/QVPreviewWin.h"

#include "assets/QVAsset.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbPictureView.h"

NIMB_DEFINE_CLASS(QVPreviewWin, QVPopupWindow)

QVPreviewWin::QVPreviewWin() = default;

QVPreviewWin::~QVPreviewWin() = default;

NimbErr QVPreviewWin::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVPopupWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbObject* editor = nullptr;
    NimbObject* picture = nullptr;
    NimbObject* stick = nullptr;
    NimbObject* scale = nullptr;
    NimbObject* scroll = nullptr;
    const std::pair<const char*, NimbObject**> refs[] = {{"iEditor", &editor},
                                                         {"iPictureView", &picture},
                                                         {"iStickButton", &stick},
                                                         {"iScaleButton", &scale},
                                                         {"iScrollView", &scroll}};
    for (const auto& [name, target] : refs) {
        if (stream.NextMemberName() != name) continue;
        err = stream.ReadReference(name, *target);
        if (err != kNoErr) return err;
    }
    iEditor = dynamic_cast<QVEditor*>(editor);
    iPictureView = dynamic_cast<NimbPictureView*>(picture);
    iStickButton = dynamic_cast<NimbCheckBox*>(stick);
    iScaleButton = dynamic_cast<NimbCheckBox*>(scale);
    iScrollView = dynamic_cast<NimbView*>(scroll);
    return kNoErr;
}

NimbErr QVPreviewWin::FinishCreate() { return QVPopupWindow::FinishCreate(); }

void QVPreviewWin::FreeMembers() {
    iEditor = nullptr;
    QVPopupWindow::FreeMembers();
}

bool QVPreviewWin::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgScaleToFit:
            return true;
        case kMsgStick:
            if (!message.IsEnableQuery()) StickToEditor();
            return true;
        case QVEditor::kMsgNextImage:
        case QVEditor::kMsgPreviousImage:
            return iEditor ? iEditor->HandleMessage(message) : false;
        default:
            return QVPopupWindow::HandleMessage(message);
    }
}

void QVPreviewWin::SetEditor(QVEditor* editor) {
    iEditor = editor;
    if (editor && editor->GetAsset()) UpdateTargets(0);
}

void QVPreviewWin::SetPicture(NimbPixMap* picture) {
    if (!picture || !iPictureView) return;
    // The asset or the editor manager keeps the picture; the view its share.
    iPictureView->ShowShareOf(picture);
}

void QVPreviewWin::SetAsset(QVAsset* asset) {
    NimbWString title = NimbLocalizer::Localize("$$$/Preview:=Preview:");
    NimbPixMap* picture = nullptr;
    if (asset) {
        picture = asset->GetPreview();
        if (!picture) picture = asset->LoadPreview();
        if (!picture) picture = asset->GetThumbnail();
        title += QLatin1Char(' ') + asset->GetName();
    }
    if (!picture) {
        if (QVEditorMgr* manager = QVEditorMgr::GetInstance()) picture = manager->GetEmptyIcon();
    }
    SetPicture(picture);
    SetTitle(title);
}

bool QVPreviewWin::IsStuck() const { return iStickButton && iStickButton->IsChecked(); }

void QVPreviewWin::StickToEditor() {
    if (!IsStuck() || !iEditor || iMovingByStick) return;
    NimbWindow* window = iEditor->GetEditorWindow();
    if (!window) return;
    const QRect frame = window->GetFrame();
    iMovingByStick = true;
    MoveTo(frame.right() + 1 + kStickGap, frame.top());
    iMovingByStick = false;
}
