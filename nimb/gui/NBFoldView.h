#pragma once
// A box view that can switch the automatic resizing of a set of views off
// (Fold) and give each back what it had (Unfold), and passes its moves on to
// a companion view. Its persistence record follows the box view's part: two
// floats and a flag that it keeps for its readers, then three references
// (an unused one, the companion, the list of views).

#include <utility>
#include <vector>

#include "nimb/gui/NimbBoxView.h"

class NBFoldView : public NimbBoxView {
    NIMB_DECLARE_CLASS(NBFoldView)
public:
    NBFoldView();
    ~NBFoldView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr WriteToStream(NimbObjStream& stream) const override;
    void FreeMembers() override;
    void MoveTo(int32_t x, int32_t y) override;
    // The view keeps its visibility.
    void SetVisible(bool visible) override;

    virtual void Fold();
    // Only views still in this view's window get their settings back.
    virtual void Unfold();

    void SetFoldViews(std::vector<NimbView*> views) { iViews = std::move(views); }
    void SetCompanion(NimbView* companion) { iCompanion = companion; }

private:
    float iFirstValue = 0;
    float iSecondValue = 0;
    bool iFlag = false;
    NimbObject* iFirstReference = nullptr;  // kept for the record; not owned
    NimbView* iCompanion = nullptr;         // not owned
    std::vector<NimbView*> iViews;          // not owned
    std::vector<std::pair<bool, bool>> iSaved;
};
