#include "assets/QVXmpBridge.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <exempi/xmperrors.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include "assets/QVSidecarListing.h"
#include "assets/QVSidecarMemo.h"
#include "assets/QVTiffCaptionTags.h"
#include "assets/QVXmpBridgeAltText.h"
#include "assets/QVXmpBridgeCheck.h"
#include "assets/QVXmpBridgePng.h"
#include "assets/QVXmpBridgeScan.h"
#include "assets/QVXmpPacketProperties.h"
#include "assets/QVXmpStandardNamespaces.h"
#include "assets/QVXmpToolkitThread.h"
#include "formats/QVFormatSniff.h"
#include "formats/QVXmpPacketCheck.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "shell/QVSaveOptionsPrefs2.h"

namespace {

// exempi reports errors through a thread-local code rather than exceptions.
int32_t gLastError = 0;

enum class ToolkitState { kUntried, kReady, kFailed };

ToolkitState& Toolkit() {
    static ToolkitState state = ToolkitState::kUntried;
    return state;
}

// Whether calls may go into the toolkit; a failed start is remembered, and
// nothing is then asked of an uninitialised toolkit.
bool ToolkitUsable() { return InitXmpToolkit(); }

void NoteError() { gLastError = xmp_get_error(); }

// The last parse refusal (see LastXmpParseRefusal). Per thread, as the
// toolkit's own error number is, so that saves on other threads do not mix.
thread_local int32_t tParseRefusal = 0;

// The toolkit's errors that say the text of a packet could not be parsed.
constexpr int32_t kParseErrors[] = {XMPErr_BadXML, XMPErr_BadRDF, XMPErr_BadXMP, XMPErr_BadUnicode};

// The code as the toolkit's constant when it is one of them, else 0.
int32_t AsParseError(int32_t code) {
    // The sign of the numbers differs between toolkit versions.
    const int32_t negative = code > 0 ? -code : code;
    return std::find(std::begin(kParseErrors), std::end(kParseErrors), negative) !=
                   std::end(kParseErrors)
               ? negative
               : 0;
}

// Called right after the toolkit failed to parse a packet's text. The
// toolkit's file handlers are not asked: they read leniently (a property given
// twice ends their read there, without an error) and some fail on packets
// the parse reads.
void NoteParseRefusal() {
    NoteError();
    if (const int32_t code = AsParseError(gLastError); code != 0) tParseRefusal = code;
}

QVXmpWriteTestHook gWriteTestHook = nullptr;
std::atomic<QVXmpToolkitReadHook> gReadTestHook{nullptr};

void NoteToolkitRead(XmpToolkitRead what, const QByteArray& path,
                     std::span<const uint8_t> packet = {}) {
    if (const QVXmpToolkitReadHook hook = gReadTestHook.load()) hook(what, path, packet);
}

// The program's own refusal number for a packet that holds properties where
// the toolkit's parse finds none (its descriptions outside any rdf:RDF): it
// reads as empty, and a packet written in its place would lose them. No
// toolkit error has this number.
constexpr int32_t kXmpRefusedUnreadProperties = -9001;

using Finding = QVXmpBridgeCheck::Finding;

// The toolkit's errors that say a file's format was not what a handler
// expected; the rest (I/O, memory, internal failures) say the write failed.
constexpr int32_t kFormatErrors[] = {
    XMPErr_BadParse,
    XMPErr_BadFileFormat,
    XMPErr_NoFileHandler,
    XMPErr_TooLargeForJPEG,
    -116 /* bad block format */,
    XMPErr_BadXML,
    XMPErr_BadRDF,
    XMPErr_BadXMP,
    XMPErr_BadUnicode,
    XMPErr_BadTIFF,
    XMPErr_BadJPEG,
    XMPErr_BadPSD,
    XMPErr_BadPSIR,
    XMPErr_BadIPTC,
    XMPErr_BadMPEG,
};

bool IsFormatErrorNumber(int32_t code) {
    // The sign of the numbers differs between toolkit versions.
    const int32_t negative = code > 0 ? -code : code;
    return std::find(std::begin(kFormatErrors), std::end(kFormatErrors), negative) !=
           std::end(kFormatErrors);
}

bool IsLargerThanScanWindows(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 &&
           uint64_t(info.st_size) > 2 * QVXmpBridgeScan::kWindowBytes;
}

const char* RefusalWords(QVXmpPacketCheck::Result result) {
    switch (result) {
        case QVXmpPacketCheck::Result::kTooDeep:
            return "its elements nest deeper than the program reads";
        case QVXmpPacketCheck::Result::kUnclosed:
            return "an element or tag in it is not closed";
        case QVXmpPacketCheck::Result::kDeclaration:
            return "it holds a document type declaration";
        case QVXmpPacketCheck::Result::kTooLargeToCheck:
            return "the file is too large to check it";
        case QVXmpPacketCheck::Result::kTooManyProperties:
            return "it gives more properties or elements than the program reads";
        case QVXmpPacketCheck::Result::kTooLarge:
            return "its packet is longer than the program reads";
        case QVXmpPacketCheck::Result::kClaimsMoreThanFile:
            return "its Extended XMP claims more bytes than the file holds";
        case QVXmpPacketCheck::Result::kCompressedXmp:
            return "its compressed XMP chunk does not inflate or stands beside another";
        case QVXmpPacketCheck::Result::kTagDataExceedsFile:
            return "the data of its TIFF tags adds up to more than the file holds";
        case QVXmpPacketCheck::Result::kCrowdedNamespaces:
            return "it brings more namespaces under one prefix than the program takes in";
        case QVXmpPacketCheck::Result::kTooManyStructures:
            return "the file holds more segments, chunks, blocks, resources or fill bytes than the "
                   "program walks to find it";
        default:
            return "it cannot be read";
    }
}

// Tells once per file and run that its XMP was left out, so that a gallery
// painting the picture again and again does not fill the log.
void NoteRefusedXmp(const QByteArray& path, const QString& words) {
    static std::mutex mutex;
    static std::set<QByteArray> noted;
    {
        const std::scoped_lock lock(mutex);
        if (!noted.insert(path).second) return;
    }
    qWarning().noquote() << "XMP left out of" << QString::fromUtf8(path) << "-" << words;
}

void NoteRefusedXmp(const QByteArray& path, QVXmpPacketCheck::Result result) {
    NoteRefusedXmp(path, QString::fromLatin1(RefusalWords(result)));
}

const char* ParseRefusalWhy(int32_t refusal);

// A packet that passed the check and that the toolkit's parse then refused
// (or read without the properties it holds) is left out of the read too.
void NoteParseRefusalOf(const QByteArray& path, int32_t refusal) {
    if (refusal != 0) NoteRefusedXmp(path, NimbLocalizer::Localize(ParseRefusalWhy(refusal)));
}

// The files whose tree the toolkit built deeper than any packet may nest,
// after the check had let them through: they read without their XMP, and
// no save writes over it.
class RefusedTrees {
public:
    void Add(const QByteArray& path) {
        const std::scoped_lock lock(iMutex);
        iPaths.insert(path);
    }
    bool Holds(const QByteArray& path) {
        const std::scoped_lock lock(iMutex);
        return iPaths.contains(path);
    }

private:
    std::mutex iMutex;
    std::set<QByteArray> iPaths;
};

RefusedTrees& TreesRefused() {
    static RefusedTrees trees;
    return trees;
}

// Runs toolkit work on the toolkit's own thread (QVXmpToolkitThread); a
// parse refusal noted there is noted on the caller's thread as well. False
// when no thread could be started.
bool OnToolkitThread(const std::function<void()>& work) {
    int32_t refusal = 0;
    // The write check's finding is per thread too: it goes over with the work and comes back, so
    // that the caller can give the reason of a refused write.
    Finding finding = QVXmpBridgeCheck::LastFinding();
    const bool ran = QVXmpToolkitThread::Run([&] {
        // The toolkit thread is kept between calls: an earlier call's refusal is not this one's.
        tParseRefusal = 0;
        QVXmpBridgeCheck::NoteFinding(finding);
        work();
        refusal = tParseRefusal;
        finding = QVXmpBridgeCheck::LastFinding();
    });
    if (refusal != 0) tParseRefusal = refusal;
    QVXmpBridgeCheck::NoteFinding(finding);
    return ran;
}

// The check of every packet the toolkit would parse in the file at `path`
// (QVXmpPacketCheck). kReadFailed when the name holds no regular file or it
// cannot be read: the toolkit is then not given the file either. `outWalked`
// (optional) as QVXmpPacketCheck::CheckFile gives it. A file searched whole
// leaves the packets it met to the program's own scan of it.
QVXmpPacketCheck::Result CheckFileAt(const QByteArray& path, bool searchWhole,
                                     uint32_t* outWalked = nullptr) {
    if (outWalked) *outWalked = 0;
    int fd = -1;
    struct stat st {};
    if (path.isEmpty() || QVSafeOpen::ForReading(path, fd, st) != kNoErr)
        return QVXmpPacketCheck::Result::kReadFailed;
    QVXmpPacketCheck::ScannedPackets scanned;
    const QVXmpPacketCheck::Result result =
        QVXmpPacketCheck::CheckFile(fd, uint64_t(st.st_size), searchWhole, outWalked, &scanned);
    (void)QVFileLayer::Get().Close(fd);
    QVXmpBridgeScan::KeepScannedPackets(st, scanned);
    return result;
}

// The check of the sidecar at `path` as ReadSidecarXmp reads it; kReadFailed
// when there is none or it is not read.
QVXmpPacketCheck::Result CheckSidecarAt(const QString& path) {
    int fd = -1;
    struct stat st {};
    if (path.isEmpty() || QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st) != kNoErr)
        return QVXmpPacketCheck::Result::kReadFailed;
    QVXmpPacketCheck::Result result = QVXmpPacketCheck::Result::kReadFailed;
    if (st.st_size <= kMaxSidecarBytes) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        if (ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0) == kNoErr)
            result = QVXmpPacketCheck::CheckPacket(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    }
    (void)QVFileLayer::Get().Close(fd);
    return result;
}

