/*
 * Gives the tests a caption stored as dc:description, both inside a live XMP object and as
 * finished packet text. The module's read and write methods use the same property and language
 * that XmpDescription looks up.
 */
#include "tests/support/QVXmpTestTools.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"

std::string XmpDescription(_Xmp* xmp) {
    if (!xmp) return {};
    // Exempi fills strings that the caller allocates, so both are freed below whether or not the
    // lookup succeeds.
    XmpStringPtr value = xmp_string_new();
    XmpStringPtr lang = xmp_string_new();
    std::string out;
    if (xmp_get_localized_text(xmp, NS_DC, "description", "", "x-default", lang, value, nullptr))
        out = xmp_string_cstr(value);
    xmp_string_free(value);
    xmp_string_free(lang);
    return out;
}

bool QVCaptionXmpModule::ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) {
    // A missing description sets an empty caption; an earlier one is not kept.
    record.SetCaption(QString::fromStdString(XmpDescription(xmp)));
    return true;
}

void QVCaptionXmpModule::WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) {
    xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default",
                           record.GetCaption().toUtf8().constData(), 0);
}

std::unique_ptr<std::vector<uint8_t>> QVCaptionXmpModule::XmpToStream(_Xmp* xmp) {
    const QByteArray text = SerializeXmp(xmp);
    return std::make_unique<std::vector<uint8_t>>(text.begin(), text.end());
}

// The caption goes in as it is, so it must already be escaped XML text.
QByteArray XmpPacketWithDescription(const char* caption) {
    return QByteArray(
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
               "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
               "<rdf:li xml:lang='x-default'>") +
           caption + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
}
