/*
 * Shows busy work as a cycle of striped pictures inside an ordinary picture view. FinishCreate
 * takes the view's own picture out of its care and fills iPictures; Step then moves the view along
 * that list. The view only borrows what it shows, so it must let go of a picture before the list
 * frees it.
 */
#include "nimb/gui/FQBarberView.h"

#include <QPainter>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(FQBarberView, NimbPictureView)

namespace {
constexpr int32_t kStripeWidth = 188;
constexpr int32_t kStripeHeight = 12;
constexpr int32_t kStripePeriod = 16;

NimbPtr<NimbPixMap> DrawStripes(int32_t index, int32_t count) {
    QImage image(kStripeWidth, kStripeHeight, QImage::Format_RGB32);
    image.fill(QColor(230, 230, 230));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 110, 190));
    // Spreads one stripe period over the pictures: with 4 of them the shifts are 0, 4, 8 and 12
    // pixels, and the return to 0 looks like one more step of 4.
    const int32_t shift = count > 0 ? index * kStripePeriod / count : 0;
    for (int32_t x = -kStripePeriod * 2 + shift; x < kStripeWidth + kStripePeriod;
         x += kStripePeriod) {
        const QPointF band[] = {{qreal(x), qreal(kStripeHeight)},
                                {qreal(x + kStripeHeight), 0},
                                {qreal(x + kStripeHeight + kStripePeriod / 2), 0},
                                {qreal(x + kStripePeriod / 2), qreal(kStripeHeight)}};
        painter.drawPolygon(band, 4);
    }
    painter.end();
    return MakeNimb<NimbPixMap>(image);
}
}  // namespace

FQBarberView::FQBarberView() = default;

FQBarberView::~FQBarberView() { FreeMembersOnce(); }

NimbErr FQBarberView::FinishCreate() {
    const NimbErr err = NimbPictureView::FinishCreate();
    if (err != kNoErr) return err;
    if (GetPicture()) {
        if (OwnsPicture())
            iResourcePicture.reset(TakePicture());
        else
            (void)TakePicture();
    }
    // From here on iPictures owns what is shown; a view that owned it too would free it twice.
    SetOwnsPicture(false);
    LoadPictures(kPictureBaseName, kPictureCount);
    return kNoErr;
}

void FQBarberView::FreeMembers() {
    // The view drops its borrowed pointer before the list and the resource picture are freed.
    SetPicture(nullptr);
    iPictures.clear();
    iResourcePicture.reset();
    NimbPictureView::FreeMembers();
}

void FQBarberView::LoadPictures(const NimbString& baseName, int32_t count) {
    SetPicture(nullptr);
    iPictures.clear();
    for (int32_t i = 0; i < count; ++i) {
        NimbPtr<NimbPixMap> picture = LoadResourcePicture(baseName + std::to_string(i));
        iPictures.push_back(picture ? std::move(picture) : DrawStripes(i, count));
    }
    iIndex = 0;
    if (!iPictures.empty()) SetPicture(iPictures.front().get());
}

void FQBarberView::Step() {
    if (iPictures.empty()) return;
    iIndex = (iIndex + 1) % int32_t(iPictures.size());
    SetPicture(iPictures[size_t(iIndex)].get());
    Refresh();
}