// An open XMPFiles object, closed (without flags) and freed on every path.
// The toolkit is given a file only after every packet it would parse in it
// passed the nesting check; a refused file is not opened (Refusal tells why).
// A smart handler opens only a file the check walked as that handler reads
// it: one whose first bytes are of a walked format (QVFormatSniff) and for
// which the toolkit's own choice of handler, by name and contents, is that
// format's. Every other file is opened by packet scanning alone.
class XmpFileGuard {
public:
    XmpFileGuard() : iFile(xmp_files_new()) {}
    ~XmpFileGuard() {
        if (!iFile) return;
        if (iOpen) xmp_files_close(iFile, XMP_CLOSE_NOOPTION);
        xmp_files_free(iFile);
    }
    XmpFileGuard(const XmpFileGuard&) = delete;
    XmpFileGuard& operator=(const XmpFileGuard&) = delete;

    // Tries each flag set in turn; answers whether one opened the file.
    bool Open(const QByteArray& path, const std::vector<uint32_t>& flagSets) {
        if (!iFile || path.isEmpty()) return false;
        iPath = path;
        // The toolkit opens by name and would wait forever on a FIFO: the
        // check opens the file safely first and fails for anything else.
        uint32_t walked = 0;
        iRefusal = CheckFileAt(path, false, &walked);
        if (iRefusal != QVXmpPacketCheck::Result::kFine) return false;
        const bool large = IsLargerThanScanWindows(path);
        // A file without a walk was searched whole already.
        bool searched = walked == 0;
        std::optional<bool> handlerWalked;
        for (uint32_t flags : flagSets) {
            const bool scan = (flags & kXmpOpenUsePacketScanning) != 0;
            if (!scan) {
                if (walked == 0) continue;
                // The toolkit picks a handler by the name first (a JPEG
                // named .mpg goes to the MPEG handler, which reads a
                // sidecar): asked once, before any handler opens the file.
                if (!handlerWalked)
                    handlerWalked =
                        uint32_t(xmp_files_check_file_format(path.constData())) == walked;
                if (!*handlerWalked) continue;
            }
            // The toolkit's scan reads every byte: a large file is left to
            // the program's own bounded scan instead.
            if (scan && large) continue;
            if (scan && !searched) {
                // The scan parses whatever packet it finds anywhere.
                searched = true;
                iRefusal = CheckFileAt(path, true);
                if (iRefusal != QVXmpPacketCheck::Result::kFine) return false;
            }
            NoteToolkitRead(scan ? XmpToolkitRead::kScanOpen : XmpToolkitRead::kSmartOpen, path);
            if (xmp_files_open(iFile, path.constData(), XmpOpenFileOptions(flags))) {
                iOpen = true;
                // Opened for update, the handler holds the file's tree until
                // it is closed: one deeper than a packet may nest is refused
                // here, on the toolkit's thread.
                if ((flags & kXmpOpenForUpdate) && HoldsTooDeepTree()) {
                    (void)Close(XMP_CLOSE_NOOPTION);
                    iRefusal = QVXmpPacketCheck::Result::kTooDeep;
                    TreesRefused().Add(path);
                    return false;
                }
                return true;
            }
            NoteError();
        }
        return false;
    }
    // The open file's XMP, parsed by the toolkit, into `xmp`.
    bool GetXmp(_Xmp* xmp) {
        NoteToolkitRead(XmpToolkitRead::kParse, iPath);
        return xmp_files_get_xmp(iFile, xmp);
    }
    // Closes with the given flags; answers whether the toolkit succeeded.
    bool Close(XmpCloseFileOptions options) {
        if (!iOpen) return true;
        iOpen = false;
        const bool ok = xmp_files_close(iFile, options);
        if (!ok) NoteError();
        return ok;
    }
    XmpFilePtr Get() const { return iFile; }
    bool HoldsTooDeepTree() {
        QVXmpPtr tree(xmp_new_empty());
        if (!tree || !GetXmp(tree.get())) return false;
        return QVXmpToolkitThread::TreeTooDeep(tree.get());
    }
    // Why Open refused the file; kFine when it did not (also when no handler took it).
    QVXmpPacketCheck::Result Refusal() const {
        return QVXmpPacketCheck::IsRefusal(iRefusal) ? iRefusal : QVXmpPacketCheck::Result::kFine;
    }
    bool Refused() const { return QVXmpPacketCheck::IsRefusal(iRefusal); }

private:
    XmpFilePtr iFile;
    QByteArray iPath;
    bool iOpen = false;
    QVXmpPacketCheck::Result iRefusal = QVXmpPacketCheck::Result::kFine;
};

