// libFuzzer harness: saves a caption into arbitrary bytes as the TIFF save
// does, through the append writer over a file in a temporary folder (the
// route the writer chooses: append, copy, compaction or a whole rewrite),
// then reads the file back. A refused save must leave every byte as it was;
// a save that succeeds must read back with the new values and the same image
// data, and take a second save.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/QVTiffAppendWriter.h"
#include "formats/QVTiffHeader.h"
#include "formats/QVTiffLayout.h"
#include "formats/QVTiffMemoryStream.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Route = QVTiffAppendWriter::Route;

constexpr uint16_t kDateTimeOriginal = 36867;
std::string gPath;
// Why the last save failed, for the report of a finding.
NimbErr gLastErr = kNoErr;
const char* gLastProblem = "";
QVTiffLayout::Problem gLastProblemCode = QVTiffLayout::Problem::kNone;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "TiffSaveFuzz: %s (last save: error %d, %s)\n", what, int(gLastErr),
                 gLastProblem);
    std::abort();
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What one save writes: an IPTC caption, an XMP packet, a description and an
// Exif date.
struct Edit {
    Bytes iim;
    Bytes xmp;
    Bytes description;
    Bytes date;  // with its terminating zero
};

Edit MakeEdit(std::string_view caption) {
    Edit edit;
    edit.iim = {0x1C, 2, 120, 0, uint8_t(caption.size())};
    edit.iim.insert(edit.iim.end(), caption.begin(), caption.end());
    edit.xmp = Text(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
        "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/"
        "elements/1.1/\" dc:format=\"");
    edit.xmp.insert(edit.xmp.end(), caption.begin(), caption.end());
    const Bytes end = Text("\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
    edit.xmp.insert(edit.xmp.end(), end.begin(), end.end());
    edit.description = Text(caption);
    edit.date = Text("2024:05:17 14:30:00");
    edit.date.push_back(0);
    return edit;
}

NimbErr Apply(QVTiffHeader& header, const Edit& edit) {
    header.SetIptcStream(edit.iim);
    header.SetXmpStream(edit.xmp);
    header.SetImageDescriptionStream(edit.description);
    QVTiffDirectory* ifd0 = header.GetIfd0();
    NimbPtr<QVTiffDirectory> exif = header.GetOrCreateSubDirectory(*ifd0, QVTiffTag::kExifIfd);
    if (!exif) return kNoErr;
    QVTiffEntry* entry = exif->GetOrCreateEntry(kDateTimeOriginal);
    entry->SetTypedData(kTiffAscii, uint32_t(edit.date.size()), edit.date);
    entry->SetModified(true);
    exif->SetModified(true);
    if (NimbErr err = exif->Flush(); err != kNoErr) return err;
    ifd0->SetEntryNumber(QVTiffTag::kExifIfd, exif->GetPosition());
    return kNoErr;
}

Bytes ReadFile() {
    Bytes bytes;
    const int fd = QVFileLayer::Get().Open(gPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
    Check(fd >= 0, "the file cannot be opened again");
    const off_t length = QVFileLayer::Get().Seek(fd, 0, SEEK_END);
    Check(length >= 0, "the file has no length");
    bytes.resize(size_t(length));
    Check(ReadFullyAt(fd, bytes.data(), bytes.size(), 0) == kNoErr, "the file cannot be read");
    (void)QVFileLayer::Get().Close(fd);
    return bytes;
}

void WriteFile(const Bytes& bytes) {
    (void)QVFileLayer::Get().Unlink(gPath.c_str());
    const int fd =
        QVFileLayer::Get().Open(gPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    Check(fd >= 0, "the file cannot be made");
    Check(WriteFullyAt(fd, bytes.data(), bytes.size(), 0) == kNoErr, "the file cannot be written");
    (void)QVFileLayer::Get().Close(fd);
}

// The bytes of every strip and tile of the IFD0 chain, in the order named;
// false when the layout is refused (its caps keep this read small) or one
// lies outside the file.
bool ImageData(const Bytes& file, Bytes& out) {
    QVTiffMemoryStream stream(file);
    QVTiffLayout layout;
    if (layout.Scan(stream) != kNoErr) return false;
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    for (const QVTiffDirectory* dir = header->GetIfd0(); dir; dir = dir->GetNext()) {
        for (auto [offsetsTag, countsTag] : {std::pair<uint16_t, uint16_t>{273, 279}, {324, 325}}) {
            const QVTiffEntry* offsets = dir->FindEntry(offsetsTag);
            const QVTiffEntry* counts = dir->FindEntry(countsTag);
            if (!offsets || !counts) continue;
            const uint32_t n = std::min(offsets->GetCount(), counts->GetCount());
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t at = 0, size = 0;
                if (!offsets->GetUnsigned(i, dir->IsBigEndian(), at) ||
                    !counts->GetUnsigned(i, dir->IsBigEndian(), size))
                    continue;
                if (at > file.size() || size > file.size() - at) return false;
                out.insert(out.end(), file.begin() + at, file.begin() + at + size);
            }
        }
    }
    return true;
}

// Whether the file holds what the edit wrote, as a later load reads it.
bool Shows(const Bytes& file, const Edit& edit) {
    QVTiffMemoryStream stream(file);
    QVTiffLayout layout;
    if (layout.Scan(stream) != kNoErr) return false;
    NimbPtr<QVTiffHeader> header(new QVTiffHeader());
    header->InitWithMemoryStream(&stream, false);
    if (!header->GetIfd0()) return false;
    Bytes iim, xmp;
    // An IPTC value of LONGs ends in the zeros that fill its last one.
    if (!header->GetIptcStream(iim) || iim.size() < edit.iim.size() ||
        !std::equal(edit.iim.begin(), edit.iim.end(), iim.begin()))
        return false;
    if (!header->GetXmpStream(xmp) || xmp != edit.xmp) return false;
    const QVTiffEntry* description = header->FindIfd0Entry(QVTiffTag::kImageDescription);
    Bytes withZero = edit.description;
    withZero.push_back(0);
    if (!description || description->GetData() != withZero) return false;
    NimbPtr<QVTiffDirectory> exif = header->ReadSubDirectory(QVTiffDirectoryKind::kExif);
    const QVTiffEntry* date = exif ? exif->FindEntry(kDateTimeOriginal) : nullptr;
    return date && date->GetData() == edit.date;
}

// One save as the TIFF supplier runs it; the route the writer chooses.
NimbErr Save(const Edit& edit, bool raw, bool wholeRewrite) {
    const int fd = QVFileLayer::Get().Open(gPath.c_str(), O_RDWR | O_CLOEXEC, 0);
    Check(fd >= 0, "the file cannot be opened");
    NimbErr err = kNoErr;
    {
        QVTiffAppendWriter writer;
        err = writer.Begin(fd);
        if (err == kNoErr) {
            writer.SetPath(QString::fromStdString(gPath));
            writer.SetRawFile(raw);
            err = Apply(writer.GetHeader(), edit);
        }
        if (err == kNoErr) {
            const Route route = writer.ChooseRoute(wholeRewrite);
            err = route == Route::kAppend
                      ? writer.CommitAppend()
                      : writer.CommitThroughCopy(QString::fromStdString(gPath), route);
            Check(err != kNoErr || writer.GetCleanupError() == kNoErr, "a clean-up failed");
        }
        gLastErr = err;
        gLastProblem = writer.GetProblemText();
        gLastProblemCode = writer.GetProblem();
    }
    (void)QVFileLayer::Get().Close(fd);
    return err;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory where the system has it, so the file costs no disk.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder += "/TiffSaveFuzz.XXXXXX";
    static std::string made = folder;
    if (!mkdtemp(made.data())) return 1;
    gPath = made + "/picture.tif";
    std::atexit([] {
        (void)::unlink(gPath.c_str());
        (void)::rmdir(made.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    // The length steers what the file is taken for; the bytes stay the file's.
    const bool raw = size % 2 == 1;
    const bool wholeRewrite = size % 4 >= 2;
    WriteFile(input);
    Bytes imageBefore;
    const bool dataInside = ImageData(input, imageBefore);
    const Edit first = MakeEdit("first caption");
    if (Save(first, raw, wholeRewrite) != kNoErr) {
        Check(ReadFile() == input, "a refused save changed the file");
        return 0;
    }
    const Bytes saved = ReadFile();
    Check(Shows(saved, first), "a saved file does not read back what was saved");
    Bytes imageAfter;
    Check(ImageData(saved, imageAfter), "a saved file names image data outside it");
    Check(!dataInside || imageAfter == imageBefore, "a save changed the image data");
    // What we write must take the next save, unless the bytes it adds would
    // reach a directory a pointer of the file names past its end.
    const Edit second = MakeEdit("second, longer caption than the first one");
    if (Save(second, raw, wholeRewrite) != kNoErr) {
        Check(gLastProblemCode == QVTiffLayout::Problem::kPointerPastEnd,
              "a saved file refuses the next save");
        Check(ReadFile() == saved, "a refused second save changed the file");
        return 0;
    }
    const Bytes again = ReadFile();
    Check(Shows(again, second), "a second save does not read back");
    Bytes imageAgain;
    Check(ImageData(again, imageAgain) && imageAgain == imageAfter,
          "a second save changed the image data");
    return 0;
}
