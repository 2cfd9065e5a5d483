#pragma once
// Developer tool for the localisation tables: converts an old tab-separated
// string table into a localisation table, builds a German table by merging the
// translations of an old German table into the current English one, and
// rewrites a table with a fresh byte-order mark and CR LF line ends.
//
// Localisation tables are UTF-16 in host (little-endian) byte order, beginning
// with U+FEFF, one entry a line: "$$$/key=text" in double quotes. A double
// quote inside a text is written as \" so the entry's end stays unambiguous.
// Tables in the other byte order (mark FE FF) are read with their units swapped.

#include <QByteArray>
#include <vector>

#include "nimb/NimbMessageHandler.h"

class NimbStream;

class QVBuildGermanZString : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVBuildGermanZString)
public:
    static constexpr uint32_t kCmdConvert = FourCC("st01");
    static constexpr uint32_t kCmdMerge = FourCC("st02");
    static constexpr uint32_t kCmdByteOrder = FourCC("st03");
    // What the merge appends to a text the old table has no translation for.
    static constexpr const char* kUntranslatedMark = "PleaseAddGerman";
    // Lines longer than this (in units) are cut: no table has such lines.
    static constexpr int64_t kMaxLineUnits = 1 << 20;

    QVBuildGermanZString();
    ~QVBuildGermanZString() override;

    // Makes the tool, runs the operation of the command ('st01' convert, 'st02'
    // merge, 'st03' byte order; any other: convert with Shift held, else
    // merge), deletes the tool. Answers the operation's result.
    static NimbErr Run(uint32_t command);

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // The operations: each asks for its files, then converts.
    // kErrUserCancelled when a dialog was cancelled (nothing is written).
    virtual NimbErr ConvertByteOrder();
    virtual NimbErr MergeGerman();
    virtual NimbErr ConvertOldTable();

    // The conversions themselves, on whole files' bytes.
    static QByteArray ConvertOldTableBytes(const QByteArray& oldTable);
    static QByteArray MergeGermanBytes(const QByteArray& current, const QByteArray& oldGerman);
    static QByteArray ConvertByteOrderBytes(const QByteArray& table);

    // One line without its end; CR LF, LF CR, CR CR and LF LF each end one
    // line. Empty at the end of the stream.
    static NimbWString ReadWideLine(NimbStream& stream);
    static QByteArray ReadLine8(NimbStream& stream);
    static void StreamWriteUniChars(NimbStream& stream, const char16_t* chars, int64_t count);
    // Copies at most 2 x count bytes; answers how many units were read.
    static int64_t StreamReadUniChars(NimbStream& stream, char16_t* buffer, int64_t count);

    // Whether a line is a table entry: "$$$/key=text" in double quotes.
    static bool IsEntry(const NimbWString& line);

private:
    // Asks for the input files and the output file; false (nothing chosen
    // kept) when any dialog was cancelled.
    static bool ChooseFiles(const std::vector<NimbWString>& prompts, const NimbWString& defaultName,
                            bool defaultFromInput, std::vector<NimbWString>& outInputs,
                            NimbWString& outOutput);
};
