#include "assets/QVTiffCaptionTags.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <array>

#include "assets/QVExifCaption.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVExifInfo.h"
#include "formats/QVTiffHeader.h"

void QVTiffCaptionTags::FoldInto(_Xmp* xmp, const NimbWString& path) {
    if (!xmp || path.isEmpty()) return;
    NimbPtr<QVTiffHeader> header = QVTiffHeader::Open(path, false);
    if (!header || !header->IsTiff()) return;
    // The tags as the Exif record reads them, and the fields as a caption
    // read fills them from it: one set of rules for both roads.
    auto exif = MakeNimb<QVExifInfo>();
    auto fields = MakeNimb<QVAnpaInfo>();
    if (exif->Init() != kNoErr || fields->Init() != kNoErr) return;
    exif->ReadFromTiffFile(*header);
    QVExifCaption::FillMissing(*fields, *exif);
    const QVExifCaption::Fields found = QVExifCaption::FieldsOf(*fields);
    // Each field's Dublin Core property in the fields' order; the by-lines
    // are an ordered array, the others a language alternative.
    struct Property {
        const char* name;
        bool ordered;
    };
    static constexpr std::array<Property, QVExifCaption::kFieldCount> kProperties = {
        {{"description", false}, {"creator", true}, {"rights", false}}};
    for (size_t i = 0; i < QVExifCaption::kFieldCount; ++i) {
        const Property& property = kProperties[i];
        if (found[i].isEmpty() || xmp_has_property(xmp, NS_DC, property.name)) continue;
        if (property.ordered) {
            for (const QString& creator : found[i])
                (void)xmp_append_array_item(xmp, NS_DC, property.name, XMP_PROP_ARRAY_IS_ORDERED,
                                            creator.toUtf8().constData(), 0);
        } else {
            (void)xmp_set_localized_text(xmp, NS_DC, property.name, "", "x-default",
                                         found[i].front().toUtf8().constData(), 0);
        }
    }
}
