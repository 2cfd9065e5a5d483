/*
 * Fold records two resize flags for each listed view and then switches both off; Unfold hands the
 * pairs back by position, so the list must stay the same between the two calls. The listed views
 * and the companion are plain pointers to views owned elsewhere and are not deleted here. Reading
 * and writing the record must keep the same member order.
 */
#include "nimb/gui/NBFoldView.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"

NIMB_DEFINE_CLASS(NBFoldView, NimbBoxView)

NBFoldView::NBFoldView() = default;

NBFoldView::~NBFoldView() { FreeMembersOnce(); }

NimbErr NBFoldView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbBoxView::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadFloat("iFirstValue", iFirstValue);
    (void)stream.ReadFloat("iSecondValue", iSecondValue);
    (void)stream.ReadBool("iFlag", iFlag);
    (void)stream.ReadReference("iFirstReference", iFirstReference);
    (void)stream.ReadReferenceAs<NimbView>("iCompanion", iCompanion);
    // Read into a local list first: iViews is replaced only once the whole record has been read
    // without error.
    std::vector<NimbObject*> views;
    (void)stream.ReadReferenceList("iViews", views);
    err = stream.GetError();
    if (err != kNoErr) return err;
    iViews.clear();
    for (NimbObject* object : views) {
        // A null entry fails the cast too and makes the record corrupt.
        auto* view = dynamic_cast<NimbView*>(object);
        if (!view) return kErrCorrupt;  // only views have resize settings
        iViews.push_back(view);
    }
    return kNoErr;
}

NimbErr NBFoldView::WriteToStream(NimbObjStream& stream) const {
    NimbErr err = NimbBoxView::WriteToStream(stream);
    if (err == kNoErr) err = stream.WriteFloat("iFirstValue", iFirstValue);
    if (err == kNoErr) err = stream.WriteFloat("iSecondValue", iSecondValue);
    if (err == kNoErr) err = stream.WriteBool("iFlag", iFlag);
    if (err == kNoErr) err = stream.WriteReference("iFirstReference", iFirstReference);
    if (err == kNoErr) err = stream.WriteReference("iCompanion", iCompanion);
    if (err == kNoErr)
        err = stream.WriteReferenceList(
            "iViews", std::vector<const NimbObject*>(iViews.begin(), iViews.end()));
    return err;
}

void NBFoldView::FreeMembers() {
    NimbBoxView::FreeMembers();
    iSaved.clear();
}

void NBFoldView::MoveTo(int32_t x, int32_t y) {
    NimbBoxView::MoveTo(x, y);
    // The companion gets the same coordinates, not the same distance.
    if (iCompanion) iCompanion->MoveTo(x, y);
}

void NBFoldView::SetVisible(bool /*visible*/) {}

// Call Unfold before folding again: a second Fold would save the false, false set by the first in
// place of the original settings.
void NBFoldView::Fold() {
    iSaved.clear();
    for (NimbView* view : iViews) {
        bool h = false, v = false;
        view->GetAutoResize(h, v);
        iSaved.emplace_back(h, v);
        view->SetAutoResize(false, false);
    }
}

namespace {
// Whether the view is in the tree under the root (compared by address only:
// a view freed meanwhile is never dereferenced).
bool InTree(const NimbView* root, const NimbView* view) {
    if (root == view) return true;
    for (const NimbView* sub : root->GetSubviews())
        if (InTree(sub, view)) return true;
    return false;
}
}  // namespace

void NBFoldView::Unfold() {
    // The views are not ours: one freed since Fold is left alone.
    const NimbView* root = this;
    while (root->GetSuperview()) root = root->GetSuperview();
    // The tree check comes before any use of the view, as its pointer may be stale. Without an
    // earlier Fold, iSaved is empty and nothing changes.
    for (size_t i = 0; i < iViews.size() && i < iSaved.size(); ++i)
        if (InTree(root, iViews[i])) iViews[i]->SetAutoResize(iSaved[i].first, iSaved[i].second);
}