NimbErr ToolkitError() {
    NoteError();
    return gLastError ? ToNimbErr(gLastError) : kErrXmpException;
}

// The object as the toolkit serializes it, with the toolkit's loss of a
// second language (see QVXmpBridgeAltText).
QByteArray SerializeAsToolkit(_Xmp* xmp, QVXmpBridgeAltText::Items* outItems = nullptr,
                              XmpLanguages languages = XmpLanguages::kAny) {
    if (!xmp || !ToolkitUsable()) return {};
    // Serializing changes the object's second languages: they are noted
    // before and put back after.
    QVXmpBridgeAltText::Items items;
    if (languages == XmpLanguages::kAny) items = QVXmpBridgeAltText::TakeItems(xmp);
    XmpStringPtr text = xmp_string_new();
    QByteArray out;
    if (xmp_serialize(xmp, text, 0, 0))
        out = QByteArray(xmp_string_cstr(text));
    else
        NoteError();
    xmp_string_free(text);
    QVXmpBridgeAltText::PutBackItems(xmp, items);
    if (outItems) *outItems = std::move(items);
    return out;
}

// The object as a file written by the toolkit will hold it: serialized and
// parsed by the toolkit alone. Null when that fails.
QVXmpPtr AsToolkitWritesIt(_Xmp* xmp) {
    const QByteArray text = SerializeAsToolkit(xmp);
    QVXmpPtr copy(xmp_new_empty());
    if (text.isEmpty() || !copy || !xmp_parse(copy.get(), text.constData(), size_t(text.size())))
        return nullptr;
    return copy;
}

// Set when GetXmpOfOpenFile read a tree deeper than a packet may nest: the
// read that asked frees it on the toolkit's thread and answers without it.
thread_local bool tTreeTooDeep = false;

// The toolkit's reading of the open file's packet into `xmp`, with the texts
// its parser loses (and the depth measure's serialisation folds) put back
// from the packet itself.
bool GetXmpOfOpenFile(XmpFileGuard& file, _Xmp* xmp) {
    if (!file.GetXmp(xmp)) return false;
    if (QVXmpToolkitThread::TreeTooDeep(xmp)) {
        tTreeTooDeep = true;
        return true;
    }
    XmpStringPtr packet = xmp_string_new();
    if (packet && xmp_files_get_xmp_xmpstring(file.Get(), packet, nullptr)) {
        const char* text = xmp_string_cstr(packet);
        const std::span<const char> bytes(text, strlen(text));
        // Properties the handler's parse did not find: read as nothing, and
        // no save writes over them.
        if (!XmpHasProperties(xmp) && QVXmpPacketProperties::HoldsProperty(bytes))
            tParseRefusal = kXmpRefusedUnreadProperties;
        (void)QVXmpBridgeAltText::RestoreSecondLanguages(xmp, bytes);
    }
    if (packet) xmp_string_free(packet);
    return true;
}

// The packet as the written copy holds it, as the smart handler reads it
// and, when that says something else, as the packet scan finds it: a
// handler may write a packet it cannot read back itself (PNG), or move a
// property into the file's own blocks, where the smart reading finds it.
bool PacketReachedCopy(_Xmp* put, const QByteArray& path, uint32_t format) {
    QVXmpPtr smart(xmp_new_empty());
    {
        XmpFileGuard xmpFile;
        if (!smart ||
            !xmpFile.Open(path, {kXmpOpenStrictly | kXmpOpenUseSmartHandler | kXmpOpenOnlyXmp}) ||
            !GetXmpOfOpenFile(xmpFile, smart.get()))
            smart.reset();
        else if (QVXmpBridgeCheck::SameProperties(put, smart.get()))
            return true;
        // The handler read the copy without a fault and found nothing in
        // it: a reader takes that answer and never scans, so a packet the
        // scan would find there is lost to it all the same.
        else if (!XmpHasProperties(smart.get()) && XmpHasProperties(put))
            return false;
    }
    QByteArray packet;
    if (QVXmpBridgeScan::FindLastPacket(path, packet) != kNoErr || packet.isEmpty()) return false;
    QVXmpPtr scanned = ParseXmpStream(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size())));
    return QVXmpBridgeCheck::SamePropertiesOrNative(put, scanned.get(), smart.get(), format);
}

// The written copy is committed only when it still opens, carries the
// packet that was put and keeps the picture. kErrCorrupt when it does not;
// the codes of reading it otherwise.
NimbErr CheckWrittenCopy(_Xmp* put, const QByteArray& path, uint32_t format,
                         const QByteArray& imageBefore) {
    QByteArray imageAfter;
    if (const NimbErr err = QVXmpBridgeCheck::ImageFingerprint(path, format, imageAfter);
        err != kNoErr) {
        QVXmpBridgeCheck::NoteFinding(Finding::kCopyUnreadable);
        return err;
    }
    if (imageAfter != imageBefore) {
        QVXmpBridgeCheck::NoteFinding(Finding::kImageChanged);
        return kErrCorrupt;
    }
    {
        XmpFileGuard xmpFile;
        if (!xmpFile.Open(path, {kXmpOpenStrictly | kXmpOpenUseSmartHandler,
                                 kXmpOpenStrictly | kXmpOpenUsePacketScanning})) {
            QVXmpBridgeCheck::NoteFinding(Finding::kCopyUnreadable);
            return kErrCorrupt;
        }
    }
    if (PacketReachedCopy(put, path, format)) return kNoErr;
    QVXmpBridgeCheck::NoteFinding(Finding::kPacketDiffers);
    return kErrCorrupt;
}

}  // namespace

