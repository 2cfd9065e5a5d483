#include "assets/QVContainerExifCaption.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/QVContainerExif.h"
#include "formats/QVExifInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVPngRawProfile.h"
#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t kIimTag = 0x1C;

struct Edit {
    uint64_t start = 0;
    uint64_t end = 0;
    Bytes bytes;
    // The Exif record found by QVContainerExif, whose own update frames it.
    bool record = false;
};

struct Caption {
    const QVAnpaInfo& record;
    const QVExifCaption::Fields& shown;
    QVSavePlan::ExifCaption rule;
    bool exifChanges;
};

// The TIFF-structured record with the changed fields put in; false when
// nothing of it changes (a record that reads as no TIFF structure has no
// IFD0: nothing goes in).
bool UpdatedTiff(const Caption& caption, std::span<const uint8_t> tiff, Bytes& out, NimbErr& err) {
    err = kNoErr;
    auto exif = MakeNimb<QVExifInfo>();
    (void)exif->Init();
    exif->ReadFromExifBlock(tiff);
    if (!QVExifCaption::PutChanged(caption.record, caption.shown, caption.rule, *exif))
        return false;
    out.assign(tiff.begin(), tiff.end());
    err = QVExifInfo::ApplyExifModelToBlock(out, *exif);
    return err == kNoErr && !std::ranges::equal(out, tiff);
}

// A raw Exif profile: "Exif\0\0" and the TIFF data, or the TIFF data alone;
// anything else (an APP1 profile may hold XMP) stays as it is.
bool UpdatedExifProfile(const Caption& caption, const Bytes& profile, Bytes& out, NimbErr& err) {
    err = kNoErr;
    const bool headed = profile.size() >= sizeof kExifHeader &&
                        std::equal(std::begin(kExifHeader), std::end(kExifHeader), profile.begin());
    const size_t skip = headed ? sizeof kExifHeader : 0;
    if (profile.size() - skip < 4) return false;
    const uint8_t* tiff = profile.data() + skip;
    const bool isTiff = (std::memcmp(tiff, "II*\0", 4) == 0 || std::memcmp(tiff, "MM\0*", 4) == 0);
    if (!isTiff) return false;
    Bytes updated;
    if (!UpdatedTiff(caption, std::span(profile).subspan(skip), updated, err)) return false;
    out.assign(profile.begin(), profile.begin() + std::ptrdiff_t(skip));
    out.insert(out.end(), updated.begin(), updated.end());
    return true;
}

void Put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Photoshop's resources with the IPTC resource's data replaced and a digest
// of it, where there is one, made anew; every other byte as it was. False
// when the resources hold no IPTC or the IIM does not change; kErrCorrupt
// in `err` when they do not lead to their end, kErrTooComplex when there
// are more than the XMP check walks in a file.
bool UpdatedResources(const Bytes& block, const QVContainerExifCaption::IimForSave& iim, Bytes& out,
                      NimbErr& err) {
    err = kNoErr;
    struct Resource {
        uint16_t id;
        size_t headerStart;  // the signature
        size_t dataStart;
        size_t dataEnd;
        size_t end;  // after the padding
    };
    std::vector<Resource> resources;
    QVByteReader reader(block);
    const uint32_t maxResources = QVXmpPacketCheck::GetWalkCaps().psdResources;
    for (uint32_t i = 0; !reader.AtEnd(); ++i) {
        // An IPTC resource behind more than the check walks is not taken for missing.
        if (i == maxResources) {
            err = kErrTooComplex;
            return false;
        }
        Resource r{};
        r.headerStart = reader.GetOffset();
        uint8_t signature[4];
        uint8_t nameLength = 0;
        uint32_t length = 0;
        if (!reader.ReadBytes(signature, 4) || !reader.ReadU16(r.id, true) ||
            !reader.ReadU8(nameLength)) {
            err = kErrCorrupt;
            return false;
        }
        // the name's length byte and its text together take an even count
        if (!reader.Skip(size_t(nameLength) + ((nameLength + 1) % 2)) ||
            !reader.ReadU32(length, true) || !reader.Need(length)) {
            err = kErrCorrupt;
            return false;
        }
        r.dataStart = reader.GetOffset();
        r.dataEnd = r.dataStart + length;
        // a last resource may lack its padding byte
        (void)reader.Skip(std::min<size_t>(length + (length % 2), reader.Remaining()));
        r.end = reader.GetOffset();
        // only Photoshop's own resources hold the IPTC; others are kept as they are
        if (std::memcmp(signature, "8BIM", 4) != 0) r.id = 0;
        resources.push_back(r);
    }
    const auto iptc = std::ranges::find(resources, QVImageResourceBlock::kIptcId, &Resource::id);
    if (iptc == resources.end()) return false;
    const std::span<const uint8_t> current =
        std::span(block).subspan(iptc->dataStart, iptc->dataEnd - iptc->dataStart);
    const Bytes fresh = iim(current);
    if (std::ranges::equal(fresh, current)) return false;
    const Bytes digest = QVImageResourceBlock::IptcDigest(fresh);
    out.clear();
    for (const Resource& r : resources) {
        const bool isIptc = r.id == QVImageResourceBlock::kIptcId && r.dataStart == iptc->dataStart;
        const bool isDigest =
            r.id == QVImageResourceBlock::kIptcDigestId && r.dataEnd - r.dataStart == digest.size();
        if (!isIptc && !isDigest) {
            out.insert(out.end(), block.begin() + std::ptrdiff_t(r.headerStart),
                       block.begin() + std::ptrdiff_t(r.end));
            continue;
        }
        const Bytes& data = isIptc ? fresh : digest;
        out.insert(out.end(), block.begin() + std::ptrdiff_t(r.headerStart),
                   block.begin() + std::ptrdiff_t(r.dataStart - 4));
        Put32(out, uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2) out.push_back(0);
    }
    return true;
}

