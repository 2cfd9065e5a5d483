/*
 * Decides which metadata blocks a caption save writes, keeps or removes, or refuses the save with
 * a code and a text. Gather collects the facts from the preferences, the asset, the modules and
 * the XMP check; Make then works from those facts alone. Make tests for refusals first, next turns
 * off the actions that the file or the modules cannot serve, and last derives the rules for the
 * caption tags and the sidecar. The order matters, because later steps read actions that earlier
 * ones have changed.
 */
#include "assets/QVSavePlan.h"

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSaveReason.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "nimb/NimbLocalizer.h"

namespace {

// Told when the stored save type lies outside the range IsSaveType accepts.
constexpr const char* kUnknownSaveType =
    "$$$/QVHFSSupplier_UnknownSaveType=The caption was not saved: the save type in the save "
    "options "
    "is not known.";
// Told when the wanted request itself does not write IPTC, so the choice of save type is the
// cause.
constexpr const char* kXmpOnlySaveRefused =
    "$$$/QVHFSSupplier_XmpOnlySaveNeedsXmpModule=The caption was not saved. This save type puts "
    "the "
    "caption into XMP only, and the xmp Module is required to write XMP.";
// Told when IPTC was wanted but the file takes none, so the kind of file is the cause and another
// save type would not help.
constexpr const char* kXmpOnlyFileRefused =
    "$$$/QVHFSSupplier_XmpOnlyFileNeedsXmpModule=The caption was not saved. This file keeps "
    "its caption only in XMP, and the xmp Module is required to write XMP.";

// Also the answer for a check result that XmpUnreadableReason has no case for.
constexpr const char* kXmpTooDeep =
    "$$$/QVSavePlan_XmpUnreadable=The caption was not saved: the XMP of this picture nests too "
    "deeply, so it could not be read, and a save would write over it.";

constexpr const char* kXmpUnclosed =
    "$$$/QVSavePlan_XmpUnclosed=The caption was not saved: an element or tag of the XMP of this "
    "picture is not closed, so it could not be read, and a save would write over it.";

constexpr const char* kXmpDeclaration =
    "$$$/QVSavePlan_XmpDeclaration=The caption was not saved: the XMP of this picture holds a "
    "document type declaration, which XMP never holds, so it was not read, and a save would "
    "write over it.";

constexpr const char* kXmpTooManyProperties =
    "$$$/QVSavePlan_XmpTooManyProperties=The caption was not saved: the XMP of this picture "
    "gives more properties or elements than the program reads, so it could not be read, and a "
    "save would write over it.";

constexpr const char* kXmpTooLong =
    "$$$/QVSavePlan_XmpTooLong=The caption was not saved: the XMP of this picture is longer than "
    "the program reads, so it could not be read, and a save would write over it.";

constexpr const char* kXmpClaimsMoreThanFile =
    "$$$/QVSavePlan_XmpClaimsMoreThanFile=The caption was not saved: the Extended XMP of this "
    "picture claims more bytes than the file holds, so it could not be read, and a save would "
    "write over it.";

constexpr const char* kXmpCompressed =
    "$$$/QVSavePlan_XmpCompressed=The caption was not saved: the compressed XMP of this picture "
    "could not be read in place (it does not inflate, or another XMP chunk stands beside it), "
    "and a save would write over it.";
constexpr const char* kXmpTooManyStructures =
    "$$$/QVSavePlan_XmpTooManyStructures=The caption was not saved: this picture holds more "
    "segments, chunks, blocks, resources or fill bytes than the program walks to find its XMP, so "
    "its XMP could not be read, and a save would write over it.";
constexpr const char* kXmpFileTooLargeToCheck =
    "$$$/QVSavePlan_XmpFileTooLargeToCheck=The caption was not saved: the file is too large for "
    "the program to check its XMP, so it was not read, and a save would write over it.";

constexpr const char* kXmpTagDataExceedsFile =
    "$$$/QVSavePlan_XmpTagDataExceedsFile=The caption was not saved: the data of this picture's "
    "TIFF tags adds up to more than the file holds, so the XMP Toolkit cannot rewrite it safely.";
constexpr const char* kXmpCrowdedNamespaces =
    "$$$/QVSavePlan_XmpCrowdedNamespaces=The caption was not saved: the XMP of this picture "
    "brings more namespaces under one prefix than the program takes in, so it was not read, "
    "and a save would write over it.";

// The words of a refusal over XMP that was left out of the read.
const char* XmpUnreadableReason(QVXmpPacketCheck::Result why) {
    // A result added to QVXmpPacketCheck needs a case here: without one it falls to the default,
    // and the user reads that the XMP nests too deeply.
    switch (why) {
        case QVXmpPacketCheck::Result::kUnclosed:
            return kXmpUnclosed;
        case QVXmpPacketCheck::Result::kDeclaration:
            return kXmpDeclaration;
        case QVXmpPacketCheck::Result::kTooManyProperties:
            return kXmpTooManyProperties;
        case QVXmpPacketCheck::Result::kTooLarge:
            return kXmpTooLong;
        case QVXmpPacketCheck::Result::kClaimsMoreThanFile:
            return kXmpClaimsMoreThanFile;
        case QVXmpPacketCheck::Result::kCompressedXmp:
            return kXmpCompressed;
        case QVXmpPacketCheck::Result::kTooLargeToCheck:
            return kXmpFileTooLargeToCheck;
        case QVXmpPacketCheck::Result::kTagDataExceedsFile:
            return kXmpTagDataExceedsFile;
        case QVXmpPacketCheck::Result::kCrowdedNamespaces:
            return kXmpCrowdedNamespaces;
        case QVXmpPacketCheck::Result::kTooManyStructures:
            return kXmpTooManyStructures;
        default:
            return kXmpTooDeep;
    }
}

// Holds only while kSaveAlsoIptc is the lowest type, kSaveDeleteIptc the highest, and no number
// between them is unused. A type added outside these ends would be refused by Make.
bool IsSaveType(int32_t type) {
    return type >= QVSaveOptionsPrefs2::kSaveAlsoIptc &&
           type <= QVSaveOptionsPrefs2::kSaveDeleteIptc;
}

}  // namespace

