#pragma once
// The caption fields the user changed, put into the Exif record of a PNG or
// a Photoshop document (QVContainerExif) by the rules of every other save
// road (QVExifCaption::PutChanged): only the changed fields, into the tags
// the rule allows, every other tag with its bytes. A PNG's legacy text
// chunks that carry Exif or IPTC as hex (QVPngRawProfile) follow too: their
// Exif by the same rule, their IIM as the save writes it for any file
// (QVAnpaInfo::WriteIIMForSave), in the form the chunk was found in. No such
// chunk is added to a file that lacks it. The toolkit that writes these
// files leaves all of them as they were; this runs on the toolkit's copy
// before the copy is checked and committed, so the packet and the native
// records reach the file in one step or not at all.
//
// Static only.

#include <QByteArray>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "assets/QVExifCaption.h"
#include "assets/QVSavePlan.h"
#include "nimb/NimbTypes.h"

class QVAnpaInfo;

class QVContainerExifCaption {
public:
    // The IIM a save writes over `current`, the IIM a chunk holds now.
    using IimForSave = std::function<std::vector<uint8_t>(std::span<const uint8_t> current)>;

    // Updates the file at `nativePath`, the program's own copy, in place.
    // Without `iim` the IIM of legacy chunks stays as it is. kNoErr also when
    // the file holds no record or nothing changes; kErrCorrupt with
    // `outDamaged` naming the keyword when a legacy text chunk is damaged
    // (nothing of the copy was changed then); the codes of QVContainerExif,
    // QVPngRawProfile and of the record's update otherwise, after which the
    // copy is broken and must be thrown away.
    [[nodiscard]] static NimbErr PutChangedIntoCopy(const QByteArray& nativePath,
                                                    const QVAnpaInfo& record,
                                                    const QVExifCaption::Fields& shown,
                                                    QVSavePlan::ExifCaption rule,
                                                    const IimForSave& iim = {},
                                                    std::string* outDamaged = nullptr);
};
