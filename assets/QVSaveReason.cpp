/*
 * Puts the reasons for a refused or incomplete save into words the user can read. Most functions
 * localize a sentence and then fill its numbered marks with the file's name, its kind, an error
 * number or a shorter clause. Refusal starts from an error code alone, OwnCheck puts the finding
 * of the check after a toolkit write before the code, and the rest each word one known case.
 * Nothing here looks at the file's contents or changes it, so a sentence saying that the file was
 * left as it was holds only if the caller picks it in that state.
 */
#include "assets/QVSaveReason.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "assets/QVXmpBridgeCheck.h"
#include "formats/QVExifInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbSaveFailureText.h"

namespace {

// Without a file the name is empty, and the sentence shows an empty pair of quotes.
NimbWString NameOf(const NimbFile* file) { return file ? file->GetName() : NimbWString(); }

}  // namespace

namespace {

// The failures of the system that the code's words tell.
constexpr NimbErr kToldByCode[] = {
    kErrUserCancelled,     kErrDiskFull,         kErrIO,         kErrEOF,
    kErrFileNotFound,      kErrFileBusy,         kErrPermission, kErrFileLocked,
    kErrNotOwner,          kErrNotAFile,         kErrMemFull,    kErrDuplicateFile,
    kErrSavedNotConfirmed, kErrFileBeingWritten,
};

// Pairs a code with a clause, not a sentence: Refusal sets it after "was not saved: " and adds the
// full stop, so a text here starts in lower case and ends without one.
struct RefusalWords {
    NimbErr err;
    const char* text;
};

// A code belongs either here or in kToldByCode. One that is in neither is shown to the user as a
// bare number.
constexpr RefusalWords kRefusals[] = {
    {kErrTooLarge,
     "$$$/QVSaveReason_TooLarge=a block of its metadata would not fit where the file keeps it"},
    {kErrCorrupt, "$$$/QVSaveReason_Corrupt=its structure breaks the rules of its format"},
    {kErrNotJPEG, "$$$/QVSaveReason_NotJpeg=it no longer reads as a JPEG file"},
    {kErrUnsupported,
     "$$$/QVSaveReason_Unsupported=the program writes no caption into this kind of file"},
    {kErrTooComplex,
     "$$$/QVSaveReason_TooComplex=its structure asks for more reading than a sound file does"},
    {kErrTrailerNotAdjustable,
     "$$$/QVSaveReason_Trailer=it ends in an AFCP trailer whose offsets this program cannot "
     "adjust"},
    {kErrXmpException, "$$$/QVSaveReason_Toolkit=the XMP Toolkit failed on it"},
    {kErrNotOpen, "$$$/QVSaveReason_NotOpen=the save had no file to write"},
};

}  // namespace

// kNoErr counts as told, so QVSaveOutcome::Failed adds no words for it. For the codes in the list
// the reason stays empty too, and whoever shows the outcome has to word the code.
bool QVSaveReason::IsToldByCode(NimbErr err) {
    return err == kNoErr || std::ranges::find(kToldByCode, err) != std::end(kToldByCode);
}

// Looks the code up in kRefusals and sets its clause into a full sentence. For kErrCorrupt without
// a file the default text reads: The caption was not saved: its structure breaks the rules of its
// format.
NimbWString QVSaveReason::Refusal(NimbErr err, const NimbFile* file) {
    NimbWString words;
    for (const RefusalWords& refusal : kRefusals)
        if (refusal.err == err) words = NimbLocalizer::Localize(refusal.text);
    // A code of no known refusal (a program fault, a number of the toolkit's)
    // is named, for a report of the fault.
    if (words.isEmpty())
        words = NimbLocalizer::Localize("$$$/QVSaveReason_Other=the save stopped with error ^1")
                    .replace(QStringLiteral("^1"), QString::number(int32_t(err)));
    // QVSaveOutcome::Failed comes this way, as it knows no file. The sentence then neither names a
    // file nor says that one was left as it was.
    if (!file)
        return NimbLocalizer::Localize(
                   "$$$/QVSaveReason_RefusedNoFile=The caption was not saved: ^1.")
            .replace(QStringLiteral("^1"), words);
    // The name goes in last, so a file name that itself holds "^1" is shown unchanged.
    return NimbLocalizer::Localize(
               "$$$/QVSaveReason_Refused=The caption of \"^0\" was not saved: ^1. The file was "
               "left as it was.")
        .replace(QStringLiteral("^1"), words)
        .replace(QStringLiteral("^0"), NameOf(file));
}

// Reads the format as four characters, highest byte first: 0x504E4720 gives "PNG " and, trimmed,
// "PNG". Where that does not start with a letter, the file's extension in capitals stands in, and
// without a file the result is empty.
NimbWString QVSaveReason::FileKindName(uint32_t format, const NimbFile* file) {
    const char code[4] = {char(format >> 24), char(format >> 16), char(format >> 8), char(format)};
    // The length is passed because the array has no closing zero.
    QString name = QString::fromLatin1(code, 4).trimmed();
    // The toolkit names a file it does not know with blanks.
    if (name.isEmpty() || !name.at(0).isLetter())
        name = file ? file->GetExtension().toUpper() : NimbWString();
    // Tested after the fallback, so a PSD known only by its extension is called Photoshop as well.
    return name == QLatin1String("PSD") ? QStringLiteral("Photoshop") : name;
}