// A raw IPTC profile: the IIM itself, or Photoshop's resources holding it.
bool UpdatedIptcProfile(const Bytes& profile, const QVContainerExifCaption::IimForSave& iim,
                        Bytes& out, NimbErr& err) {
    err = kNoErr;
    if (profile.size() >= 4 && std::memcmp(profile.data(), "8BIM", 4) == 0)
        return UpdatedResources(profile, iim, out, err);
    if (profile.empty() || profile.front() != kIimTag) return false;
    out = iim(profile);
    return !out.empty() && out != profile;
}

// The edits of the PNG's legacy profile chunks. kErrCorrupt with the
// keyword in `outDamaged` for a damaged one.
NimbErr RawProfileEdits(int fd, uint64_t size, const Caption& caption,
                        const QVContainerExifCaption::IimForSave& iim, std::vector<Edit>& edits,
                        std::string* outDamaged) {
    std::vector<QVPngRawProfile::Chunk> chunks;
    std::string damaged;
    if (const NimbErr err = QVPngRawProfile::FindAll(fd, size, chunks, &damaged); err != kNoErr) {
        if (outDamaged) *outDamaged = damaged;
        return err;
    }
    for (const QVPngRawProfile::Chunk& chunk : chunks) {
        Bytes profile;
        NimbErr err = kNoErr;
        const bool changed =
            chunk.kind == QVPngRawProfile::Kind::kExif
                ? caption.exifChanges && UpdatedExifProfile(caption, chunk.profile, profile, err)
                : iim && UpdatedIptcProfile(chunk.profile, iim, profile, err);
        if (err != kNoErr) {
            if (outDamaged && err == kErrCorrupt) *outDamaged = chunk.keyword;
            return err;
        }
        if (!changed) continue;
        Edit edit{chunk.start, chunk.end, {}, false};
        if (const NimbErr encoded = QVPngRawProfile::Encode(chunk, profile, edit.bytes);
            encoded != kNoErr)
            return encoded;
        edits.push_back(std::move(edit));
    }
    return kNoErr;
}

NimbErr PutIntoOpenCopy(int fd, const Caption& caption,
                        const QVContainerExifCaption::IimForSave& iim, std::string* outDamaged) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QVErrFromErrno(errno);
    uint64_t size = uint64_t(st.st_size);
    QVContainerExif::Place place;
    std::vector<Edit> edits;
    if (caption.exifChanges) {
        if (const NimbErr err = QVContainerExif::Find(fd, size, place); err != kNoErr) return err;
        Bytes tiff;
        NimbErr err = kNoErr;
        if (place.Found() && UpdatedTiff(caption, place.tiff, tiff, err)) {
            place.tiff = std::move(tiff);
            edits.push_back(Edit{place.start, place.end, {}, true});
        }
        if (err != kNoErr) return err;
    }
    if (const NimbErr err = RawProfileEdits(fd, size, caption, iim, edits, outDamaged);
        err != kNoErr)
        return err;
    // From the end of the file backwards: an edit moves only what follows it.
    std::ranges::sort(edits, [](const Edit& a, const Edit& b) { return a.start > b.start; });
    for (const Edit& edit : edits) {
        NimbErr err = kNoErr;
        if (edit.record) {
            err = QVContainerExif::Replace(fd, size, place, place.tiff);
            if (err == kNoErr && ::fstat(fd, &st) != 0) err = QVErrFromErrno(errno);
            size = uint64_t(st.st_size);
        } else {
            err = QVContainerExif::ReplaceRange(fd, size, edit.start, edit.end, edit.bytes, size);
        }
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

}  // namespace

NimbErr QVContainerExifCaption::PutChangedIntoCopy(const QByteArray& nativePath,
                                                   const QVAnpaInfo& record,
                                                   const QVExifCaption::Fields& shown,
                                                   QVSavePlan::ExifCaption rule,
                                                   const IimForSave& iim, std::string* outDamaged) {
    const bool exifChanges =
        rule != QVSavePlan::ExifCaption::kNone && QVExifCaption::FieldsOf(record) != shown;
    if (!exifChanges && !iim) return kNoErr;
    int fd = -1;
    if (const NimbErr err = QVSafeOpen::ForUpdate(nativePath, fd); err != kNoErr) return err;
    const NimbErr err =
        PutIntoOpenCopy(fd, Caption{record, shown, rule, exifChanges}, iim, outDamaged);
    (void)QVFileLayer::Get().Close(fd);
    return err;
}
