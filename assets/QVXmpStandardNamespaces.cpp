#include "assets/QVXmpStandardNamespaces.h"

#include <exempi/xmp.h>

#include <string>

#include "formats/QVXmpNamespaceBound.h"

namespace {

// As the toolkit registers them, its own prefix beside each.
constexpr std::string_view kListed[] = {
    "http://ns.adobe.com/aes/cart/",                     // AEScart
    "http://ns.adobe.com/DICOM/",                        // DICOM
    "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/",       // Iptc4xmpCore
    "http://iptc.org/std/Iptc4xmpExt/2008-02-29/",       // Iptc4xmpExt
    "http://ns.adobe.com/album/1.0/",                    // album
    "http://ns.adobe.com/asf/1.0/",                      // asf
    "http://ns.adobe.com/exif/1.0/aux/",                 // aux
    "http://ns.adobe.com/bwf/bext/1.0/",                 // bext
    "http://ns.adobe.com/StockPhoto/1.0/",               // bmsp
    "http://ns.adobe.com/creatorAtom/1.0/",              // creatorAtom
    "http://ns.adobe.com/camera-raw-settings/1.0/",      // crs
    "http://purl.org/dc/elements/1.1/",                  // dc
    "http://ns.adobe.com/exif/1.0/",                     // exif
    "http://cipa.jp/exif/1.0/",                          // exifEX
    "http://ns.adobe.com/iX/1.0/",                       // iX
    "http://ns.adobe.com/ixml/1.0/",                     // iXML
    "http://ns.adobe.com/jp2k/1.0/",                     // jp2k
    "http://ns.adobe.com/jpeg/1.0/",                     // jpeg
    "http://ns.adobe.com/pdf/1.3/",                      // pdf
    "http://www.aiim.org/pdfa/ns/extension/",            // pdfaExtension
    "http://www.aiim.org/pdfa/ns/field#",                // pdfaField
    "http://www.aiim.org/pdfa/ns/property#",             // pdfaProperty
    "http://www.aiim.org/pdfa/ns/schema#",               // pdfaSchema
    "http://www.aiim.org/pdfa/ns/type#",                 // pdfaType
    "http://www.aiim.org/pdfa/ns/id/",                   // pdfaid
    "http://ns.adobe.com/pdfx/1.3/",                     // pdfx
    "http://www.npes.org/pdfx/ns/id/",                   // pdfxid
    "http://ns.adobe.com/photoshop/1.0/",                // photoshop
    "http://ns.useplus.org/ldf/xmp/1.0/",                // plus
    "http://ns.adobe.com/png/1.0/",                      // png
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#",       // rdf
    "http://ns.adobe.com/riff/info/",                    // riffinfo
    "http://ns.adobe.com/xap/1.0/sType/Dimensions#",     // stDim
    "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#",  // stEvt
    "http://ns.adobe.com/xap/1.0/sType/Font#",           // stFnt
    "http://ns.adobe.com/xap/1.0/sType/Job#",            // stJob
    "http://ns.adobe.com/xap/1.0/sType/ManifestItem#",   // stMfs
    "http://ns.adobe.com/xap/1.0/sType/ResourceRef#",    // stRef
    "http://ns.adobe.com/xap/1.0/sType/Version#",        // stVer
    "http://ns.adobe.com/tiff/1.0/",                     // tiff
    "http://ns.adobe.com/xmp/wav/1.0/",                  // wav
    "adobe:ns:meta/",                                    // x
    "http://www.w3.org/XML/1998/namespace",              // xml
    "http://ns.adobe.com/xap/1.0/",                      // xmp
    "http://ns.adobe.com/xap/1.0/bj/",                   // xmpBJ
    "http://ns.adobe.com/xmp/1.0/DynamicMedia/",         // xmpDM
    "http://ns.adobe.com/xap/1.0/g/",                    // xmpG
    "http://ns.adobe.com/xap/1.0/g/img/",                // xmpGImg
    "http://ns.adobe.com/xap/1.0/mm/",                   // xmpMM
    "http://ns.adobe.com/xmp/note/",                     // xmpNote
    "http://ns.adobe.com/xap/1.0/rights/",               // xmpRights
    "http://ns.adobe.com/xmp/1.0/Script/",               // xmpScript
    "http://ns.adobe.com/xap/1.0/t/",                    // xmpT
    "http://ns.adobe.com/xap/1.0/t/pg/",                 // xmpTPg
    "http://ns.adobe.com/xmp/Identifier/qual/1.0/",      // xmpidq
};

}  // namespace

std::span<const std::string_view> QVXmpStandardNamespaces::Listed() { return kListed; }

size_t QVXmpStandardNamespaces::TellBound() {
    size_t held = 0;
    // Known whether or not the plug-in has registered it yet: a file that
    // crowds its prefix must not take the captions the program wrote. At
    // worst it costs the toolkit one registration the bound did not count.
    QVXmpNamespaceBound::AdmitKnown(kProgramNamespace);
    XmpStringPtr prefix = xmp_string_new();
    for (const std::string_view uri : kListed) {
        // Looked up, never assumed: a URI the toolkit does not hold would
        // cost it a registration like any fresh one.
        if (!xmp_namespace_prefix(std::string(uri).c_str(), prefix)) continue;
        QVXmpNamespaceBound::AdmitKnown(uri);
        ++held;
    }
    xmp_string_free(prefix);
    return held;
}
