#pragma once
// The dc:description of an XMP object, as the tests' XMP modules map the caption.

#include <QByteArray>
#include <string>

#include "assets/QVxmpWrapper.h"

struct _Xmp;

// An XMP module that maps the caption alone, to dc:description, as the real
// module does: enough for tests of the roads XMP takes through a save.
class QVCaptionXmpModule : public QVxmpWrapper {
public:
    bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) override;
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) override;
    std::unique_ptr<std::vector<uint8_t>> XmpToStream(_Xmp* xmp) override;
};

// Empty for a null object or a missing property.
std::string XmpDescription(_Xmp* xmp);

// A packet as another program leaves it in a sidecar, without the xpacket
// wrapper: `caption` in dc:description.
QByteArray XmpPacketWithDescription(const char* caption);