// The finding is not a parameter: it is asked from QVXmpBridgeCheck, so call this while the last
// finding there is still the one of this save. A finding other than kPassed outweighs `err`, which
// is then not looked at.
NimbWString QVSaveReason::OwnCheck(NimbErr err, uint32_t format, const NimbFile* file) {
    const char* why = nullptr;
    switch (QVXmpBridgeCheck::LastFinding()) {
        case QVXmpBridgeCheck::Finding::kPacketRefused:
            why =
                "$$$/QVHFSSupplier::WhyPacketRefused=its XMP cannot be read safely (it nests "
                "too deeply or is not closed), so a save would write over it";
            break;
        case QVXmpBridgeCheck::Finding::kOriginalDamaged:
            why =
                "$$$/QVHFSSupplier::WhyOriginalDamaged=the structure of this ^2 file runs past "
                "its end, so its image cannot be checked after the write";
            break;
        case QVXmpBridgeCheck::Finding::kCopyUnreadable:
            why =
                "$$$/QVHFSSupplier::WhyCopyUnreadable=the ^2 file the XMP Toolkit wrote could "
                "not be read back";
            break;
        case QVXmpBridgeCheck::Finding::kImageChanged:
            why =
                "$$$/QVHFSSupplier::WhyImageChanged=the XMP Toolkit changed the image data of "
                "this ^2 file";
            break;
        case QVXmpBridgeCheck::Finding::kPacketDiffers:
            why =
                "$$$/QVHFSSupplier::WhyPacketDiffers=the ^2 file the XMP Toolkit wrote does not "
                "hold the XMP as it was given";
            break;
        // Leaves `why` null, so that the error code gives the words below.
        case QVXmpBridgeCheck::Finding::kPassed:
            break;
    }
    // The TIFF test has to stand before the general kErrUnsupported one, which would take its
    // cases. Example: kErrUnsupported with format TIFF and a file ending in .arw speaks of "ARW
    // raw files"; with no file or no extension it says "such raw files".
    NimbWString words;
    if (why)
        words = NimbLocalizer::Localize(why);
    else if (err == kErrUnsupported && format == FourCC("TIFF"))
        // A TIFF structure the generic supplier serves is a raw file under a
        // name no writer of the program knows (ARW, ORF, PEF, ...).
        words = NimbLocalizer::Localize(
                    "$$$/QVHFSSupplier::WhyNoRawWriter=the program has no writer for ^3 raw "
                    "files, and writes nothing into them")
                    .replace(QStringLiteral("^3"), file && !file->GetExtension().isEmpty()
                                                       ? file->GetExtension().toUpper()
                                                       : QStringLiteral("such"));
    else if (err == kErrUnsupported)
        words = NimbLocalizer::Localize(
            "$$$/QVHFSSupplier::WhyNoXmpHandler=the XMP Toolkit writes no XMP into this ^2 file");
    else
        words = ErrorReasonText(err);
    // The last resort for a code that ErrorReasonText has no words for.
    if (words.isEmpty()) words = ErrorCodeText(err);
    // Done once for all branches; a clause without the mark passes through unchanged. It has to
    // come before the clause is set into the sentence, whose own marks are only ^1 and ^0.
    words.replace(QStringLiteral("^2"), FileKindName(format, file));
    return NimbLocalizer::Localize(
               "$$$/QVHFSSupplier::MsgXmpNotWritten=The caption of \"^0\" "
               "was not saved: ^1. The file was left as it was.")
        .replace(QStringLiteral("^1"), words)
        .replace(QStringLiteral("^0"), NameOf(file));
}

namespace {

// "a WAV", "an MP3": the article as the name is spoken.
NimbWString WithArticle(const NimbWString& kind) {
    // Names starting with MP are spelled out when spoken ("em"), so MP4 gets "an" although M is no
    // vowel; AVI gets "an" by its first letter, WAV gets "a". An empty kind must not come here,
    // and KindHoldsNoCaption returns before that.
    const bool vowel = kind.startsWith(QLatin1String("MP")) ||
                       QStringLiteral("AEIOU").contains(kind.left(1).toUpper());
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + kind;
}

}  // namespace

// QVSavePlan::Make uses this for its refusal of a file that is no picture. The article is part of
// what replaces the mark, so the sentence itself must not hold one.
NimbWString QVSaveReason::KindHoldsNoCaption(const NimbWString& kind) {
    if (kind.isEmpty())
        return NimbLocalizer::Localize(
            "$$$/QVSavePlan_NotAPicture=The caption was not saved: the file is not a picture, "
            "and cannot hold a caption here.");
    return NimbLocalizer::Localize(
               "$$$/QVSavePlan_KindHoldsNoCaption=The caption was not saved: ^0 file cannot "
               "hold a caption here.")
        .replace(QStringLiteral("^0"), WithArticle(kind));
}