void SetXmpWriteTestHook(QVXmpWriteTestHook hook) { gWriteTestHook = hook; }

void SetXmpToolkitReadHook(QVXmpToolkitReadHook hook) { gReadTestHook.store(hook); }

bool IsXmpFormatError(NimbErr err) {
    if (err == kNoErr || !IsFormatErrorNumber(int32_t(err))) return false;
    // The toolkit's "bad file format" shares its number with kErrMemFull:
    // only the toolkit's own last answer tells them apart.
    if (err == kErrMemFull) return gLastError == int32_t(err);
    return true;
}

void QVXmpDeleter::operator()(_Xmp* xmp) const noexcept {
    if (xmp) xmp_free(xmp);
}

int32_t LastXmpError() { return gLastError; }

void ForgetXmpParseRefusal() { tParseRefusal = 0; }

int32_t LastXmpParseRefusal() { return tParseRefusal; }

namespace {

// Why the packet could not be read, as the refusal notes and messages say it.
const char* ParseRefusalWhy(int32_t toolkitError) {
    const char* why = nullptr;
    switch (toolkitError == kXmpRefusedUnreadProperties ? toolkitError
                                                        : AsParseError(toolkitError)) {
        case kXmpRefusedUnreadProperties:
            why =
                "$$$/QVXmpBridge_UnreadProperties=its properties stand where the XMP Toolkit "
                "does not find them";
            break;
        case XMPErr_BadXML:
            why = "$$$/QVXmpBridge_UnparsableXml=it is not well-formed XML";
            break;
        case XMPErr_BadRDF:
            why = "$$$/QVXmpBridge_UnparsableRdf=its RDF is not valid";
            break;
        case XMPErr_BadUnicode:
            why = "$$$/QVXmpBridge_UnparsableUnicode=its text is not valid Unicode";
            break;
        default:
            why =
                "$$$/QVXmpBridge_UnparsableXmp=it gives a property twice or breaks another rule "
                "of XMP";
            break;
    }
    return why;
}

}  // namespace

void NoteXmpLeftOut(const NimbFile* file, int32_t toolkitError) {
    if (file) NoteParseRefusalOf(GetXmpFilePath(file), toolkitError);
}

NimbWString XmpParseRefusalReason(int32_t toolkitError) {
    return NimbLocalizer::Localize(
               "$$$/QVXmpBridge_XmpUnparsable=The caption was not saved: the XMP of this picture "
               "cannot be read (^0), so a save would write over it.")
        .replace(QStringLiteral("^0"), NimbLocalizer::Localize(ParseRefusalWhy(toolkitError)));
}

bool InitXmpToolkit() {
    if (Toolkit() != ToolkitState::kUntried) return Toolkit() == ToolkitState::kReady;
    // exempi starts XMPMeta and XMPFiles in one call; a failure is not tried again.
    if (xmp_init()) {
        // What the toolkit holds from its start is never counted against
        // the namespaces a packet may bring.
        (void)QVXmpStandardNamespaces::TellBound();
        Toolkit() = ToolkitState::kReady;
        return true;
    }
    NoteError();
    Toolkit() = ToolkitState::kFailed;
    return false;
}

NimbWString XmpToolkitFailedText() {
    return NimbLocalizer::Localize(
        "$$$/XmpToolkitInitializingFailed=The XMP Toolkit could not be started. XMP data can be "
        "neither read nor written.");
}

bool IsXmpToolkitAvailable() { return ToolkitUsable(); }

QByteArray GetXmpFilePath(const NimbFile* file) {
    if (!file || file->GetPath().isEmpty()) return {};
    // The toolkit fails to open relative paths.
    return NimbFileName::Encode(QFileInfo(file->GetPath()).absoluteFilePath());
}

std::vector<uint32_t> XmpReadOpenFlags(int32_t mode) {
    const uint32_t smart = kXmpOpenStrictly | kXmpOpenUseSmartHandler;
    const uint32_t scan = kXmpOpenStrictly | kXmpOpenUsePacketScanning;
    if (mode == kXmpReadScanPackets) return {scan};
    if (mode == kXmpReadOnlyXmp) return {smart | kXmpOpenOnlyXmp, scan};
    return {smart, scan};
}

std::vector<uint32_t> XmpUpdateOpenFlags(int32_t saveType, int32_t iptcSaveType) {
    const uint32_t update = kXmpOpenForUpdate | kXmpOpenStrictly;
    const uint32_t onlyXmp =
        iptcSaveType == QVSaveOptionsPrefs2::kSaveIptcAll ? kXmpOpenOnlyXmp : 0u;
    if (saveType == QVSaveOptionsPrefs2::kSaveAlsoIptc)
        return {update | kXmpOpenUseSmartHandler | onlyXmp,
                update | kXmpOpenUsePacketScanning | onlyXmp};
    if (saveType == QVSaveOptionsPrefs2::kSaveXmpOnly ||
        saveType == QVSaveOptionsPrefs2::kSaveDeleteIptc)
        return {kXmpOpenForUpdate | kXmpOpenOnlyXmp | kXmpOpenUsePacketScanning};
    return {};
}

bool XmpHasProperties(_Xmp* xmp) {
    if (!xmp) return false;
    XmpIteratorPtr iterator = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_JUSTLEAFNODES);
    if (!iterator) return false;
    const bool any = xmp_iterator_next(iterator, nullptr, nullptr, nullptr, nullptr);
    xmp_iterator_free(iterator);
    return any;
}

