/*
 * Holds the naming, visibility and message code of one info column and passes requests about an
 * asset on to whoever answers them. A text request goes through the asset manager by the column's
 * id, while applying a value sends the column's code straight to iTarget with a payload. Both
 * depend on setup after Init, which leaves the labels empty and the target null.
 */
#include "assets/QVAssetInfoProvider.h"

#include "assets/QVAsset.h"
#include "assets/QVAssetMgr.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/gui/NimbMenuItem.h"

NIMB_DEFINE_CLASS(QVAssetInfoProvider, NimbMessageHandler)

namespace {
constinit int32_t gNextId = QVAssetInfoProvider::kFirstId;
}

QVAssetInfoProvider::QVAssetInfoProvider() = default;
QVAssetInfoProvider::~QVAssetInfoProvider() = default;

NimbErr QVAssetInfoProvider::Init() {
    NimbErr err = NimbMessageHandler::Init();
    iLabel.clear();
    iKey.clear();
    // Every Init takes a new number, so initialising a provider again changes its id.
    iId = gNextId++;
    iVisible = iListed = true;
    iName.clear();
    iMark = false;
    iTarget = nullptr;
    iCode = NimbMessageHandler::kCmdPlaceholder;
    return err;
}

// No column data is read here: the label, key, name and target must be set afterwards, and the id
// is a new one.
NimbErr QVAssetInfoProvider::InitFromStream(NimbObjStream& stream) {
    if (NimbErr err = NimbMessageHandler::InitFromStream(stream); err != kNoErr) return err;
    return Init();
}

bool QVAssetInfoProvider::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kMsgToggleVisible) return ToggleVisible(message);
    return NimbMessageHandler::HandleMessage(message);
}

bool QVAssetInfoProvider::ToggleVisible(NimbMessage& message) {
    // The menu asks before it shows: the tick says whether the column shows.
    if (message.IsEnableQuery()) {
        if (NimbMenuItem* item = NimbMenuItem::FromMessage(message)) item->SetChecked(iVisible);
        return true;
    }
    iVisible = !iVisible;
    if (NimbMenuItem* item = NimbMenuItem::FromMessage(message)) item->SetChecked(iVisible);
    // The galleries lay out again after the flag has changed, so they see the new state.
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) mgr->UpdateGalleryLayouts();
    return true;
}

// Key "Exif" and name "Date" give "Exif:Date", without the space that GetFullLabel puts after the
// colon.
NimbString QVAssetInfoProvider::GetQualifiedName() const {
    if (iKey.isEmpty()) return iName;
    return AnsiFromWString(iKey) + ":" + iName;
}

NimbWString QVAssetInfoProvider::GetFullLabel() const {
    if (iKey.isEmpty()) return iLabel;
    return iKey + QStringLiteral(": ") + iLabel;
}

NimbWString QVAssetInfoProvider::GetTextForAsset(QVAsset* asset, const NimbWString& context) const {
    QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    if (!mgr) return {};
    mgr->SetInfoText(context);
    NimbWString text = mgr->GetColumnTextById(iId, asset);
    // The info text is shared state in the manager; clearing it keeps this context from reaching
    // the next request.
    mgr->SetInfoText({});
    return text;
}

bool QVAssetInfoProvider::ApplyToAsset(QVAsset* asset, const NimbWString& addedText) const {
    if (!asset || !iTarget) return false;
    NimbMessage message(iCode, asset, iTarget);
    message.SetPayload(QVAssetInfoApply{addedText});
    return message.Send();
}
