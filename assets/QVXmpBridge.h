#pragma once
// The program's only door to the XMP Toolkit (exempi). Toolkit errors never
// leave these functions: callers see null objects, booleans and error codes.
// Every read opens and closes the file anew.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbTypes.h"

class NimbFile;
class QVFileIdentity;
struct _Xmp;

struct QVXmpDeleter {
    void operator()(_Xmp* xmp) const noexcept;
};
// An XMP metadata object; whoever holds the pointer owns the object.
using QVXmpPtr = std::unique_ptr<_Xmp, QVXmpDeleter>;

// XMPFiles open flags (values as the toolkit defines them).
enum QVXmpOpenFlags : uint32_t {
    kXmpOpenForUpdate = 0x02,
    kXmpOpenOnlyXmp = 0x04,
    kXmpOpenStrictly = 0x10,
    kXmpOpenUseSmartHandler = 0x20,
    kXmpOpenUsePacketScanning = 0x40,
};

// The read modes of ReadXmpFromFile.
enum QVXmpReadMode : int32_t {
    kXmpReadOnlyXmp = 0,      // XMP-only smart handler, then packet scanning
    kXmpReadReconciled = 1,   // smart handler that folds native IPTC and Exif into the XMP
    kXmpReadScanPackets = 3,  // packet scanning only
};

// Initialises the toolkit once per run; later calls only answer. False when
// the toolkit could not be started: the program goes on without XMP, and the
// start-up that asked tells the user (XmpToolkitFailedText); nothing is shown
// here.
bool InitXmpToolkit();
// The words for a toolkit that could not be started.
NimbWString XmpToolkitFailedText();
// False when the toolkit could not be started: the XMP paths then answer
// "unavailable" (null, 0, or kErrUnsupported for a write).
bool IsXmpToolkitAvailable();
// The path handed to the toolkit (UTF-8); empty for a null file.
QByteArray GetXmpFilePath(const NimbFile* file);

// The open-flag sequences the reads and updates try, in order (exposed for tests).
std::vector<uint32_t> XmpReadOpenFlags(int32_t mode);
std::vector<uint32_t> XmpUpdateOpenFlags(int32_t saveType, int32_t iptcSaveType);

// Every packet the toolkit would parse is checked first (QVXmpPacketCheck):
// a file whose XMP nests too deeply, is not closed, gives too many
// properties or is too long reads as an empty object, with a note naming it
// in the log; the toolkit never sees it. The toolkit's smart handlers open
// only the files the check walked as they read them (JPEG, TIFF, PNG,
// Photoshop and GIF files, told by their first bytes, whose handler the
// toolkit picks is that format's); every other file is read by the program's
// own packet scan and written by the toolkit's packet scan, under the
// whole-file check and the byte cap. Every call here that may parse a packet
// runs on the toolkit's own thread (QVXmpToolkitThread), and a tree deeper
// than a packet may nest is freed there and never handed back.
QVXmpPtr ReadXmpFromFile(const NimbFile* file, int32_t mode);
// Writes the XMP object into the file (S: type for saving, P: IPTC type for
// saving). The toolkit works on a copy made beside the file, which then
// replaces the original, so a failure never leaves the image half-written.
// Before the copy replaces the original it is read back: its packet must
// hold exactly the properties put and its image data must be unchanged, else
// kErrCorrupt and the original stays. 0 when written or when no handler opens
// the file for update; else the toolkit's error number (IsXmpFormatError
// tells a format error from a failed write), kErrXmpException for other
// exceptions, kErrCorrupt, kErrTooComplex when the file holds a packet
// no read gives the toolkit, or a file error.
// `patch` (optional) changes what the toolkit leaves alone in the written
// copy (its native path) before the copy is checked, so both changes are
// committed together; its error drops the copy and is the answer.
// `outWritten` (optional) receives the version the copy's rename left under
// the name, as its rewrite took it from the written file; it stays none when
// nothing was renamed into place.
using QVXmpCopyPatch = std::function<NimbErr(const QByteArray& copyPath)>;
[[nodiscard]] NimbErr WriteXmpToFile(_Xmp* xmp, const NimbFile* file, int32_t saveType,
                                     int32_t iptcSaveType, const QVXmpCopyPatch& patch = {},
                                     std::optional<QVFileIdentity>* outWritten = nullptr);
