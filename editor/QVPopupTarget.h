#pragma once
// One entry of a popup window's path menu: the file it stands for (owned)
// and the window that offers it (not owned). Choosing the entry ('sele')
// tells the window which one was chosen.

#include "nimb/NimbMessageHandler.h"

class NimbFile;
class QVPopupWindow;

class QVPopupTarget : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVPopupTarget)
public:
    static constexpr uint32_t kCmdSelect = FourCC("sele");

    QVPopupTarget();
    ~QVPopupTarget() override;

    // Takes over the file object.
    using NimbMessageHandler::Init;
    NimbErr Init(NimbPtr<NimbFile> file, QVPopupWindow* window);
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Still owned by the target.
    NimbFile* GetFile() const { return iFile; }

private:
    NimbFile* iFile = nullptr;  // owned
    QVPopupWindow* iWindow = nullptr;
};
