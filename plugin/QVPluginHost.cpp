/*
 * Keeps the one installed host and the parts of its interface that need no override. The picture
 * list and the button lookup build on virtual calls the host answers, while field insertion, the
 * mode menu and file reading pass to editor helpers. The last bodies are defaults for a host
 * without those features.
 */
#include "plugin/QVPluginHost.h"

#include "editor/QVFlagControl.h"
#include "editor/QVMacroFile.h"

namespace {
QVPluginHost* gHost = nullptr;
}  // namespace

QVPluginHost::~QVPluginHost() {
    // Destroying a host that was already replaced must leave its successor installed.
    if (gHost == this) gHost = nullptr;
}

QVPluginHost* QVPluginHost::Get() { return gHost; }

void QVPluginHost::Install(QVPluginHost* host) { gHost = host; }

std::vector<QVAsset*> QVPluginHost::GetFrontGalleryPictures(bool* outMarked) const {
    std::vector<QVAsset*> pictures;
    QVAssetHandler* handler = GetFrontPictures();
    // Marks count only in the front window: with 3 of 10 marked the list has 3 pictures, or all 10
    // when another window is in front.
    const bool marked = handler && IsGalleryInFront(handler) && handler->GetMarkedCount() > 0;
    // Set before the early return, so a caller without a gallery reads false.
    if (outMarked) *outMarked = marked;
    if (!handler) return pictures;
    const int32_t count = marked ? handler->GetMarkedCount() : handler->GetCount();
    // Null entries are skipped, so the list can be shorter than the count.
    for (int32_t i = 0; i < count; ++i)
        if (QVAsset* asset = marked ? handler->GetMarked(i) : handler->GetItem(i))
            pictures.push_back(asset);
    return pictures;
}

NimbWString QVPluginHost::InsertValue(const QVPluginField& field, int32_t mode,
                                      const NimbWString& current, const NimbWString& value) {
    QVEntryValue::InsertShape shape;
    shape.listLike = field.listLike;
    shape.singleValue = field.singleValue;
    shape.listSeparator = field.listSeparator;
    shape.joiner = field.listMode ? field.listSeparator : NimbWString(QStringLiteral(" "));
    return QVEntryValue::InsertIntoField(shape, mode, current, value);
}

void QVPluginHost::FillInsertModeMenu(NimbPopupMenu& popup, int32_t currentMode,
                                      NimbMessageHandler* target) {
    QVFlagControl::FillModeMenu(popup, currentMode, target);
}

NimbErr QVPluginHost::ReadFileBytes(const NimbWString& path, QByteArray& out, int64_t maxBytes) {
    return QVMacroFile::ReadBytes(path, out, maxBytes);
}

bool QVPluginHost::FindWorkflowButton(uint32_t command, QVWorkflowButton& outButton) const {
    // Zero means no command and must not match a button that has none.
    if (!command) return false;
    for (const QVWorkflowButton& button : GetWorkflowButtons())
        if (button.command == command) {
            // A copy, because the list is a temporary; the first match wins, and outButton stays
            // untouched when none is found.
            outButton = button;
            return true;
        }
    return false;
}

QVAssetInfoProvider* QVPluginHost::FindInfoColumn(const NimbString&) const { return nullptr; }

NimbMenu* QVPluginHost::GetModulesMenu() const { return nullptr; }

NimbMenu* QVPluginHost::GetPortlingMenu() { return nullptr; }

void QVPluginHost::KeepPortlingModule(NimbModule*) {}

void QVPluginHost::KeepVigiloModule(NimbModule*) {}

NimbPtr<NimbFile> QVPluginHost::GetFeatureFolder(const NimbWString&, bool) { return nullptr; }
