#pragma once
// The export of captions into a batch file: one line per picture, the values
// of the structure's active columns in order, joined by the field separator
// and ended by the record separator, encoded directly into the structure's
// encoding (UTF-8 without a byte order mark, Mac Roman, Windows-1252).
//
// A line goes out only when reading the file back gives exactly its values:
// a picture whose values hold a character the encoding cannot hold, or a
// separator (which the import would take for the end of the value), is left
// out and named with the reason. Folders have no caption and are skipped.
// The file-name column holds the picture's file name, as agencies' systems
// read it; pictures of one name from several folders give lines the import
// cannot tell apart, and the export names them.
// The values of a picture open in an editor are the editor's, unsaved edits
// included, for the fields it shows.
//
// The file is written whole, through a temporary file and a rename: an
// existing file is never emptied first, and a failed write leaves no part
// of the new one.

#include <QByteArray>
#include <QStringList>
#include <vector>

#include "modules/portling/QVPortlingStructure.h"
#include "nimb/NimbObject.h"

class QVAnpaInfo;
class QVAsset;
class QVAssetHandler;
class QVEditor;

class QVBatchExport {
public:
    static constexpr const char* kTempBaseName = "QVTempIPTCValues";

    explicit QVBatchExport(const QVPortlingStructure& structure);

    // The pictures to export: the handler's marked ones, or all of them when
    // none is marked, in the handler's order; folders left out.
    static std::vector<QVAsset*> AssetsToExport(const QVAssetHandler& handler);

    // Adds the picture's line; false (the picture named among the failed)
    // when it cannot be written faithfully.
    bool AddAsset(QVAsset* asset);

    // The values of the active columns in order. `editor`/`editorRecord` may be null.
    std::vector<NimbWString> Values(QVAsset& asset, const QVAnpaInfo& record,
                                    const QVEditor* editor, const QVAnpaInfo* editorRecord) const;
    // The values of the active columns, joined by the field separator,
    // without the record separator. `editor`/`editorRecord` may be null.
    NimbWString BuildLine(QVAsset& asset, const QVAnpaInfo& record, const QVEditor* editor,
                          const QVAnpaInfo* editorRecord) const;
    // The text of one column.
    NimbWString ValueText(const QVPortlingStructure::Item& item, QVAsset& asset,
                          const QVAnpaInfo& record) const;

    const QByteArray& GetBytes() const { return iBytes; }
    int32_t GetWritten() const { return iWritten; }
    // "name (reason)" of each picture left out.
    const QStringList& GetFailed() const { return iFailed; }
    // "name: n lines" of each name that more than one written line bears.
    QStringList GetSharedNames() const;

    // The text of a field of the record as a column holds it: every value
    // of a repeatable dataset (two by-lines), joined by the separator (null:
    // the record's default).
    static NimbWString FieldText(const QVAnpaInfo& record, int32_t recordNumber, int32_t dataset,
                                 const NimbWString* separator);

    // Writes the file whole (temporary file, then rename).
    [[nodiscard]] static NimbErr WriteFile(const NimbWString& path, const QByteArray& bytes);
    // A fresh caption record with the values an open editor shows for the
    // picture; null when no editor shows it.
    static NimbPtr<QVAnpaInfo> GetEditorRecord(QVAsset* asset, QVEditor** outEditor = nullptr);

private:
    QVPortlingStructure iStructure;
    QByteArray iBytes;
    int32_t iWritten = 0;
    QStringList iFailed;
    // Written lines by picture name, in the order first written.
    std::vector<std::pair<NimbWString, int32_t>> iNames;
};
