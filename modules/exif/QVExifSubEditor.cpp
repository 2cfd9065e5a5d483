/*
 * Runs the Exif page of an editor by turning the editor's messages into refreshes of the handler's
 * list. Messages about saved or changed values refresh it only while the editor is seen; the
 * message that the page is shown refreshes it without that test. The handler comes from the object
 * stream and is not created here, so each use checks it for null. Teardown cuts the links of
 * handler and entries before the base class frees its members.
 */
#include "modules/exif/QVExifSubEditor.h"

#include "editor/QVEditor.h"
#include "editor/QVEntry.h"
#include "modules/exif/QVExifEntry.h"
#include "modules/exif/QVExifFinderHandler.h"
#include "modules/exif/QVExifModule.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbView.h"

NIMB_DEFINE_CLASS(QVExifSubEditor, QVSubEditor)

QVExifSubEditor::QVExifSubEditor() = default;

QVExifSubEditor::~QVExifSubEditor() { FreeMembersOnce(); }

void QVExifSubEditor::FreeMembers() {
    // Goes first, while the handler can still be reached: leaving the asset gives up its count as
    // a user and clears the unsaved removal marks. No refresh is asked for, as the page is going
    // away.
    if (iExifHandler) iExifHandler->SetAsset(nullptr, false);
    // Entries are visited only while the root widget is there; unlinking them keeps them from
    // pointing at a handler or editor they no longer belong to.
    if (iRootWidget) {
        for (NimbObject* item : *GetEntryList()) {
            auto* entry = dynamic_cast<QVEntry*>(item);
            if (!entry) continue;
            entry->SetEntryMask(nullptr);
            entry->SetEditor(nullptr);
            if (auto* exifEntry = dynamic_cast<QVExifEntry*>(entry)) exifEntry->SetHandler(nullptr);
        }
    }
    iRootWidget.clear();
    iExifHandler = nullptr;
    QVSubEditor::FreeMembers();
}

NimbErr QVExifSubEditor::Init() {
    iExifHandler = nullptr;
    return QVSubEditor::Init();
}

NimbErr QVExifSubEditor::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = QVSubEditor::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<QVExifFinderHandler>("iExifHandler", iExifHandler);
    return stream.GetError();
}

NimbErr QVExifSubEditor::FinishCreate() {
    const NimbErr err = QVSubEditor::FinishCreate();
    if (NimbView* root = GetRootView()) iRootWidget = root->GetWidget();
    return err;
}

bool QVExifSubEditor::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case QVEditor::kMsgSubSaved:
            return MsgSaved(message);
        case QVEditor::kMsgSubAssetSet:
            return MsgAssetSet(message);
        case QVEditor::kMsgSubMultipleFiles:
            return MsgMultipleFiles(message);
        case QVExifModule::kMsgSyncValues:
            return MsgSyncValues(message);
        case QVEditor::kMsgSubShown:
            if (!message.IsEnableQuery() && iExifHandler) iExifHandler->Refresh();
            return false;
        default:
            return QVSubEditor::HandleMessage(message);
    }
}

NimbString QVExifSubEditor::GetName() const { return "Exif"; }

// The list follows the image through the Summary entry, not through these.
bool QVExifSubEditor::MsgAssetSet(NimbMessage&) { return false; }

bool QVExifSubEditor::MsgMultipleFiles(NimbMessage&) { return false; }

// A page without an editor counts as seen, so its list is still refreshed.
bool QVExifSubEditor::IsSeen() const {
    const QVEditor* editor = GetEditor();
    return !editor || editor->IsShown();
}

bool QVExifSubEditor::MsgSaved(NimbMessage& message) {
    if (!message.IsEnableQuery() && iExifHandler && IsSeen()) iExifHandler->Refresh();
    return false;
}

bool QVExifSubEditor::MsgSyncValues(NimbMessage& message) {
    if (!message.IsEnableQuery() && iExifHandler && IsSeen()) iExifHandler->Refresh();
    return true;
}
