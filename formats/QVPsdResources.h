#pragma once
// The image resources of a Photoshop document (PSD or PSB): the file header,
// the colour mode data, then the resource section, which holds the same
// resources as the resource block of a JPEG or TIFF (the IPTC, the copyright
// flag 0x040A, the URL 0x040B ...). Read only, through an open descriptor.

#include <cstdint>

#include "formats/QVImageResourceBlock.h"
#include "nimb/NimbTypes.h"

class QVPsdResources {
public:
    // Colour mode data or a resource section larger than this is no
    // document's: the read refuses it.
    static constexpr uint32_t kMaxSectionBytes = 64u << 20;
    static constexpr uint16_t kCopyrightFlagId = 0x040A;

    // The resources of the document at the path; null when it cannot be
    // read or is no Photoshop document.
    static NimbPtr<QVImageResourceBlock> Read(const NimbWString& path);
};
