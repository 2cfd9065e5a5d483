#pragma once
// The one decision of what a caption save does with each metadata block of a
// file, for every road a save takes (an editor's save, a multi-file save, a
// batch insert, the batch writers of the plug-ins): from the save
// preferences, the modules present and the kind of file it says which blocks
// the save writes, keeps or removes (a QVSaveRequest without its streams),
// where the caption fields go in Exif (GetExifCaption), or refuses the save
// with a code and a reason before anything is written. The writers (the
// JPEG, TIFF and generic suppliers) fill in the streams and carry the plan
// out; they do not decide again.
//
// Make is a pure function of its facts, so every rule can be tried without
// files or modules; Gather reads the facts from the running program.

#include <cstdint>

#include "formats/QVSaveRequest.h"
#include "formats/QVXmpPacketCheck.h"
#include "nimb/NimbTypes.h"
#include "shell/QVSaveOptionsPrefs2.h"

class QVAsset;

class QVSavePlan {
public:
    // Where the caption, by-lines and copyright the user changed go in Exif
    // (270 ImageDescription, 315 Artist, 33432 Copyright of IFD0; see
    // QVExifCaption). MWG readers take Exif first where it is there, so a tag
    // the file holds must follow the caption in every IPTC save mode but the
    // one that removes Exif.
    enum class ExifCaption : int32_t {
        kNone = 0,     // nowhere: the save removes Exif ('Sa10'), or is refused
        kPresentTags,  // only into tags the file already holds, none added ('Sa01')
        kAllTags,      // with the Exif record the save writes: wherever the file has Exif
    };

    // What the decision is made from.
    struct Facts {
        // The save type as stored; a value out of range is refused.
        int32_t saveType = QVSaveOptionsPrefs2::kSaveAlsoIptc;
        // Which IIM datasets go with the XMP save (MWG or all of them).
        int32_t iptcSaveType = QVSaveOptionsPrefs2::kSaveIptcAll;
        // What the save type and the asset's save kind (the IPTC or the Exif
        // side of the editor, with their modes) ask for.
        QVSaveRequest wanted;
        bool xmpModule = false;
        bool exifModule = false;
        // The file has an IPTC block of its own that the program writes
        // (JPEG, TIFF, raw); other files keep a caption only in XMP.
        bool fileTakesIptc = true;
        // The file can hold a caption: a picture by its first bytes, whatever
        // its name, or a file of another kind whose XMP packet is updated in
        // place. False for any other file (a sound, a text, a WebP without a
        // packet): it takes no caption in any form.
        bool fileIsPicture = true;
        // What such a file is ("WAV"), for the refusal; empty when its kind
        // is not known here.
        NimbWString fileKind;
        // The caption was read from an XMP sidecar, which a save keeps in step.
        bool sidecarRead = false;
        // The file or its sidecar holds XMP that was left out of the read
        // (it nests too deeply, is not closed, gives too many properties, is
        // too long or claims more than the file): nothing may be written
        // over what could not be read. `xmpUnreadableWhy` tells which.
        bool xmpUnreadable = false;
        QVXmpPacketCheck::Result xmpUnreadableWhy = QVXmpPacketCheck::Result::kTooDeep;
    };

    // The facts of a save of the asset; without one, the program-wide
    // preferences alone.
    static Facts Gather(const QVAsset* asset, bool fileTakesIptc, bool sidecarRead);
    // The actions a save type asks for before any save kind is applied:
    // everything written, IPTC kept or removed as the type says.
    static QVSaveRequest ActionsForSaveType(int32_t saveType);

    static QVSavePlan Make(const Facts& facts);

    // kNoErr when the save may go on; else the code to answer (kErrParam
    // for an unknown save type, kErrNotJPEG for a file that cannot
    // hold a caption, kErrTooComplex for a file whose XMP could
    // not be read, kErrUnsupported when the caption could only go
    // into XMP and no XMP module is there to write it).
    [[nodiscard]] NimbErr GetRefusal() const { return iRefusal; }
    bool IsRefused() const { return iRefusal != kNoErr; }
    // Why the save was refused, ready to show; empty when it was not.
    const NimbWString& GetReason() const { return iReason; }
    // The blocks' actions; the streams are empty for the writer to fill.
    const QVSaveRequest& GetRequest() const { return iRequest; }
    QVSaveOptionsPrefs2::SaveType GetSaveType() const { return iSaveType; }
    int32_t GetIptcSaveType() const { return iIptcSaveType; }
    // Whether the sidecar the caption came from is written with the file.
    bool WritesSidecar() const { return iWritesSidecar; }
    // The rule for the Exif block's three caption tags (a JPEG's APP1). kNone
    // without the Exif module: Exif is touched only while its module is there.
    ExifCaption GetExifCaption() const { return iExifModule ? iExifCaption : ExifCaption::kNone; }
    // The rule for the same three tags in a TIFF-structured file's own IFD0,
    // where they are TIFF tags as well: written with the file's IPTC (tag
    // 33723) also without the Exif module, and kept when the save removes
    // Exif, so those the file holds then follow the caption (kPresentTags).
    ExifCaption GetTiffCaption() const { return iTiffCaption; }

private:
    static QVSavePlan Refused(NimbErr err, const char* reason);

    NimbErr iRefusal = kNoErr;
    NimbWString iReason;
    QVSaveRequest iRequest;
    QVSaveOptionsPrefs2::SaveType iSaveType = QVSaveOptionsPrefs2::kSaveAlsoIptc;
    int32_t iIptcSaveType = QVSaveOptionsPrefs2::kSaveIptcAll;
    bool iWritesSidecar = false;
    ExifCaption iExifCaption = ExifCaption::kNone;
    ExifCaption iTiffCaption = ExifCaption::kNone;
    bool iExifModule = false;
};