// Starts with every block written and lets only the IPTC action depart from that. The type's range
// is not tested here, so an unknown one comes back as "write everything"; Make is what refuses it.
QVSaveRequest QVSavePlan::ActionsForSaveType(int32_t saveType) {
    QVSaveRequest request;
    request.SetAllActions(kSaveActionWrite);
    if (saveType == QVSaveOptionsPrefs2::kSaveXmpOnly) request.iptcAction = kSaveActionKeep;
    if (saveType == QVSaveOptionsPrefs2::kSaveDeleteIptc) request.iptcAction = kSaveActionRemove;
    return request;
}

// Leaves fileIsPicture and fileKind at their defaults (true and empty), so a caller that knows the
// file holds no caption has to set them before it calls Make.
QVSavePlan::Facts QVSavePlan::Gather(const QVAsset* asset, bool fileTakesIptc, bool sidecarRead) {
    Facts facts;
    facts.saveType = QVSaveOptionsPrefs2::GetTypeForSaving();
    facts.iptcSaveType = QVSaveOptionsPrefs2::GetIPTCTypeForSaving();
    if (asset)
        asset->GetSaveRequest(facts.wanted);
    else
        facts.wanted = ActionsForSaveType(facts.saveType);
    facts.xmpModule = QVxmpWrapper::GetInstance() != nullptr;
    facts.exifModule = QVMetaStreams::HasExifModule();
    facts.fileTakesIptc = fileTakesIptc;
    facts.sidecarRead = sidecarRead;
    // Only kErrTooComplex counts as unreadable XMP; any other answer of the check leaves the fact
    // false and does not stop the save here. Without an asset there is no file to check, and the
    // && skips the call.
    facts.xmpUnreadable =
        asset && CheckXmpReadable(asset->GetFile(), &facts.xmpUnreadableWhy) == kErrTooComplex;
    return facts;
}

