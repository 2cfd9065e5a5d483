#pragma once
// The caption fields the user changed, put into the Exif record of a PNG or
// a Photoshop document (QVContainerExif) by the rules of every other save
// road (QVExifCaption::PutChanged): only the changed fields, into the tags
// the rule allows, every other tag with its bytes. The toolkit that writes
// these files leaves their Exif as it was; this runs on the toolkit's copy
// before the copy is checked and committed, so the packet and the Exif
// record reach the file in one step or not at all.
//
// Static only.

#include <QByteArray>

#include "assets/QVExifCaption.h"
#include "assets/QVSavePlan.h"
#include "nimb/NimbTypes.h"

class QVAnpaInfo;

class QVContainerExifCaption {
public:
    // Updates the file at `nativePath`, the program's own copy, in place.
    // kNoErr also when the file holds no Exif record or no tag changes; the
    // codes of QVContainerExif and of the record's update otherwise, after
    // which the copy is broken and must be thrown away.
    [[nodiscard]] static NimbErr PutChangedIntoCopy(const QByteArray& nativePath,
                                                    const QVAnpaInfo& record,
                                                    const QVExifCaption::Fields& shown,
                                                    QVSavePlan::ExifCaption rule);
};