namespace {

// The XMP of a TIFF-structured file (a TIFF or a raw of TIFF build), read
// from the XMP tag the walk of its first directory found
// (QVXmpPacketCheck::FindTiffXmp); a file walked without one reads as an
// empty object, unscanned. The program reads the file's IPTC and Exif
// itself, so the toolkit's TIFF handler, which copies the data of every tag
// it knows to fold them in, is not asked. Nullopt for any other file and
// for one whose walk could not be made (`outUnwalked`): that one is
// scanned for its packet.
std::optional<QVXmpPtr> ReadTiffXmp(const QByteArray& path, bool& outUnwalked) {
    outUnwalked = false;
    int fd = -1;
    struct stat st {};
    if (path.isEmpty() || QVSafeOpen::ForReading(path, fd, st) != kNoErr) return std::nullopt;
    const uint64_t size = uint64_t(st.st_size);
    QVXmpPacketCheck::TiffXmp found;
    std::vector<uint8_t> packet;
    NimbErr err = kNoErr;
    const bool tiff = QVFormatSniff::OfFile(fd, size) == QVFormatSniff::kTiff;
    // The file's check first, as a save checks it: what it refuses is left
    // out of the read as well.
    QVXmpPacketCheck::Result check = QVXmpPacketCheck::Result::kFine;
    if (tiff) check = QVXmpPacketCheck::CheckFile(fd, size, false);
    if (tiff && check == QVXmpPacketCheck::Result::kFine)
        found = QVXmpPacketCheck::FindTiffXmp(fd, size);
    using Walk = QVXmpPacketCheck::TiffXmp::Walk;
    const bool readable =
        found.walk == Walk::kFound && found.bytes <= QVXmpPacketCheck::kMaxPacketBytes;
    if (readable) {
        packet.resize(size_t(found.bytes));
        err = ReadFullyAt(fd, packet.data(), packet.size(), found.offset);
    }
    (void)QVFileLayer::Get().Close(fd);
    if (!tiff) return std::nullopt;
    if (QVXmpPacketCheck::IsRefusal(check)) {
        NoteRefusedXmp(path, check);
        return QVXmpPtr(xmp_new_empty());
    }
    if (check == QVXmpPacketCheck::Result::kReadFailed) return QVXmpPtr();
    if (found.walk == Walk::kNotWalked) {
        outUnwalked = true;
        return std::nullopt;
    }
    if (found.walk == Walk::kNone) return QVXmpPtr(xmp_new_empty());
    if (err != kNoErr) return QVXmpPtr();
    const QVXmpPacketCheck::Result result =
        readable ? QVXmpPacketCheck::CheckPacket(packet) : QVXmpPacketCheck::Result::kTooLarge;
    if (result != QVXmpPacketCheck::Result::kFine) {
        NoteRefusedXmp(path, result);
        return QVXmpPtr(xmp_new_empty());
    }
    QVXmpPtr parsed = ParseXmpStream(packet);
    return parsed ? std::move(parsed) : QVXmpPtr(xmp_new_empty());
}

QVXmpPtr ReadXmpFromFileHere(const NimbFile* file, int32_t mode) {
    if (!ToolkitUsable()) return nullptr;
    const QByteArray path = GetXmpFilePath(file);
    // A PNG's compressed XMP chunk, which the toolkit's handler passes over
    // (the program's own scan reads no more than its bounded windows).
    if (QByteArray inflated; mode != kXmpReadScanPackets &&
                             QVXmpBridgePng::ReadCompressedPacket(path, inflated) == kNoErr) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(inflated.constData()),
                                             size_t(inflated.size()));
        if (const QVXmpPacketCheck::Result result = QVXmpPacketCheck::CheckPacket(bytes);
            result != QVXmpPacketCheck::Result::kFine) {
            NoteRefusedXmp(path, result);
            return QVXmpPtr(xmp_new_empty());
        }
        QVXmpPtr parsed = ParseXmpStream(bytes);
        return parsed ? std::move(parsed) : QVXmpPtr(xmp_new_empty());
    }
    // Every read of a TIFF-structured file, the explicit scans among them,
    // takes the walk's answer.
    bool tiffUnwalked = false;
    if (std::optional<QVXmpPtr> tiff = ReadTiffXmp(path, tiffUnwalked)) {
        // The reconciling read takes the file's own caption tags in where the
        // XMP lacks them, as the toolkit's handlers do for other formats.
        if (mode == kXmpReadReconciled && *tiff)
            QVTiffCaptionTags::FoldInto(tiff->get(), QFile::decodeName(path));
        return std::move(*tiff);
    }
    bool opened = false;
    for (uint32_t flags : XmpReadOpenFlags(mode)) {
        if (tiffUnwalked && !(flags & kXmpOpenUsePacketScanning)) continue;
        if (flags & kXmpOpenUsePacketScanning) {
            // The program's own scan, which reads only a bounded head and
            // tail; a file without a packet reads as an empty object.
            QByteArray packet;
            if (QVXmpBridgeScan::FindLastPacket(path, packet) != kNoErr) continue;
            opened = true;
            if (packet.isEmpty()) continue;
            const std::span<const uint8_t> bytes(
                reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size()));
            if (const QVXmpPacketCheck::Result result = QVXmpPacketCheck::CheckPacket(bytes);
                result != QVXmpPacketCheck::Result::kFine) {
                NoteRefusedXmp(path, result);
                return QVXmpPtr(xmp_new_empty());
            }
            QVXmpPtr scanned = ParseXmpStream(bytes);
            if (scanned) return scanned;
            continue;
        }
        XmpFileGuard xmpFile;
        if (!xmpFile.Open(path, {flags})) {
            if (!xmpFile.Refused()) continue;
            // The picture is read without its XMP: the toolkit never sees it.
            NoteRefusedXmp(path, xmpFile.Refusal());
            return QVXmpPtr(xmp_new_empty());
        }
        opened = true;
        QVXmpPtr xmp(xmp_new_empty());
        if (!xmp) return nullptr;
        if (GetXmpOfOpenFile(xmpFile, xmp.get())) return xmp;
        NoteError();
        // A file without a packet reads as an empty object, like the toolkit's
        // C++ interface. A packet the smart handler cannot parse (the PNG
        // handler fails on packets it wrote itself) is left to the next way.
        if (LastXmpError() == 0) return xmp;
    }
    if (!opened) return nullptr;
    return QVXmpPtr(xmp_new_empty());
}

}  // namespace

QVXmpPtr ReadXmpFromFile(const NimbFile* file, int32_t mode) {
    QVXmpPtr xmp;
    const bool ran = OnToolkitThread([&] {
        tTreeTooDeep = false;
        xmp = ReadXmpFromFileHere(file, mode);
        NoteParseRefusalOf(GetXmpFilePath(file), tParseRefusal);
        if (!tTreeTooDeep) return;
        // The check missed what the toolkit parsed: the tree is freed here.
        const QByteArray path = GetXmpFilePath(file);
        NoteRefusedXmp(path, QVXmpPacketCheck::Result::kTooDeep);
        TreesRefused().Add(path);
        xmp.reset(xmp_new_empty());
    });
    return ran ? std::move(xmp) : nullptr;
}

namespace {
NimbErr WriteXmpToFileHere(_Xmp* xmp, const NimbFile* file, int32_t saveType, int32_t iptcSaveType,
                           const QVXmpCopyPatch& patch, std::optional<QVFileIdentity>* outWritten);
}  // namespace

NimbErr WriteXmpToFile(_Xmp* xmp, const NimbFile* file, int32_t saveType, int32_t iptcSaveType,
                       const QVXmpCopyPatch& patch, std::optional<QVFileIdentity>* outWritten) {
    QVXmpBridgeCheck::NoteFinding(Finding::kPassed);
    if (outWritten) outWritten->reset();
    // kErrMemFull when the system refuses the toolkit's thread.
    NimbErr err = kErrMemFull;
    (void)OnToolkitThread(
        [&] { err = WriteXmpToFileHere(xmp, file, saveType, iptcSaveType, patch, outWritten); });
    return err;
}

