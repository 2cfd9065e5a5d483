/*
 * Keeps a segment's bytes in one of two states, told apart solely by whether iHead is set: a view
 * into a shared head, or an owned vector. The Init methods choose the state, and GetData and
 * SetData turn a view into owned bytes for good. The kind is worked out on first request from the
 * marker and leading bytes, then remembered.
 */
#include "formats/JFIFItem.h"

#include <cstring>
#include <string_view>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(JFIFItem, NimbObject)

namespace {
// The explicit length keeps the closing zero byte in the signature; built from the literal alone,
// the view would stop before it.
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};

bool StartsWith(std::span<const uint8_t> data, std::string_view signature) {
    return data.size() >= signature.size() &&
           std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}
}  // namespace

JFIFItem::JFIFItem() = default;
JFIFItem::~JFIFItem() = default;

void JFIFItem::FreeMembers() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(iData);
    iHead.reset();
    iView = {};
    NimbObject::FreeMembers();
}

NimbErr JFIFItem::InitWithMarker(uint16_t marker) {
    if (NimbErr err = NimbObject::Init(); err != kNoErr) return err;
    iMarker = marker;
    iRecordedLength = 0;
    iData.clear();
    iHead.reset();
    iView = {};
    iKind = kJpegSegmentUndetermined;
    return kNoErr;
}

NimbErr JFIFItem::InitWithData(uint16_t marker, std::span<const uint8_t> data) {
    if (NimbErr err = InitWithMarker(marker); err != kNoErr) return err;
    iData.assign(data.begin(), data.end());
    iRecordedLength = uint32_t(data.size());
    return kNoErr;
}

NimbErr JFIFItem::InitWithView(uint16_t marker, std::shared_ptr<const std::vector<uint8_t>> head,
                               std::span<const uint8_t> data) {
    if (NimbErr err = InitWithMarker(marker); err != kNoErr) return err;
    iHead = std::move(head);
    iView = data;
    iRecordedLength = uint32_t(data.size());
    return kNoErr;
}

// Changes the mutable members although const, so concurrent calls need outside locking. The copy
// comes before the reset because iHead may be the last owner of the bytes iView points into; spans
// from an earlier GetBytes may dangle afterwards.
const std::vector<uint8_t>& JFIFItem::GetData() const {
    if (iHead) {
        iData.assign(iView.begin(), iView.end());
        iHead.reset();
    }
    return iData;
}

std::span<const uint8_t> JFIFItem::GetBytes() const {
    if (iHead) return iView;
    return iData;
}

// GetLength still answers the recorded length afterwards.
void JFIFItem::SetData(std::vector<uint8_t> data) {
    iData = std::move(data);
    iHead.reset();
    iView = {};
}

uint16_t JFIFItem::GetMarker() const { return iMarker; }

bool JFIFItem::IsXMP() { return GetKind() == kJpegSegmentXmp; }

bool JFIFItem::IsExif() { return GetKind() == kJpegSegmentExif; }

QVJpegSegmentKind JFIFItem::GetKind() {
    if (iKind != kJpegSegmentUndetermined) return iKind;
    // Stored first, so that a segment matching no signature is not examined again.
    iKind = kJpegSegmentOther;
    if (iMarker == kAPP1 && StartsWith(GetBytes(), kXmpSignature)) {
        iKind = kJpegSegmentXmp;
    } else if (iMarker == kAPP1 && StartsWith(GetBytes(), kExifSignature)) {
        iKind = kJpegSegmentExif;
    } else if (iMarker == kAPP13 && StartsWith(GetBytes(), kPhotoshopSignature)) {
        iKind = kJpegSegmentPhotoshop;
    }
    return iKind;
}

void JFIFItem::SetKind(QVJpegSegmentKind kind) { iKind = kind; }

uint32_t JFIFItem::GetLength() const { return iRecordedLength; }

bool JFIFItem::IsPhotoshop() {
    const QVJpegSegmentKind kind = GetKind();
    return kind == kJpegSegmentPhotoshop || kind == kJpegSegmentIrbWithIptc;
}

bool JFIFItem::IsStandaloneMarker(uint16_t marker) {
    // 0xFFD0 to 0xFFD7 pass, while 0xFFD8 gives false.
    return marker == 0xFF01 || (marker >= 0xFFD0 && marker <= 0xFFD7);
}
