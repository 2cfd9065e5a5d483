/*
 * Computes the digest of an IIM record and reads, writes or removes the one kept in an XMP packet.
 * Of and In both give upper case, so their results can be compared directly.
 */
#include "assets/QVPairDigest.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <QCryptographicHash>

namespace {

// Where the digest of the picture's IIM lives in a packet.
constexpr char kPairDigestName[] = "LegacyIPTCDigest";

}  // namespace

// The bytes 1C 02 00 00 hash like 1C 02.
QByteArray QVPairDigest::Of(std::span<const uint8_t> iim) {
    while (!iim.empty() && iim.back() == 0) iim = iim.first(iim.size() - 1);
    return QCryptographicHash::hash(QByteArrayView(iim.data(), qsizetype(iim.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper();
}

QByteArray QVPairDigest::In(_Xmp* xmp) {
    if (!xmp) return {};
    XmpStringPtr value = xmp_string_new();
    const bool has = xmp_get_property(xmp, NS_PHOTOSHOP, kPairDigestName, value, nullptr);
    // The text is copied before the string that holds it is freed.
    QByteArray digest = has ? QByteArray(xmp_string_cstr(value)).toUpper() : QByteArray();
    xmp_string_free(value);
    return digest;
}

void QVPairDigest::Put(_Xmp* xmp, const QByteArray& digest) {
    if (!xmp) return;
    if (digest.isEmpty())
        (void)xmp_delete_property(xmp, NS_PHOTOSHOP, kPairDigestName);
    else
        (void)xmp_set_property(xmp, NS_PHOTOSHOP, kPairDigestName, digest.constData(), 0);
}