namespace {

NimbErr WriteXmpToFileHere(_Xmp* xmp, const NimbFile* file, int32_t saveType, int32_t iptcSaveType,
                           const QVXmpCopyPatch& patch, std::optional<QVFileIdentity>* outWritten) {
    if (!xmp || !file) return kNoErr;
    const std::vector<uint32_t> flagSets = XmpUpdateOpenFlags(saveType, iptcSaveType);
    if (flagSets.empty()) return kNoErr;
    if (!ToolkitUsable()) return kErrUnsupported;

    // The toolkit updates files in place; it works on a copy so that the
    // original is only ever replaced by a complete file.
    QVSafeRewrite rewrite;
    const QString suffix = QStringLiteral(".") + file->GetExtension();
    NimbErr err = rewrite.Begin(file->GetPath(), "QVTempXmp", suffix.toUtf8().constData(),
                                QVSafeRewrite::TempName::kNamed);
    // A PNG's compressed XMP chunk goes into the copy uncompressed, where the
    // handler writes the new packet rather than add a second chunk.
    if (err == kNoErr) err = QVXmpBridgePng::CopyWithPlainXmp(rewrite);
    if (err != kNoErr) return err;

    gLastError = 0;
    // The toolkit writes what it serializes: the copy is checked against that.
    QVXmpPtr asWritten = AsToolkitWritesIt(xmp);
    _Xmp* put = asWritten ? asWritten.get() : xmp;
    const QByteArray tempPath = NimbFileName::Encode(rewrite.GetTempPath());
    QByteArray imageBefore;
    XmpFileType format = XMP_FT_UNKNOWN;
    {
        XmpFileGuard xmpFile;
        if (!xmpFile.Open(tempPath, flagSets)) {
            rewrite.Abort();
            // A packet that could not be read is not written over.
            if (xmpFile.Refused()) {
                QVXmpBridgeCheck::NoteFinding(Finding::kPacketRefused);
                return kErrTooComplex;
            }
            return kNoErr;  // no handler takes this file: nothing written
        }
        XmpOpenFileOptions options{};
        // The toolkit stores an OR of several flags, which is no value of the
        // enum type: it is kept and read as the plain integer it is.
        std::underlying_type_t<XmpFileFormatOptions> handlerFlags = 0;
        if (!xmp_files_get_file_info(xmpFile.Get(), nullptr, &options, &format,
                                     reinterpret_cast<XmpFileFormatOptions*>(&handlerFlags)))
            return ToolkitError();
        // The copy is still the original here: its picture is what the
        // written copy must keep.
        err = QVXmpBridgeCheck::ImageFingerprint(tempPath, uint32_t(format), imageBefore);
        if (err != kNoErr) {
            gLastError = 0;  // the program's own answer, not the toolkit's
            QVXmpBridgeCheck::NoteFinding(Finding::kOriginalDamaged);
            return err;
        }
        if (!xmp_files_put_xmp(xmpFile.Get(), put)) return ToolkitError();
        // Safe update where the handler allows it, as for any file the toolkit writes.
        const bool safe = (handlerFlags & XMP_FMT_ALLOW_SAFE_UPDATE) != 0;
        if (!xmpFile.Close(safe ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION)) return ToolkitError();
    }
    if (format == XMP_FT_PNG) {
        // The PNG handler leaves the tail of a longer old packet behind the new one.
        err = QVXmpBridgePng::MendPacketTail(tempPath);
        if (err != kNoErr) {
            gLastError = 0;
            return err;
        }
    }
    if (patch) {
        err = patch(tempPath);
        if (err != kNoErr) {
            gLastError = 0;
            return err;
        }
    }
    if (gWriteTestHook) {
        if (const int32_t pretended = gWriteTestHook(rewrite.GetTempPath()); pretended != 0) {
            gLastError = pretended;
            return ToNimbErr(pretended);
        }
    }
    // The toolkit's output is trusted only after it was read back.
    err = CheckWrittenCopy(put, tempPath, uint32_t(format), imageBefore);
    if (err == kNoErr) err = rewrite.RefreshWrittenSize();
    if (err == kNoErr) err = rewrite.Commit();
    if (outWritten) *outWritten = rewrite.GetWrittenVersion();
    // Whatever failed from here on is the program's own answer: its checks
    // open the copy through the toolkit, which leaves error numbers behind.
    if (err != kNoErr) gLastError = 0;
    return err;
}

}  // namespace

uint32_t GetXmpFileFormat(const NimbFile* file) {
    int fd = -1;
    struct stat st {};
    // A FIFO or a folder is no picture, and is never waited on.
    if (QVSafeOpen::ForReading(GetXmpFilePath(file), fd, st) != kNoErr) return 0;
    const uint32_t format = QVFormatSniff::OfFile(fd, uint64_t(st.st_size));
    (void)QVFileLayer::Get().Close(fd);
    return format;
}

bool CanOpenWithXmpToolkit(const NimbFile* file) {
    if (!file || file->IsFolder()) return false;
    return GetXmpFileFormat(file) != 0;
}

bool IsXmpPictureFormat(uint32_t format) {
    switch (format) {
        case XMP_FT_JPEG:
        case XMP_FT_JPEG2K:
        case XMP_FT_TIFF:
        case XMP_FT_GIF:
        case XMP_FT_PNG:
        case XMP_FT_PHOTOSHOP:
            return true;
        default:
            return false;
    }
}

QByteArray SerializeXmp(_Xmp* xmp, XmpLanguages languages) {
    QVXmpBridgeAltText::Items items;
    QByteArray out = SerializeAsToolkit(xmp, &items, languages);
    QVXmpBridgeAltText::PatchSerialized(items, out);
    return out;
}

XmpLanguages LanguagesOfPacket(std::span<const uint8_t> packet) {
    // Nothing read (a failed serialisation) rules out nothing.
    if (packet.empty()) return XmpLanguages::kAny;
    return QVXmpBridgeAltText::MayHoldOtherLanguage(
               std::span<const char>(reinterpret_cast<const char*>(packet.data()), packet.size()))
               ? XmpLanguages::kAny
               : XmpLanguages::kOnlyDefault;
}

XmpLanguages LanguagesOfPacket(const QByteArray& packet) {
    return LanguagesOfPacket(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size())));
}

