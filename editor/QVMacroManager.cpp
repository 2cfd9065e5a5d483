#include "editor/QVMacroManager.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVMacroManager, NimbMessageHandler)

namespace {
QVMacroManager* gInstance = nullptr;
}

QVMacroManager::QVMacroManager() {
    if (!gInstance) gInstance = this;
}

QVMacroManager::~QVMacroManager() {
    if (gInstance == this) gInstance = nullptr;
}

QVMacroManager* QVMacroManager::GetInstance() { return gInstance; }

void QVMacroManager::FreeMembers() {
    iMacros.clear();
    NimbMessageHandler::FreeMembers();
}

bool QVMacroManager::TryExpand(NimbWString& text, qsizetype& selStart, qsizetype& selEnd) const {
    const qsizetype caret = selEnd;
    if (iMacros.empty() || caret < 2 || caret > text.size() || text.at(caret - 1) != iDelimiter)
        return false;
    const qsizetype from = std::max<qsizetype>(0, caret - 2 - kMaxKeyLength);
    const qsizetype open = text.lastIndexOf(iDelimiter, caret - 2);
    if (open < from || open < 0) return false;
    const NimbWString key = text.mid(open + 1, caret - open - 2);
    const auto found = iMacros.find(key);
    if (key.isEmpty() || found == iMacros.end()) return false;
    text.replace(open, caret - open, found->second);
    selStart = selEnd = open + found->second.size();
    return true;
}
