#include "editor/QVClipboard.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVClipboard, NimbObject)

QVClipboard::QVClipboard() = default;
QVClipboard::~QVClipboard() = default;

void QVClipboard::FreeMembers() {
    iValues.clear();
    NimbObject::FreeMembers();
}

int32_t QVClipboard::GetValueKind(int32_t fieldId) const {
    const auto found = iValues.find(fieldId);
    return found == iValues.end() ? kKindAbsent : found->second.kind;
}

NimbWString QVClipboard::GetText(int32_t fieldId) const {
    const auto found = iValues.find(fieldId);
    return found == iValues.end() ? NimbWString() : found->second.text;
}

NimbString QVClipboard::GetInfoName(int32_t fieldId) const {
    const auto found = iValues.find(fieldId);
    return found == iValues.end() ? NimbString() : found->second.infoName;
}

int32_t QVClipboard::GetInsertMode(int32_t fieldId) const {
    const auto found = iValues.find(fieldId);
    return found == iValues.end() ? 0 : found->second.insertMode;
}
