#pragma once
// The row of workflow buttons that modules add through the asset manager:
// one 64 x 50 cell per button record from the right edge leftwards (group 1
// first, then group 0), an icon button above its caption. Rebuilt on 'AMwc'.

#include <vector>

#include "nimb/gui/NimbView.h"

class NimbButton;

class QVWorkflowView : public NimbView {
    NIMB_DECLARE_CLASS(QVWorkflowView)
public:
    static constexpr int kCellWidth = 64;
    static constexpr int kCellHeight = 50;
    static constexpr int kRightMargin = 16;

    QVWorkflowView();
    ~QVWorkflowView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void Rebuild();
    virtual void UpdateHelpTexts();

    const std::vector<NimbButton*>& GetButtons() const { return iButtons; }

private:
    // The records shown, in the order their cells are made.
    std::vector<int32_t> ShownRecordIndexes() const;

    NimbPtr<NimbView> iFontSource;  // only its font is used
    size_t iFixedSubviewCount = 0;
    std::vector<NimbButton*> iButtons;  // owned by their cells
};
