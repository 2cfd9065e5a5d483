#pragma once
// An editor mask: a stored layout of entry views. The resource's root is
// this module; it holds a window whose view tree is the mask view with its
// entries. The editor manager takes the mask view and the entries over into
// an editor and deletes the module.
//
// Object resource members after the module's:
//   iMaskView      reference       the mask's root view
//   iEntryList     reference list  the entries in tab order
//   iFirstHandler  reference       the view where typing starts (may be null)

#include <vector>

#include "nimb/NimbModule.h"

class NimbView;
class QVEntry;

class QVEditorMaskModule : public NimbModule {
    NIMB_DECLARE_CLASS(QVEditorMaskModule)
public:
    // The program's masks by editor size code.
    static constexpr const char* kMask01 = "EditorMaskModule01";
    static constexpr const char* kMask05 = "EditorMaskModule05";
    static constexpr const char* kMask10 = "EditorMaskModule10";
    static constexpr const char* kMask15 = "EditorMaskModule15";

    QVEditorMaskModule();
    ~QVEditorMaskModule() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    NimbView* GetMaskView() const { return iMaskView; }
    std::vector<QVEntry*>& GetEntryList() { return iEntryList; }
    NimbView* GetFirstHandler() const { return iFirstHandler; }

    // The mask resource name of an editor size code ('ma01', 'ma05', 'ma10',
    // 'ma15'); null for any other code.
    static const char* MaskNameForSizeCode(uint32_t sizeCode);

private:
    NimbView* iMaskView = nullptr;
    std::vector<QVEntry*> iEntryList;  // views of the mask: not owned
    NimbView* iFirstHandler = nullptr;
};