// The plan's other members keep their defaults, so a refused plan also has no caption rule for
// Exif or TIFF and writes no sidecar.
QVSavePlan QVSavePlan::Refused(NimbErr err, const char* reason) {
    QVSavePlan plan;
    plan.iRefusal = err;
    plan.iReason = NimbLocalizer::Localize(reason);
    // A refused save touches nothing.
    plan.iRequest.SetAllActions(kSaveActionKeep);
    return plan;
}

// Where several refusals apply, the first test met decides what the user reads: the save type,
// then the kind of file, then unreadable XMP, then the missing XMP module.
QVSavePlan QVSavePlan::Make(const Facts& facts) {
    if (!IsSaveType(facts.saveType)) return Refused(kErrParam, kUnknownSaveType);
    if (!facts.fileIsPicture) {
        // The text given to Refused is replaced at once, since this reason has to name the kind of
        // file.
        QVSavePlan plan = Refused(kErrNotJPEG, "");
        plan.iReason = QVSaveReason::KindHoldsNoCaption(facts.fileKind);
        return plan;
    }
    if (facts.xmpUnreadable)
        return Refused(kErrTooComplex, XmpUnreadableReason(facts.xmpUnreadableWhy));

    // Only the three actions are copied. Streams in the wanted request stay behind, because the
    // writer fills in its own.
    QVSaveRequest request;
    request.xmpAction = facts.wanted.xmpAction;
    request.exifAction = facts.wanted.exifAction;
    request.iptcAction = facts.wanted.iptcAction;
    // A file without an IPTC block of its own has none to write or remove.
    if (!facts.fileTakesIptc) request.iptcAction = kSaveActionKeep;

    // Reads the IPTC action after the step above may have set it to keep. Example without the
    // module: XMP and IPTC are both wanted, but the file takes no IPTC; the IPTC action is now
    // keep, so the save is refused, and the wanted action, still write, selects
    // kXmpOnlyFileRefused. A JPEG with the same wishes goes on with its XMP kept.
    if (!facts.xmpModule) {
        // Nothing can map the caption into XMP. A save that would keep the
        // caption only there would lose it while reporting success, so it is
        // refused before anything is written; otherwise the file's XMP stays
        // exactly as it is.
        if (request.xmpAction != kSaveActionKeep && request.iptcAction != kSaveActionWrite)
            return Refused(kErrUnsupported, facts.wanted.iptcAction != kSaveActionWrite
                                                ? kXmpOnlySaveRefused
                                                : kXmpOnlyFileRefused);
        request.xmpAction = kSaveActionKeep;
    }
    // Exif is touched only while its module is there to show and edit it.
    if (!facts.exifModule) request.exifAction = kSaveActionKeep;

    QVSavePlan plan;
    plan.iRequest = request;
    // The caption fields follow the Exif action the mode wanted: written with
    // the Exif record, kept in step where the file has them while the rest of
    // Exif is kept, removed with Exif.
    switch (facts.wanted.exifAction) {
        case kSaveActionWrite:
            plan.iExifCaption = plan.iTiffCaption = ExifCaption::kAllTags;
            break;
        case kSaveActionKeep:
            plan.iExifCaption = plan.iTiffCaption = ExifCaption::kPresentTags;
            break;
        case kSaveActionRemove:
            plan.iExifCaption = ExifCaption::kNone;
            // A TIFF's IFD0 stays when its Exif goes: the tags it has there
            // must not keep an old text.
            plan.iTiffCaption = ExifCaption::kPresentTags;
            break;
    }
    // While this is false GetExifCaption answers kNone, whatever the switch chose, but
    // GetTiffCaption does not look at it. So a wanted Exif write without the module still gives
    // kAllTags for a TIFF's own tags.
    plan.iExifModule = facts.exifModule;
    // The cast meets only known types, as the first test of Make refused the others.
    plan.iSaveType = QVSaveOptionsPrefs2::SaveType(facts.saveType);
    plan.iIptcSaveType = facts.iptcSaveType;
    // Tests the final XMP action, not the wanted one: without the XMP module it is keep by now,
    // and the sidecar is left alone too.
    plan.iWritesSidecar = facts.sidecarRead && request.xmpAction == kSaveActionWrite;
    return plan;
}
