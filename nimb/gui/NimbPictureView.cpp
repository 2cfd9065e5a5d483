/*
 * Draws one picture centred in the view, shrunk to fit but not enlarged. The picture is either
 * borrowed or owned, as iOwnsPicture records, and DropPicture disposes of it only when it is
 * owned. ShowShareOf shows a clone of its own, while SetPicture shows the very object it is given.
 */
#include "nimb/gui/NimbPictureView.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPixMap.h"

NIMB_DEFINE_CLASS(NimbPictureView, NimbView)

NimbPictureView::NimbPictureView() = default;
NimbPictureView::~NimbPictureView() { FreeMembersOnce(); }

NimbErr NimbPictureView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbString name;
    (void)ReadOptionalString(stream, "iPictureName", name);
    if (stream.GetError() != kNoErr) return stream.GetError();
    // A missing picture leaves the view empty; the window still works.
    if (!name.empty()) SetPicture(LoadResourcePicture(name).release());
    return kNoErr;
}

void NimbPictureView::FreeMembers() {
    DropPicture();
    NimbView::FreeMembers();
}

NimbPtr<NimbPixMap> NimbPictureView::LoadResourcePicture(const NimbString& name) {
    const QString text = QString::fromLatin1(name.c_str());
    QStringList candidates;
    if (text.startsWith(QLatin1String(":/"))) {
        candidates << text;
    } else {
        // Separators and a leading dot are refused, so a plain name stays inside :/pictures/. For
        // "logo" the tries are logo.png, logo.bmp and logo, and the first that decodes is used.
        if (text.isEmpty() || text.contains(u'/') || text.contains(u'\\') || text.startsWith(u'.'))
            return nullptr;
        for (const char* extension : {".png", ".bmp", ""})
            candidates << QStringLiteral(":/pictures/") + text + QLatin1String(extension);
    }
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        QImageReader reader(path);
        // The reader can often tell the size without decoding, so an oversized picture is passed
        // over before its pixels are read. An unknown size is negative and goes on to the read.
        const QSize size = reader.size();
        if (size.width() > NimbPixMap::kMaxSide || size.height() > NimbPixMap::kMaxSide) continue;
        const QImage image = reader.read();
        if (!image.isNull()) return MakeNimb<NimbPixMap>(image);
    }
    return nullptr;
}

void NimbPictureView::DropPicture() {
    if (iPicture && iOwnsPicture) iPicture->Dispose();
    iPicture = nullptr;
}

void NimbPictureView::SetPicture(NimbPixMap* picture) {
    // Setting the picture already shown must not dispose of it, since the pointer is kept on the
    // next line.
    if (picture != iPicture) DropPicture();
    iPicture = picture;
    Refresh();
}

void NimbPictureView::ShowShareOf(const NimbPixMap* picture) {
    // The clone is made before the old picture is dropped, because the argument may be the picture
    // shown now.
    NimbPtr<NimbPixMap> share = picture ? picture->Clone() : nullptr;
    DropPicture();
    iPicture = share.release();
    iOwnsPicture = true;
    Refresh();
}

bool NimbPictureView::ShowsShareOf(const NimbPixMap* picture) const {
    // With either one missing, the answer is true only when both are null.
    if (!picture || !iPicture) return picture == iPicture;
    // Shares of one image have one key; a changed or new image gets another.
    return picture->GetImage().cacheKey() == iPicture->GetImage().cacheKey();
}

NimbPixMap* NimbPictureView::TakePicture() {
    NimbPixMap* picture = iPicture;
    // The view forgets the picture without disposing of it, so a later DropPicture cannot reach
    // it.
    iPicture = nullptr;
    Refresh();
    return picture;
}

void NimbPictureView::Draw(QPainter& painter, const QRect& area) {
    NimbView::Draw(painter, area);
    if (!iPicture || iPicture->IsNull()) return;
    const QRect bounds = GetWidget()->rect();
    QSize size = iPicture->GetImage().size();
    // A 400 by 200 picture in a 100 by 100 view is drawn at 100 by 50; one of 50 by 50 keeps its
    // size.
    if (size.width() > bounds.width() || size.height() > bounds.height())
        size.scale(bounds.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(bounds.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, iPicture->GetImage());
}