namespace {

// The trees readers handed back and the bytes each was parsed from. A parse
// of equal bytes gives an equal tree (the same check, the same toolkit
// call, the same second languages put back), so taking one is that parse.
// Outside a run of saves only the last is kept; in one, the trees of every
// picture it read first, up to kMaxRunKeptXmpBytes of packets (the oldest go
// first).
class KeptXmp {
public:
    void Keep(std::span<const uint8_t> packet, QVXmpPtr xmp) {
        if (!xmp || packet.size() > kMaxKeptXmpBytes) xmp.reset();
        // The trees it replaces are freed outside the lock, where a
        // gallery's other readers do not wait for them.
        std::vector<QVXmpPtr> former;
        const std::scoped_lock lock(iMutex);
        if (iRuns == 0) Trim(0, 0, former);
        if (!xmp) return;
        Entry entry{HashOf(packet), {packet.begin(), packet.end()}, std::move(xmp)};
        iBytes += entry.packet.size();
        iEntries.push_back(std::move(entry));
        if (iRuns > 0) Trim(kMaxRunKeptXmpBytes, SIZE_MAX, former);
    }
    bool Holds(std::span<const uint8_t> packet) {
        const std::scoped_lock lock(iMutex);
        const size_t hash = HashOf(packet);
        return std::ranges::any_of(iEntries, [&](const Entry& entry) {
            return entry.hash == hash && std::ranges::equal(entry.packet, packet);
        });
    }
    QVXmpPtr Take(std::span<const uint8_t> packet) {
        const std::scoped_lock lock(iMutex);
        if (iEntries.empty()) return nullptr;
        const size_t hash = HashOf(packet);
        for (auto it = iEntries.begin(); it != iEntries.end(); ++it) {
            if (it->hash != hash || !std::ranges::equal(it->packet, packet)) continue;
            QVXmpPtr xmp = std::move(it->xmp);
            iBytes -= it->packet.size();
            iEntries.erase(it);
            return xmp;
        }
        return nullptr;
    }
    void BeginRun() {
        const std::scoped_lock lock(iMutex);
        ++iRuns;
    }
    void EndRun() {
        std::vector<QVXmpPtr> former;
        const std::scoped_lock lock(iMutex);
        if (iRuns > 0) --iRuns;
        // The last tree stays, as outside a run.
        if (iRuns == 0) Trim(kMaxKeptXmpBytes, 1, former);
    }

private:
    struct Entry {
        size_t hash = 0;
        std::vector<uint8_t> packet;
        QVXmpPtr xmp;
    };
    static size_t HashOf(std::span<const uint8_t> packet) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(packet.data()), packet.size()));
    }
    // Drops the oldest until at most `count` trees of at most `bytes` of
    // packets are left.
    void Trim(size_t bytes, size_t count, std::vector<QVXmpPtr>& outFreed) {
        while (!iEntries.empty() && (iBytes > bytes || iEntries.size() > count)) {
            iBytes -= iEntries.front().packet.size();
            outFreed.push_back(std::move(iEntries.front().xmp));
            iEntries.pop_front();
        }
    }

    std::mutex iMutex;
    std::deque<Entry> iEntries;
    size_t iBytes = 0;
    int iRuns = 0;
};

KeptXmp& Kept() {
    static KeptXmp kept;
    return kept;
}

}  // namespace

void KeepParsedXmp(std::span<const uint8_t> packet, QVXmpPtr xmp) {
    Kept().Keep(packet, std::move(xmp));
}

void BeginKeepingParsedXmpForRun() { Kept().BeginRun(); }
void EndKeepingParsedXmpForRun() { Kept().EndRun(); }

namespace {
// Quiet: a parse ahead of its reader notes nothing (no refusal, no error, no
// read for the tests' hook); the reader's own parse of a packet that fails
// here notes what it finds.
QVXmpPtr ParseXmpStreamHere(std::span<const uint8_t> packet, bool quiet);

// The parse on the toolkit's thread: the packet's check, the toolkit's
// parse, the tree's depth and its second languages put back.
bool ParseOnToolkitThread(std::span<const uint8_t> packet, bool quiet, QVXmpPtr& outXmp) {
    return OnToolkitThread([&] {
        outXmp = ParseXmpStreamHere(packet, quiet);
        // The check missed what the toolkit parsed: the tree is freed here.
        if (!outXmp) return;
        if (QVXmpToolkitThread::TreeTooDeep(outXmp.get()))
            outXmp.reset();
        else  // the measure's serialisation folds second languages as a save's would
            (void)QVXmpBridgeAltText::RestoreSecondLanguages(
                outXmp.get(),
                std::span<const char>(reinterpret_cast<const char*>(packet.data()), packet.size()));
    });
}

}  // namespace

QVXmpPtr ParseXmpStream(std::span<const uint8_t> packet) {
    if (packet.empty()) return nullptr;
    // A tree handed back for these very bytes is the parse below, its checks
    // and second languages done: taken as it is, the toolkit's thread is not
    // woken for it.
    if (QVXmpPtr kept = Kept().Take(packet)) return kept;
    QVXmpPtr xmp;
    const bool ran = ParseOnToolkitThread(packet, false, xmp);
    return ran ? std::move(xmp) : nullptr;
}

void ParseXmpStreamAhead(std::span<const uint8_t> packet) {
    if (packet.empty() || packet.size() > kMaxKeptXmpBytes || Kept().Holds(packet)) return;
    QVXmpPtr xmp;
    if (ParseOnToolkitThread(packet, true, xmp) && xmp) Kept().Keep(packet, std::move(xmp));
}

namespace {

QVXmpPtr ParseXmpStreamHere(std::span<const uint8_t> packet, bool quiet) {
    if (packet.empty() || !ToolkitUsable()) return nullptr;
    if (QVXmpPacketCheck::CheckPacket(packet) != QVXmpPacketCheck::Result::kFine) return nullptr;
    if (!quiet) NoteToolkitRead(XmpToolkitRead::kParse, {}, packet);
    // xmp_parse insists on the x:xmpmeta wrapper and answers an empty tree
    // without it; the toolkit's parse behind xmp_new takes the packet as
    // readers do: x:xmpmeta or x:xapmeta where there is one, else the first
    // rdf:RDF. The bytes are parsed as they are, so nothing is wrapped twice
    // and the second languages below are found where they stand.
    QVXmpPtr xmp(xmp_new(reinterpret_cast<const char*>(packet.data()), packet.size()));
    if (!xmp) {
        if (quiet) return nullptr;
        // A packet without a single element (blanks, the wrapper alone)
        // holds nothing a save could lose.
        QVXmpNesting scan;
        (void)scan.Feed(packet);
        if (scan.OpenedAnElement())
            NoteParseRefusal();
        else
            NoteError();
        return nullptr;
    }
    const std::span<const char> text(reinterpret_cast<const char*>(packet.data()), packet.size());
    // Properties the parse did not find (a description outside any rdf:RDF)
    // are not there for the program: the packet is as unreadable as one the
    // toolkit refuses.
    if (!XmpHasProperties(xmp.get()) && QVXmpPacketProperties::HoldsProperty(text)) {
        if (!quiet) tParseRefusal = kXmpRefusedUnreadProperties;
        return nullptr;
    }
    (void)QVXmpBridgeAltText::RestoreSecondLanguages(xmp.get(), text);
    return xmp;
}

}  // namespace