// `formatError` chooses between two sentences: the toolkit rejects the file's structure, or it
// failed while writing. The toolkit's own number is shown as it is, in decimal.
NimbWString QVSaveReason::ToolkitNumber(int32_t number, bool formatError, uint32_t format,
                                        const NimbFile* file) {
    return NimbLocalizer::Localize(
               formatError
                   ? "$$$/QVHFSSupplier::MsgToolkitFormat=The caption of \"^0\" was not saved: "
                     "the XMP Toolkit does not accept the structure of this ^2 file (its error "
                     "^1). The file was left as it was."
                   : "$$$/QVHFSSupplier::MsgToolkitFailed=The caption of \"^0\" was not saved: "
                     "the XMP Toolkit failed while writing this ^2 file (its error ^1). The file "
                     "was left as it was.")
        .replace(QStringLiteral("^0"), NameOf(file))
        .replace(QStringLiteral("^1"), QString::number(number))
        .replace(QStringLiteral("^2"), FileKindName(format, file));
}

NimbWString QVSaveReason::LegacyChunkDamaged(const NimbFile* file, const std::string& chunk) {
    return NimbLocalizer::Localize(
               "$$$/QVHFSSupplier::MsgLegacyChunkDamaged=The caption of \"^0\" was not "
               "saved: a legacy text chunk of the picture (\"^1\") is damaged, and its "
               "old caption would stay. The file was left as it was.")
        .replace(QStringLiteral("^0"), NameOf(file))
        .replace(QStringLiteral("^1"), QString::fromStdString(chunk));
}

// Uses the %1 of QString::arg instead of the ^ marks, and sets all the fields into it as one list
// parted by commas.
NimbWString QVSaveReason::IptcClash(const QStringList& fields) {
    return QStringLiteral(
               "The picture holds several IPTC blocks that give %1 different values; a save "
               "would keep only one of them.")
        .arg(fields.join(QStringLiteral(", ")));
}

// Fits only one state: the sidecar has been replaced and the picture's own write then failed. The
// whole path is shown, with the platform's separators, so that the user can find the sidecar.
NimbWString QVSaveReason::PairSplit(const NimbWString& sidecarPath) {
    return NimbLocalizer::Localize(
               "$$$/QVHFSSupplier::MsgPairSplit=The picture could not be saved, but its XMP "
               "sidecar file \"^0\" already holds the new caption. The picture keeps its "
               "caption, and the next save writes both again.")
        .replace(QStringLiteral("^0"), QDir::toNativeSeparators(sidecarPath));
}

// Says that neither file was touched, so it may be given only before the picture or the sidecar is
// written. Only the sidecar's name is shown, not its folder.
NimbWString QVSaveReason::SidecarBeingWritten(const NimbWString& sidecarPath) {
    return NimbLocalizer::Localize(
               "$$$/QVSaveReason_SidecarBeingWritten=The caption was not saved: another program "
               "is still writing its XMP sidecar file “^0”. The picture and its sidecar "
               "were left as they were.")
        .replace(QStringLiteral("^0"), QFileInfo(sidecarPath).fileName());
}

// Words for a save that went through, so they belong in the notes of a QVSaveOutcome and not in
// its reason, which stands for a failure.
NimbWString QVSaveReason::ContinuationNotCarried(const NimbFile* file) {
    return NimbLocalizer::Localize(
               "$$$/QVJPEGSupplier::MsgContinuationNotCarried=\"^0\" was saved, but the "
               "properties of its Extended XMP could not be read (it is damaged or a part of "
               "it is missing) and were not carried over. Its bytes stay in the file; the new "
               "XMP no longer names them.")
        .replace(QStringLiteral("^0"), NameOf(file));
}

// The limit shown comes from QVExifInfo::kMaxJpegExifSize, so the text follows that constant when
// it changes.
NimbWString QVSaveReason::ExifCaptionTooLarge(const NimbFile* file) {
    return NimbLocalizer::Localize(
               "$$$/QVJPEGSupplier::MsgExifCaptionTooLarge=The caption of \"^0\" was not saved: "
               "the file's Exif keeps a copy of the caption, by-lines and copyright "
               "(ImageDescription, Artist, Copyright), and with this caption its Exif segment "
               "would be larger than the ^1 bytes a JPEG segment holds. The file was left as it "
               "was.")
        .replace(QStringLiteral("^1"), QString::number(QVExifInfo::kMaxJpegExifSize))
        .replace(QStringLiteral("^0"), NameOf(file));
}

// For XMP that needs dividing because one segment cannot hold it; it says the file was left as it
// was, so the division has to be tried before the file is replaced.
NimbWString QVSaveReason::ExtendedXmpFailed(const NimbFile* file) {
    return NimbLocalizer::Localize(
               "$$$/QVJPEGSupplier::MsgExtendedXmpFailed=The caption of \"^0\" was not saved: "
               "its XMP is larger than a JPEG segment holds, and it could not be divided into "
               "a first part and Extended XMP. The file was left as it was.")
        .replace(QStringLiteral("^0"), NameOf(file));
}
