#pragma once
// The import of one batch file, record by record, into the pictures of one
// asset handler (the folder of the front gallery or editor).
//
// A record names its picture in the file-name column; the picture is looked
// up by its name among the handler's pictures only (a name with a path
// separator names none). A name that several of the handler's pictures bear
// (a gallery of subfolders) names none of them for sure: such a record goes
// into no picture and is named in the report. Each other value goes into the picture's caption
// by its column's insert mode, for every field alike, dates and urgency
// included (a date or an urgency holds one value: Add and Insert at top take
// the new one whole). Only columns bound to a field definition are imported,
// never one of the envelope record 1. A date that is empty is left out, one
// that is no date of the structure's format is left out and named; an
// urgency that is no urgency likewise.
//
// A picture open in an editor gets the values there, unsaved, in the fields
// the editor shows. Any other picture is saved through the asset's own save
// (the save plan keeps IPTC, XMP and Exif in step); a picture that changes
// nothing is not written. A failed save is collected with its reason and the
// import goes on with the next record; the report names every picture that
// was not updated, not found, or whose texts had to be shortened.

#include <QStringList>
#include <functional>
#include <vector>

#include "modules/portling/QVBatchParser.h"
#include "modules/portling/QVPortlingStructure.h"

class QVAnpaInfo;
class QVAsset;
class QVAssetHandler;

class QVBatchImport {
public:
    // A batch file larger than this is refused before it is read: it would
    // be no caption list but a mistake (or another kind of file).
    static constexpr int64_t kMaxBatchFileBytes = int64_t(64) << 20;

    struct Report {
        int32_t recordsRead = 0;
        int32_t filesFound = 0;
        // Found pictures whose values went in (saved, open in an editor, or
        // already holding them).
        int32_t updated = 0;
        // "name (reason)" of each found picture that was not updated.
        QStringList notUpdated;
        // Names of records whose picture is not among the handler's.
        QStringList notFound;
        // "name matches n pictures" of records applied to none of them.
        QStringList ambiguous;
        // "name: field “value” (why)" of values left out.
        QStringList valuesLeftOut;
        // "name: 2:120 Caption/Abstract" of texts the save shortened.
        QStringList textsCut;
        // Pictures open in an editor: the values wait there to be saved.
        QStringList inEditors;
        // A save replaced a file the system could not confirm on disk.
        bool unconfirmed = false;
    };

    // Where one value did not go in.
    struct LeftOut {
        int32_t record = 0;
        int32_t dataset = 0;
        NimbWString value;
        NimbWString why;
    };

    QVBatchImport(const QVPortlingStructure& structure, QVAssetHandler* handler);

    // The whole file (never created; a regular file only; at most
    // kMaxBatchFileBytes, kErrTooLarge beyond).
    [[nodiscard]] static NimbErr ReadBatchFile(const NimbWString& path, QByteArray& outBytes);
    // The bytes as text in the structure's encoding; a UTF-8 byte order mark
    // is left out. kErrCorrupt for bytes that are no UTF-8 when UTF-8 is
    // chosen, kErrParam for an encoding this program does not know.
    [[nodiscard]] static NimbErr Decode(const QByteArray& bytes, int32_t encoding,
                                        NimbWString& outText);

    // Applies one record (QVBatchParser's); true.
    bool ApplyRecord(const QVBatchParser::Record& record);
    // The picture the record names; null when it names none of the
    // handler's, or several (`outMatches` then counts them).
    QVAsset* FindRecordAsset(const QVBatchParser::Record& record, NimbWString* outName = nullptr,
                             int32_t* outMatches = nullptr);

    const Report& GetReport() const { return iReport; }
    // A folder's flush after the saves could not be confirmed.
    void NoteUnconfirmed() { iReport.unconfirmed = true; }

    // Puts the record's values into a caption record by the columns' insert
    // modes. `shows` says whether a field may be written (an open editor's
    // fields); it may be empty. Answers the fields it changed as record and
    // dataset pairs; values left out are added to `outLeftOut`.
    static std::vector<std::pair<int32_t, int32_t>> ApplyValues(
        QVAnpaInfo& target, const QVBatchParser::Record& values,
        const std::vector<QVPortlingStructure::Item>& items, int32_t dateFormat,
        const std::function<bool(int32_t record, int32_t dataset)>& shows,
        std::vector<LeftOut>& outLeftOut);
    // A date of the format as eight digits CCYYMMDD; empty when it is none.
    static NimbWString ParseDate(const NimbWString& value, int32_t dateFormat);
    // Whether a name from a batch line can be a picture's name in a folder.
    static bool IsPlainName(const NimbWString& name);

private:
    void ApplyToEditor(QVAsset* asset, const NimbWString& name,
                       const QVBatchParser::Record& record);
    void ApplyToFile(QVAsset* asset, const NimbWString& name, const QVBatchParser::Record& record);
    void NoteLeftOut(const NimbWString& name, const std::vector<LeftOut>& leftOut);

    QVPortlingStructure iStructure;
    QVAssetHandler* iHandler;
    Report iReport;
};