// The picture format the file's first bytes name (QVFormatSniff), as the
// toolkit's four-character code ('JPEG', 'TIFF', 'JPX '); 0 for any other
// file and for one that is not a regular file or cannot be read. The toolkit
// is not asked: no handler of its learns a format by opening the file.
uint32_t GetXmpFileFormat(const NimbFile* file);
// Whether GetXmpFileFormat names a format; false for a folder.
bool CanOpenWithXmpToolkit(const NimbFile* file);
// Whether the toolkit's format code is a picture's (JPEG, JPEG 2000, TIFF,
// GIF, PNG, Photoshop): every code GetXmpFileFormat gives.
bool IsXmpPictureFormat(uint32_t format);

// Whether the object holds at least one property (a file without a packet
// reads as an empty object).
bool XmpHasProperties(_Xmp* xmp);

// What a caller knows of the languages of an object's items.
enum class XmpLanguages {
    kAny,          // anything: the toolkit's loss of a second language is undone
    kOnlyDefault,  // no item in a language other than x-default: none to lose
};
// Serialised packet (default options); empty when the object is null or
// serialises to nothing. kOnlyDefault spares the walks of the object that
// keep a second language (QVXmpBridgeAltText); given for an object that
// holds one, the serialisation would lose it.
QByteArray SerializeXmp(_Xmp* xmp, XmpLanguages languages = XmpLanguages::kAny);
// kOnlyDefault when the packet (or a serialisation) rules out any item in
// another language (QVXmpBridgeAltText::MayHoldOtherLanguage): so does a
// tree parsed from it.
XmpLanguages LanguagesOfPacket(std::span<const uint8_t> packet);
XmpLanguages LanguagesOfPacket(const QByteArray& packet);
// Null for empty or malformed packets, and for packets that nest too deeply
// or are not closed (QVXmpPacketCheck). A packet with elements the toolkit
// refuses to parse is noted for LastXmpParseRefusal.
QVXmpPtr ParseXmpStream(std::span<const uint8_t> packet);
// A tree ParseXmpStream gave for `packet`, handed back unchanged by a reader
// done with it: the next parse of the same bytes (the save that follows a
// caption's read) takes it instead of parsing them again. One tree is kept,
// the last one handed back, and none of a packet over kMaxKeptXmpBytes.
void KeepParsedXmp(std::span<const uint8_t> packet, QVXmpPtr xmp);
constexpr size_t kMaxKeptXmpBytes = 256 * 1024;
// Parses `packet` as ParseXmpStream does, on the calling thread's own
// toolkit thread, for a reader that comes soon (QVRunReadAhead): its tree is
// kept as a reader's handed-back tree is, within a run (below). Notes
// nothing; a packet that does not parse is left for its reader.
void ParseXmpStreamAhead(std::span<const uint8_t> packet);
// Between these, a run of saves that reads all its pictures before it
// writes the first (the multi-picture save's confirmation) keeps the tree
// of each, the oldest dropped past kMaxRunKeptXmpBytes of packets (a small
// caption's tree takes about four times its packet): a few hundred pictures'
// trees at most, so a run over thousands holds no more than one over
// hundreds, and those past the cap parse their packet again. At the end of
// the last run only the last tree stays. Runs may nest.
void BeginKeepingParsedXmpForRun();
void EndKeepingParsedXmpForRun();
constexpr size_t kMaxRunKeptXmpBytes = size_t(1) << 20;