NimbWString GetSidecarPath(const NimbFile* file) {
    bool found = false;
    return GetSidecarPath(file, found);
}

NimbWString GetSidecarPath(const NimbFile* file, bool& outFound) {
    outFound = false;
    if (!file) return {};
    const QFileInfo info(file->GetPath());
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName() + u'.';
    const QString fresh = stem + QLatin1String(QVSidecarListing::kSpellings[0]);
    // A gallery's read trusts its last scan's listing to say there is none.
    if (QVSidecarListing::RulesOutSidecarOf(file->GetPath())) return fresh;
    // The read, the check before a save and the save each ask: the folder
    // unchanged, the first lookup's answer holds.
    return QVSidecarMemo::SidecarOf(file->GetPath(), stem, &outFound);
}

namespace {
// Whether `sidecar` (the file's sidecar path, `found` as GetSidecarPath
// told) names the file itself.
bool IsSidecarOf(const NimbFile& file, const NimbWString& sidecar, bool found) {
    if (file.GetPath().isEmpty()) return false;
    if (sidecar == file.GetPath()) return true;
    // Most pictures have no sidecar: a name that leads to no file is not the
    // picture, and resolving both names through every folder would cost
    // more than the rest of the lookup.
    if (!found || !NimbFile(sidecar).Exists()) return false;
    return QFileInfo(sidecar) == QFileInfo(file.GetPath());
}
}  // namespace

bool IsOwnSidecar(const NimbFile* file) {
    if (!file) return false;
    bool found = false;
    const NimbWString sidecar = GetSidecarPath(file, found);
    return IsSidecarOf(*file, sidecar, found);
}

NimbWString FindSidecarBeside(const NimbFile* file) {
    if (!file) return {};
    bool found = false;
    const NimbWString sidecar = GetSidecarPath(file, found);
    return found && !IsSidecarOf(*file, sidecar, found) ? sidecar : NimbWString();
}

QVXmpPtr ReadSidecarXmp(const NimbFile* file) {
    const QString path = GetSidecarPath(file);
    int fd = -1;
    struct stat st {};
    if (path.isEmpty() || QVSafeOpen::ForReading(NimbFileName::Encode(path), fd, st) != kNoErr)
        return nullptr;
    // The size of what was opened, not of what the name held a moment before,
    // and only that many bytes: a sidecar that grows meanwhile is not
    // followed.
    QByteArray bytes;
    NimbErr err = st.st_size > kMaxSidecarBytes ? kErrTooLarge : kNoErr;
    if (err == kNoErr) {
        bytes.resize(qsizetype(st.st_size));
        err = ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0);
    }
    (void)QVFileLayer::Get().Close(fd);
    if (err != kNoErr) return nullptr;
    const std::span<const uint8_t> packet(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          size_t(bytes.size()));
    if (const QVXmpPacketCheck::Result result = QVXmpPacketCheck::CheckPacket(packet);
        result != QVXmpPacketCheck::Result::kFine) {
        NoteRefusedXmp(NimbFileName::Encode(path), result);
        return nullptr;
    }
    ForgetXmpParseRefusal();
    QVXmpPtr parsed = ParseXmpStream(packet);
    if (!parsed) NoteParseRefusalOf(NimbFileName::Encode(path), LastXmpParseRefusal());
    return parsed;
}

NimbErr CheckXmpReadable(const NimbFile* file, QVXmpPacketCheck::Result* outWhy) {
    if (outWhy) *outWhy = QVXmpPacketCheck::Result::kFine;
    if (!file || file->GetPath().isEmpty()) return kNoErr;
    // Looked up once: each lookup tries every spelling of the name. A
    // sidecar it found none of is not opened to be checked.
    bool found = false;
    const NimbWString sidecar = GetSidecarPath(file, found);
    const bool ownSidecar = found && IsSidecarOf(*file, sidecar, found);
    QVXmpPacketCheck::Result why = QVXmpPacketCheck::Result::kFine;
    if (!ownSidecar) {
        const QByteArray path = GetXmpFilePath(file);
        why = TreesRefused().Holds(path) ? QVXmpPacketCheck::Result::kTooDeep
                                         : CheckFileAt(path, false);
    }
    if (found && !QVXmpPacketCheck::IsRefusal(why)) why = CheckSidecarAt(sidecar);
    if (!QVXmpPacketCheck::IsRefusal(why)) return kNoErr;
    if (outWhy) *outWhy = why;
    return kErrTooComplex;
}

bool XmpLeftOutOfRead(const NimbFile* file, std::span<const std::vector<uint8_t>> packets) {
    for (const std::vector<uint8_t>& packet : packets) {
        const QVXmpPacketCheck::Result why = QVXmpPacketCheck::CheckPacket(packet);
        if (!QVXmpPacketCheck::IsRefusal(why)) continue;
        if (file) NoteRefusedXmp(GetXmpFilePath(file), why);
        return true;
    }
    return false;
}

void NoteHeadLeftOut(const NimbFile* file, const QString& why) {
    if (file)
        NoteRefusedXmp(GetXmpFilePath(file),
                       QStringLiteral("its IPTC and Exif are left out with it: %1").arg(why));
}

NimbErr WriteSidecarXmp(_Xmp* xmp, const NimbFile* file, QVFileIdentity* outWritten) {
    const QByteArray text = SerializeXmp(xmp);
    if (text.isEmpty()) return kNoErr;
    return WriteXmpPacketFile(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.constData()),
                                 size_t(text.size())),
        file, outWritten);
}

NimbErr WriteXmpPacketFile(std::span<const uint8_t> packet, const NimbFile* file,
                           QVFileIdentity* outWritten) {
    if (!file || packet.empty()) return kNoErr;
    bool found = false;
    const NimbWString sidecar = GetSidecarPath(file, found);
    // A sidecar that could not be read is not written over.
    if (found && QVXmpPacketCheck::IsRefusal(CheckSidecarAt(sidecar))) return kErrTooComplex;
    const NimbErr err =
        QVSafeRewrite::ReplaceWhole(sidecar, packet, "QVTempXmp", ".xmp", nullptr, outWritten);
    // A sidecar written where there was none is one from now on.
    QVSidecarMemo::ForgetAll();
    return err;
}
