#pragma once
// The barber pole of the progress window: a few pictures shown in turn for
// work of unknown length. The pictures are the program's "BarberViewPicture0"
// to "...3"; missing ones are drawn as diagonal stripes, shifted per picture.

#include <vector>

#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbPictureView.h"

class FQBarberView : public NimbPictureView {
    NIMB_DECLARE_CLASS(FQBarberView)
public:
    static constexpr const char* kPictureBaseName = "BarberViewPicture";
    static constexpr int32_t kPictureCount = 4;

    FQBarberView();
    ~FQBarberView() override;

    NimbErr FinishCreate() override;
    void FreeMembers() override;

    // Replaces the pictures by `count` pictures named base name + index; shows the first.
    void LoadPictures(const NimbString& baseName, int32_t count);
    // Shows the next picture, wrapping round.
    void Step();
    int32_t GetIndex() const { return iIndex; }
    int32_t GetCount() const { return int32_t(iPictures.size()); }

private:
    std::vector<NimbPtr<NimbPixMap>> iPictures;
    int32_t iIndex = 0;
    NimbPtr<NimbPixMap> iResourcePicture;  // what the resource gave the view
};