// The sidecar: same folder and name, extension "xmp" in any case; an
// existing one is found whatever its case, a new one is named ".xmp".
NimbWString GetSidecarPath(const NimbFile* file);
// The same, and whether the lookup found a file under that name: a caller
// that was told none asks the name nothing more.
NimbWString GetSidecarPath(const NimbFile* file, bool& outFound);
// Whether the file is its own sidecar: an XMP file ("NAME.xmp"), which is
// read and written as the sidecar and as nothing else.
bool IsOwnSidecar(const NimbFile* file);
// The sidecar that is there beside the file, in one lookup; empty when
// there is none or the file is its own sidecar.
NimbWString FindSidecarBeside(const NimbFile* file);
// A sidecar larger than this is no sidecar worth reading.
constexpr int64_t kMaxSidecarBytes = 16 * 1024 * 1024;
// Null when there is none, when the name holds no regular file (a FIFO is
// never waited on), when it is larger than kMaxSidecarBytes (told before a
// byte is read), when it nests too deeply or is not closed (noted in the log
// with its name) or cannot be parsed.
QVXmpPtr ReadSidecarXmp(const NimbFile* file);
// kErrTooComplex when the file or its sidecar holds XMP that no read
// gives the toolkit (it nests too deeply or is not closed,
// QVXmpPacketCheck): such a picture is read without it and not saved, so
// that no packet is written over one that could not be read. kNoErr
// otherwise, also when there is no file to check.
// `outWhy` (optional) tells which check refused it.
[[nodiscard]] NimbErr CheckXmpReadable(const NimbFile* file,
                                       QVXmpPacketCheck::Result* outWhy = nullptr);
// For a read that takes the packets out of the file by its own parse instead
// of the toolkit's road: the check of each of `packets` (a JPEG's standard
// packets, which the toolkit's check walks too). True when it refuses one,
// noted in the log with the file's name as the toolkit's road notes it: the
// read leaves the file's XMP out.
bool XmpLeftOutOfRead(const NimbFile* file, std::span<const std::vector<uint8_t>> packets);
// For a read whose own walk of the file's head stopped at one of the
// walk's caps (`why` says which) before the place the metadata ends: its
// XMP, IPTC and Exif are all left out, noted in the log once with the
// file's name as every XMP left out is, and a save over them is refused.
void NoteHeadLeftOut(const NimbFile* file, const QString& why);
// Writes the serialised object as the sidecar; nothing when it serialises to
// nothing. The sidecar is replaced whole or not at all; kErrTooComplex
// when the sidecar there could not be read. `outWritten` (optional) takes
// the version of the sidecar written, from the file itself.
[[nodiscard]] NimbErr WriteSidecarXmp(_Xmp* xmp, const NimbFile* file,
                                      QVFileIdentity* outWritten = nullptr);
[[nodiscard]] NimbErr WriteXmpPacketFile(std::span<const uint8_t> packet, const NimbFile* file,
                                         QVFileIdentity* outWritten = nullptr);

// The toolkit's last error number after a failed call (0 when none).
int32_t LastXmpError();

// A packet the toolkit refused to parse (not well-formed XML, RDF it does not
// take, a property given twice) reads as no packet, also when a read falls
// back on another way: a save must then tell a file without XMP from one
// whose XMP it would write over. The toolkit's error number of the last such
// refusal on this thread since ForgetXmpParseRefusal, or 0.
void ForgetXmpParseRefusal();
int32_t LastXmpParseRefusal();
// The refusal of a save over such a packet, in words, for the error number
// LastXmpParseRefusal answered.
NimbWString XmpParseRefusalReason(int32_t toolkitError);
// Notes in the log, once per file and run, that a read left the file's own
// packet out for such a refusal (its supplier parsed the packet it found),
// as every packet a read refuses is noted.
void NoteXmpLeftOut(const NimbFile* file, int32_t toolkitError);

// Whether a code WriteXmpToFile just answered is the toolkit's word that the
// file's format was not what its handler expected (worth another way of
// opening it), rather than a failed write, a failed check of the written
// copy or an error of the program's own.
bool IsXmpFormatError(NimbErr err);

// For tests: called with the written copy's path after the toolkit wrote it
// and before it is checked; a non-zero answer is taken as that toolkit error
// number, as if the toolkit had failed. Null removes the hook.
using QVXmpWriteTestHook = int32_t (*)(const QString& tempPath);
void SetXmpWriteTestHook(QVXmpWriteTestHook hook);

// For tests: told, on the toolkit's thread, each time the toolkit is asked to
// open a file with a smart handler or by its packet scan, or to parse a
// packet (of the open file at `path`, with no bytes; or from memory: an
// empty path and the packet's bytes). Null removes the hook.
enum class XmpToolkitRead { kSmartOpen, kScanOpen, kParse };
using QVXmpToolkitReadHook = void (*)(XmpToolkitRead what, const QByteArray& path,
                                      std::span<const uint8_t> packet);
void SetXmpToolkitReadHook(QVXmpToolkitReadHook hook);
