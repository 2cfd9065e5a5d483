#pragma once
// The caption record of one image: the IPTC-IIM envelope (record 1) and
// application (record 2) values the program knows by name, the program's own
// fields that IIM has no dataset for, the data of record 13, and every other
// dataset kept byte for byte. Reads and writes the IIM byte form.
//
// IIM bytes travel in memory: a read takes a span, a write appends to a byte
// vector.

#include <QStringList>
#include <QVarLengthArray>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/QVAnpaData.h"
#include "formats/QVIimLimits.h"
#include "nimb/NimbObject.h"

// The search of FindText: the text as the user typed it. Without
// caseSensitive letters compare by their case folding, one with one, so
// counts and places are those of the fields as they stand.
struct QVAnpaSearch {
    uint8_t caseSensitive = 0;
    uint8_t wholeWords = 0;
    NimbWString text;
};

// One field FindText looks through: where its value lives and what joins the
// items of a list value. The caller (the editor's field definitions in the
// program) decides which fields and in which order.
struct QVAnpaSearchField {
    int32_t record = -1;
    int32_t dataset = -1;
    NimbWString separator;
};

class QVAnpaInfo : public NimbObject {
    NIMB_DECLARE_CLASS(QVAnpaInfo)
public:
    using Bytes = std::vector<uint8_t>;
    using KeptList = std::vector<NimbPtr<QVAnpaData>>;

    static constexpr uint16_t kEnvelopeTag = 0x1C01;
    static constexpr uint16_t kApplicationTag = 0x1C02;
    static constexpr int32_t kUrgencyNone = 9;
    // The model and record version of a new record.
    static constexpr uint16_t kIimVersion = 2;
    static constexpr int32_t kNoMaximum = -1;
    // Keywords and supplemental categories are cut to this many characters.
    static constexpr int32_t kListItemMaximum = 255;
    // The largest dataset the writer produces; longer texts are cut.
    static constexpr size_t kMaxDatasetBytes = 65535;
    // Above this the plain 16-bit length would read as the extended form.
    static constexpr size_t kMaxPlainLengthBytes = 32767;
    static constexpr size_t kMaxPrivateDataBytes = 32000;
    static constexpr const char* kServiceIdentifier = "Quorvel";

    // What a write did, for the caller to report.
    struct WriteResult {
        int32_t mode = 1;             // the mode the record was written in
        bool switchedToUtf8 = false;  // a text did not fit the chosen 8-bit encoding
        bool textCut = false;         // a text longer than one dataset can hold was cut
    };

    QVAnpaInfo();
    ~QVAnpaInfo() override;

    NimbErr Init() override;
    void FreeMembers() override;

    // Flags.
    virtual bool HasOnlyRecord13() const { return Vals().iRecord13Read && !Vals().iTextRead; }
    // Some caption text was read into (or written from) the record.
    bool HasTextRead() const { return Vals().iTextRead; }
    virtual bool IsWrittenByQuorvel() const { return Vals().iWrittenByQuorvel; }
    virtual void SetWrittenByQuorvel(bool written) { Vals().iWrittenByQuorvel = written; }
    virtual void Clear();

    // Reading: clears the record, then reads every dataset of the data.
    virtual NimbErr ReadIIMWithEncoding(std::span<const uint8_t> data, int32_t mode);
    virtual NimbErr ReadIIM(std::span<const uint8_t> data);
    // Writing: appends the record's datasets.
    virtual WriteResult WriteIIMWithEncoding(Bytes& out, int32_t mode);
    virtual WriteResult WriteIIM(Bytes& out);

    virtual bool IsIptcRead() const { return Vals().iIptcRead; }
    virtual void SetIptcRead(bool read) { Vals().iIptcRead = read; }
    // Bytes of a text dataset to wide text by mode (sets the text flag unless empty).
    virtual NimbWString DecodeText(std::string_view bytes, int32_t mode);
    // Appends one text dataset; answers whether the text had to be cut to fit.
    virtual bool WriteTextDataset(Bytes& out, const NimbWString& text, uint16_t tag,
                                  uint8_t dataset, int32_t mode, int32_t maximum);
    bool WriteDataset(Bytes& out, const NimbWString& text, uint16_t tag, uint8_t dataset,
                      int32_t mode, int32_t maximum) {
        return WriteTextDataset(out, text, tag, dataset, mode, maximum);
    }
    // The copyright URL from / as a URL resource (0x040B): Windows code page, no terminator.
    virtual void ReadCopyrightUrl(std::span<const uint8_t> data);
    virtual void WriteCopyrightUrl(Bytes& out) const;
    // The caption alone in the Windows code page, without length or terminator.
    virtual void WriteCaptionText(Bytes& out) const;

    // Access by record and dataset; separator null or empty means "; ".
    virtual bool GetValue(NimbWString& out, int32_t record, int32_t dataset,
                          const NimbWString* separator) const;
    virtual bool SetValue(const NimbWString& text, int32_t record, int32_t dataset,
                          const NimbWString* separator);
    virtual bool GetEnvelopeValue(NimbWString& out, int32_t dataset,
                                  const NimbWString* separator) const;
    virtual bool SetEnvelopeValue(const NimbWString& text, int32_t dataset,
                                  const NimbWString* separator);
    virtual bool GetApplicationValue(NimbWString& out, int32_t dataset,
                                     const NimbWString* separator) const;
    virtual bool SetApplicationValue(const NimbWString& text, int32_t dataset,
                                     const NimbWString* separator);
    virtual bool GetCustomValue(NimbWString& out, int32_t fieldId,
                                const NimbWString* separator) const;
    virtual bool SetCustomValue(const NimbWString& text, int32_t fieldId,
                                const NimbWString* separator);
    virtual void CopyList(QStringList& target, const QStringList& source) const;
    // Replaces the list by the pieces of text; text is left empty.
    virtual void SplitList(QStringList& list, NimbWString& text,
                           const NimbWString* separator) const;
    // Counts the matches of the search through the fields in order (fields of
    // records 1, 2 and 15 only), going on from inOutMatchCount; answers true at
    // match number wantedMatch with its field and its index among that field's
    // matches. Matches do not overlap; with whole words each occurrence is
    // tested on its own. An empty search text finds nothing.
    virtual bool FindText(const QVAnpaSearch& search, const std::vector<QVAnpaSearchField>& fields,
                          int32_t wantedMatch, int32_t& outRecord, int32_t& outDataset,
                          int32_t& inOutMatchCount, int32_t& outIndex) const;

    // Program-wide IIM text settings.
    static int32_t GetReadEncoding();
    static void SetReadEncoding(int32_t mode);
    static int32_t GetWriteEncoding();
    static void SetWriteEncoding(int32_t mode);
    static bool GetAcknowledgeUnicode();
    static void SetAcknowledgeUnicode(bool acknowledge);
    // Called when the read encoding changes, so that every record is read
    // again (the asset registry installs it).
    static void SetReleaseAllRecordsHook(void (*hook)());

    // Typed accessors, one per member of the field table (QVAnpaInfo.cpp);
    // the editor reaches them by field id through kTextFields
    // (editor/QVEntryValue.cpp), which must match that table.
    uint16_t GetModelVersion() const { return Vals().iModelVersion; }
    void SetModelVersion(uint16_t v) { Vals().iModelVersion = v; }
    NimbWString GetDateSent() const { return Vals().iDateSent; }
    void SetDateSent(const NimbWString& v) { Vals().iDateSent = v; }
    NimbWString GetTimeSent() const { return Vals().iTimeSent; }
    void SetTimeSent(const NimbWString& v) { Vals().iTimeSent = v; }
    NimbWString GetServiceIdentifier() const { return Vals().iServiceIdentifier; }
    uint16_t GetRecordVersion() const { return Vals().iRecordVersion; }
    void SetRecordVersion(uint16_t v) { Vals().iRecordVersion = v; }
    int32_t GetUrgency() const { return Vals().iUrgency; }
    void SetUrgency(int32_t v) { Vals().iUrgency = v; }
    QStringList& GetKeywords() { return Vals().iKeywords; }
    const QStringList& GetKeywords() const { return Vals().iKeywords; }
    QStringList& GetSupplementalCategories() { return Vals().iSupplementalCategories; }
    const QStringList& GetSupplementalCategories() const { return Vals().iSupplementalCategories; }
    QStringList& GetKeywordsEnglish() { return Vals().iKeywordsEnglish; }
    const QStringList& GetKeywordsEnglish() const { return Vals().iKeywordsEnglish; }

    // An equal value leaves the text the record holds: the caption read lays
    // the XMP values over the IPTC ones, and an equal one then shares one
    // string with the values noted as shown instead of holding a copy.
    static void KeepEqual(NimbWString& member, const NimbWString& v) {
        if (member != v) member = v;
    }
    static void KeepEqual(QStringList& member, const QStringList& v) {
        if (member != v) member = v;
    }
#define QV_ANPA_TEXT(Name, member)                        \
    NimbWString Get##Name() const { return member; }      \
    void Set##Name(const NimbWString& v) {                \
        if (std::as_const(*this).member != v) member = v; \
    }
    QV_ANPA_TEXT(Caption, Vals().iCaption)
    // A repeatable dataset shows its first value: a new one takes the place
    // of all, as the user sees one value and means it to be the only one.
#define QV_ANPA_FIRST_OF(Name, member, dataset)      \
    NimbWString Get##Name() const { return member; } \
    void Set##Name(const NimbWString& v) { SetFirstOf(member, dataset, v); }
    QV_ANPA_FIRST_OF(Writer, Vals().iWriter, 122)
    QV_ANPA_TEXT(Headline, Vals().iHeadline)
    QV_ANPA_TEXT(SpecialInstructions, Vals().iSpecialInstructions)
    QV_ANPA_TEXT(Category, Vals().iCategory)
    QV_ANPA_FIRST_OF(Byline, Vals().iByline, 80)
    QV_ANPA_FIRST_OF(BylineTitle, Vals().iBylineTitle, 85)
#undef QV_ANPA_FIRST_OF
    QV_ANPA_TEXT(Credit, Vals().iCredit)
    QV_ANPA_TEXT(Source, Vals().iSource)
    QV_ANPA_TEXT(CopyrightNotice, Vals().iCopyrightNotice)
    QV_ANPA_TEXT(ObjectName, Vals().iObjectName)
    QV_ANPA_TEXT(EditStatus, Vals().iEditStatus)
    QV_ANPA_TEXT(DateCreated, Vals().iDateCreated)
    QV_ANPA_TEXT(City, Vals().iCity)
    QV_ANPA_TEXT(ProvinceState, Vals().iProvinceState)
    QV_ANPA_TEXT(Country, Vals().iCountry)
    QV_ANPA_TEXT(TransmissionReference, Vals().iTransmissionReference)
    QV_ANPA_TEXT(ExpirationDate, Vals().iExpirationDate)
    QV_ANPA_TEXT(AudioOutcue, Vals().iAudioOutcue)
    QV_ANPA_TEXT(DigitalCreationDate, Vals().iDigitalCreationDate)
    QV_ANPA_TEXT(Sublocation, Vals().iSublocation)
    QV_ANPA_TEXT(OriginatingProgram, Vals().iOriginatingProgram)
    QV_ANPA_TEXT(FixtureIdentifier, Vals().iFixtureIdentifier)
    QV_ANPA_TEXT(Dataset23, Vals().iDataset23)
    QV_ANPA_TEXT(CopyrightUrl, Vals().iCopyrightUrl)
    QV_ANPA_TEXT(CreatorTool, Vals().iCreatorTool)
    QV_ANPA_TEXT(Label, Vals().iLabel)
    QV_ANPA_TEXT(Rating, Vals().iRating)
#define QV_ANPA_CUSTOM(Name, index)                                      \
    NimbWString Get##Name() const { return Vals().iCustomTexts[index]; } \
    void Set##Name(const NimbWString& v) { Vals().iCustomTexts.Set(index, v); }
    QV_ANPA_CUSTOM(CustomText30, 0)
    QV_ANPA_CUSTOM(CustomText31, 1)
    QV_ANPA_CUSTOM(CustomText32, 2)
    QV_ANPA_CUSTOM(CustomText33, 3)
    QV_ANPA_CUSTOM(CustomText34, 4)
    QV_ANPA_CUSTOM(CustomText35, 5)
    QV_ANPA_CUSTOM(CustomText36, 6)
    QV_ANPA_CUSTOM(CustomText37, 7)
    QV_ANPA_CUSTOM(CustomText38, 8)
    QV_ANPA_CUSTOM(CustomText39, 9)
#undef QV_ANPA_CUSTOM
    QV_ANPA_TEXT(Subcaption, Vals().iSubcaption)
    QV_ANPA_TEXT(CaptionEnglish, Vals().iCaptionEnglish)
#undef QV_ANPA_TEXT

    bool IsCreatorToolQuorvel() const {
        return Vals().iCreatorTool.contains(QLatin1String("Quorvel"));
    }

    // Record-13 data; null when none.
    const Bytes* GetPrivateData() const {
        return Vals().iPrivateData ? &*Vals().iPrivateData : nullptr;
    }
    // Takes the data; more than kMaxPrivateDataBytes is refused (false) and the
    // old data stays; nullopt clears it.
    bool SetPrivateData(std::optional<Bytes> data);

    // Further occurrences of the repeatable datasets 2:80, 2:85 and 2:122 (the
    // first fills the member); null for any other dataset.
    // While set, a new first value keeps them: a search and replace changes
    // the value it found in, and must not drop the values it never showed.
    void SetKeepFurtherValues(bool keep) { iKeepFurtherValues = keep; }
    QStringList* GetRepeatedValues(uint8_t dataset);
    const QStringList* GetRepeatedValues(uint8_t dataset) const;
    // Datasets not decoded, in the order read.
    const KeptList& GetKeptDatasets() const { return Vals().iKept; }
    // The texts of a record-2 dataset the record keeps as bytes (2:04, 2:12,
    // 2:60, 2:100, 2:135 and the like), one per occurrence in the order read.
    QStringList GetKeptTexts(uint8_t dataset) const;
    // Replaces every occurrence of the kept record-2 dataset by one per
    // non-empty text (none removes it), in the encoding of the other kept
    // texts; a text that encoding cannot hold turns them all to UTF-8. The
    // texts are kept whole (a value from XMP may be longer than its dataset
    // allows): the IIM of a save cuts them (WriteIIMForSave).
    void SetKeptTexts(uint8_t dataset, const QStringList& texts);
    bool IsUtf8Marked() const { return Vals().iUtf8; }

    // Bytes of the record that could not be parsed as datasets (an extended
    // length the reader cannot take), written back at the end.
    const Bytes& GetUnparsedTail() const { return Vals().iUnparsedTail; }

    static bool IsRepeatableDataset(uint8_t record, uint8_t dataset);
    // The IIM maximum and name of a dataset as the field table gives them
    // (QVIimLimits reads them here); null for a dataset without a row.
    static const QVIimLimits::Limit* FindIimLimit(uint8_t record, uint8_t dataset);
    // What a row of the field table holds: a text, a list, a version number,
    // the urgency, a custom text, or nothing but the dataset's bytes (kept).
    enum class FieldHolds : uint8_t { kText, kList, kVersion, kUrgency, kCustom, kKept };
    struct FieldRow {
        uint8_t record;
        uint8_t dataset;
        FieldHolds holds;
    };
    // Every row of the field table, in its order. The tables that must match
    // it (the XMP plug-in's map, the editor's field ids and their accessors)
    // are walked against these rows by the XMP plug-in's tests.
    static std::vector<FieldRow> ListFields();
    // The IIM of several IPTC resources of one block as one: every part in
    // order, less the datasets of later parts that may occur once and that an
    // earlier part already holds (the first part wins).
    static Bytes MergeIimParts(const std::vector<std::span<const uint8_t>>& parts);

    // ---- what the user changed ----
    // Notes the values as the caption shows them now (after a read, or after
    // a save wrote them): a save writes the values that differ from these
    // into every form, and leaves every other value as the file holds it.
    void NoteValuesShown();
    // The values last noted (the record keeps them); null before the first note.
    const QVAnpaInfo* GetShownValues() const { return iShown.get(); }
    // A record of the values as they are now (without the read forms or the
    // note), sharing them with this one until either changes.
    NimbPtr<QVAnpaInfo> CopyOfValues() const;
    // Takes the noted values of another record: a caption read again from
    // another source keeps what the file's IPTC gave as the values shown, so
    // the values the other source adds count as changes.
    void TakeShownValues(const QVAnpaInfo& other);
    // Whether any value differs from the noted ones; true without a note.
    bool HasChangedValues() const;
    bool IsCopyrightUrlChanged() const;
    // Whether two IIM dates (CCYYMMDD, 00 for an unknown month or day) or
    // times (HHMMSS, fractions and zone optional) say the same: a part only
    // one of them gives is no difference.
    static bool SameIimDate(const NimbWString& a, const NimbWString& b);
    static bool SameIimTime(const NimbWString& a, const NimbWString& b);

    // The year, month and day of an IIM date: eight ASCII digits once the
    // blanks around them are gone; none for anything else (another script's
    // digits among them). The parts are views into `text`.
    struct IimDate {
        QStringView year, month, day;
    };
    static std::optional<IimDate> ParseIimDate(QStringView text);
    // The parts of an IIM time once the blanks around it are gone: six ASCII
    // digits, then a fraction of one or more digits after "." or "," and a
    // zone of a sign and four digits, both optional (empty when left out);
    // none for anything else, a mark without the digits after it included.
    // The parts are views into `text`.
    struct IimTime {
        QStringView clock, fraction, zone;
    };
    static std::optional<IimTime> ParseIimTime(QStringView text);

    // The record's IIM for a save, over `current`, the IIM the file holds now
    // (empty when it has none): the datasets of values the user did not
    // change are copied from `current` byte for byte and in their order
    // (converted only where the record must become UTF-8), the changed ones
    // take their place or follow the others of their record, and 2:00 (and
    // 1:00 where record 1 is written) is added where missing. A value the
    // user did not change that the record holds otherwise than `current`
    // (the XMP won it when the caption was read) takes the place of the
    // file's, as the forms are brought in step; a dataset `current` lacks is
    // never added for it, nor one it has removed. A changed
    // text over its dataset's IIM maximum (QVIimLimits) is cut here only,
    // where a character ends, unless the read gave it so; the fields cut are
    // then readable through GetCutFields. Without a note of the values shown
    // every value counts as changed and the record is written as WriteIIM
    // writes it, with the texts cut. With `markWriter`, an IIM that does not
    // come out as `current` holds it (the save writes it) names this program
    // in 1:30 where neither the record nor `current` names a service, so
    // that the caption is known as its own when read again, whatever form
    // it is read from. With `keepUntouched` (an IIM the caption was not read
    // from, such as a PNG's legacy chunk) no value the user left is brought
    // in step: each keeps the file's bytes.
    virtual WriteResult WriteIIMForSave(std::span<const uint8_t> current, Bytes& out,
                                        bool markWriter = false, bool keepUntouched = false);
    // The fields the last WriteIIMForSave cut ("2:120 Caption/Abstract"), in
    // dataset order.
    const QStringList& GetCutFields() const { return iCutFields; }

protected:
    virtual void ReadEnvelopeDataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset);
    virtual void ReadApplicationDataset(std::span<const uint8_t> data, int32_t mode,
                                        uint8_t dataset, int32_t declaredLength);
    virtual void ReadRecord13Dataset(std::span<const uint8_t> data, uint8_t dataset);
    virtual void ReadRecord14Dataset(std::span<const uint8_t> data, int32_t mode, uint8_t dataset);

private:
    // Dataset keys (record in the high byte), ascending, each once.
    using KeyList = std::vector<uint16_t>;
    // Whether a value, written for the key (record in the high byte), is
    // cut to the dataset's IIM maximum.
    using CutRule = std::function<bool(uint16_t key, const NimbWString& value)>;
    // With `only`, the datasets of other keys are left out (but for a text
    // that might not fit one dataset: the result tells its cut).
    WriteResult PutRecord(Bytes& out, int32_t mode, const CutRule& cut, bool serviceDefault,
                          const KeyList* only = nullptr);
    struct PutState;
    // The fields of one record in the table's order.
    void PutFields(PutState& state, uint8_t record);
    void PutText(PutState& state, const NimbWString& whole, uint8_t record, uint8_t dataset,
                 int32_t maximum);
    void PutKept(PutState& state, const QVAnpaData& kept);
    // The kept datasets of records 3 and up, and the private data.
    void PutOtherRecords(PutState& state);
    // Names a field the write cut (GetCutFields).
    void NoteCut(uint8_t record, uint8_t dataset);
    // ReadIIMWithEncoding without the note of the values shown.
    void ReadValues(std::span<const uint8_t> data, int32_t mode);
    // The IIM a file holds now, read once for a save (defined with the writing).
    struct FileIim;
    // WriteIIMForSave but for the program's name: the IIM over the file's.
    WriteResult WriteIIMOverFile(const FileIim& file, Bytes& out, bool keepUntouched);
    // WriteIIMForSave without a note of the values shown: the whole record.
    WriteResult WriteWholeForSave(Bytes& out, const CutRule& cut);
    // The texts of one key; most keys hold one text or none, which a save
    // compares between records for every key without a list of their own.
    using KeyTextList = QVarLengthArray<NimbWString, 4>;
    // The encoding of a save over a file's IIM (UTF-8 when it is marked so).
    WriteResult SaveMode(bool baseUtf8, const KeyList& changed) const;
    // The keys of values the user left that the file (read as `inFile`) holds otherwise.
    KeyList KeysBroughtInStep(const QVAnpaInfo& inFile, const KeyList& valueKeys,
                              const KeyList& changed) const;
    // Whether the record's texts for the key fit its dataset's IIM maximum.
    bool FitsItsMaximum(uint16_t key, const KeyTextList& texts) const;
    // Every value member into `to` (the read forms and the note stay).
    void CopyValuesTo(QVAnpaInfo& to) const;
    // The texts a dataset holds as the record would write them; kept
    // datasets as their bytes.
    KeyTextList KeyTexts(uint16_t key) const;
    // The keys of records 1 and 2 the record or its note may hold values for.
    KeyList ValueKeys() const;
    KeyList ChangedKeys(const KeyList& valueKeys) const;
    // Whether the record's texts for a key say what another record's say
    // (dates and times compared by their parts).
    static bool KeyTextsAgree(uint16_t key, const KeyTextList& mine, const KeyTextList& theirs);
    bool PrivateDataChanged() const;
    bool ValuesFit(int32_t mode, const KeyList& keys) const;

    // One field of the record: the dataset, the member holding its value and
    // the rules each operation keeps for it (defined with the table).
    struct Field;
    // Every field, those of records 1 and 2 in the order a record is written.
    static std::span<const Field> Fields();
    static const Field* FindField(int32_t record, int32_t dataset);
    bool GetFieldValue(NimbWString& out, int32_t record, int32_t dataset,
                       const NimbWString* separator) const;
    bool SetFieldValue(const NimbWString& text, int32_t record, int32_t dataset,
                       const NimbWString* separator);
    // Reads a dataset into the field's member; false for a field kept as bytes.
    bool ReadField(const Field& field, std::span<const uint8_t> data, int32_t mode);
    // A text field's value as its dataset holds it (joined, or none).
    NimbWString WrittenText(const Field& field) const;
    // The bytes of 2:10 a write gives; none when no urgency is written.
    std::optional<Bytes> UrgencyBytes() const;
    // The first value of a repeatable dataset; another one drops the repeats.
    void SetFirstOf(NimbWString& member, uint8_t dataset, const NimbWString& value);
    void Keep(uint16_t tag, uint8_t dataset, int32_t declaredLength, std::span<const uint8_t> data);
    int32_t EffectiveMode(int32_t mode) const;
    bool EverythingFits(int32_t mode) const;
    Bytes KeptBytesFor(const QVAnpaData& kept, int32_t mode) const;
    bool WriteTextsOfRecord2(Bytes& out, int32_t mode);
    NimbWString DecodeRemembered(std::span<const uint8_t> data, int32_t mode, uint8_t record,
                                 uint8_t dataset);
    std::optional<std::span<const uint8_t>> UnchangedReadForm(uint16_t key, size_t index,
                                                              const NimbWString& value,
                                                              int32_t mode) const;

    // The bytes each text dataset was read from, by record and dataset
    // (record in the high byte), in the order read: a save writes a value
    // nobody changed back as those bytes, so line ends and an 8-bit encoding
    // of another program survive. A gallery keeps a record for every picture:
    // the bytes lie one after another in one buffer, and the value they gave
    // is decoded again (with the encoding the read chose) when a save asks.
    struct ReadForm {
        uint32_t offset = 0;  // into iReadBytes, which a read keeps under 4 GB
        uint32_t size = 0;    // a dataset's length has at most 4 bytes
        int16_t mode = 0;     // the encoding the read decoded them in
        uint16_t key = 0;
    };
    // The form of the index-th occurrence of the key; null when none was read.
    const ReadForm* FindReadForm(uint16_t key, size_t index) const;
    std::span<const uint8_t> BytesOf(const ReadForm& form) const;
    // The encoding DecodeText reads the bytes in.
    int32_t DecodeModeFor(std::string_view bytes, int32_t mode) const;
    std::vector<ReadForm> iReadForms;
    Bytes iReadBytes;
    bool iPrivateDataReplaced = false;  // set by SetPrivateData since the last read
    // The ten custom texts, held only once one is set: most records have
    // none. Copies share the texts; a change makes new.
    class CustomTexts {
    public:
        const NimbWString& operator[](size_t index) const {
            static const NimbWString kNone;
            return iTexts ? (*iTexts)[index] : kNone;
        }
        void Set(size_t index, const NimbWString& text) {
            if ((*this)[index] == text) return;
            auto texts = iTexts ? std::make_shared<Texts>(*iTexts) : std::make_shared<Texts>();
            (*texts)[index] = text;
            iTexts = std::move(texts);
        }
        void Clear() { iTexts.reset(); }
        bool operator==(const CustomTexts& other) const {
            for (size_t index = 0; index < kCount; ++index)
                if ((*this)[index] != other[index]) return false;
            return true;
        }

    private:
        static constexpr size_t kCount = 10;
        using Texts = std::array<NimbWString, kCount>;
        std::shared_ptr<const Texts> iTexts;
    };
    // Every value of the record but the kept datasets, copied member by member.
    struct ValueSet {
        // The urgency as read and its bytes (another program's "GT" is no digit).
        // A copy takes them with the urgency: an urgency outside 1 to 8 is
        // written only as read, and a copy without them would hold it as none.
        std::optional<std::pair<int32_t, Bytes>> iUrgencyRead;

        bool iRecord13Read = false;
        bool iTextRead = false;
        bool iWrittenByQuorvel = false;
        bool iUtf8 = false;
        bool iIptcRead = false;
        // The mode the kept text datasets were read in (a write in another
        // encoding converts them).
        int32_t iKeptMode = 4;

        uint16_t iModelVersion = kIimVersion;
        NimbWString iDateSent, iTimeSent, iServiceIdentifier;
        uint16_t iRecordVersion = kIimVersion;
        NimbWString iCaption, iWriter, iHeadline, iSpecialInstructions;
        QStringList iKeywords;
        NimbWString iCategory;
        int32_t iUrgency = kUrgencyNone;
        QStringList iSupplementalCategories;
        NimbWString iByline, iBylineTitle, iCredit, iSource, iCopyrightNotice, iObjectName,
            iEditStatus, iDateCreated, iCity, iProvinceState, iCountry, iTransmissionReference,
            iExpirationDate, iAudioOutcue, iDigitalCreationDate, iSublocation, iOriginatingProgram,
            iFixtureIdentifier, iDataset23;
        NimbWString iCopyrightUrl, iCreatorTool, iLabel, iRating;
        std::optional<Bytes> iPrivateData;
        CustomTexts iCustomTexts;
        NimbWString iSubcaption, iCaptionEnglish;
        QStringList iKeywordsEnglish;
        std::map<uint8_t, QStringList> iRepeated;
        Bytes iUnparsedTail;
    };
    // Every value of the record. A gallery keeps two records for every
    // picture, the caption and the values noted as shown, which nearly
    // always say the same: they share one set of values until one of them
    // changes (Vals() on a record that may change makes its own copy).
    struct Values : ValueSet {
        Values() = default;
        // The kept datasets are objects of their own: a copy makes new ones.
        Values(const Values& other);
        Values& operator=(const Values&) = delete;

        KeptList iKept;
    };
    const Values& Vals() const { return *iValues; }
    Values& Vals() {
        if (iValues.use_count() > 1) iValues = std::make_shared<Values>(*iValues);
        return *iValues;
    }
    std::shared_ptr<Values> iValues = std::make_shared<Values>();
    bool iKeepFurtherValues = false;  // not a value: CopyValuesTo leaves it
    QStringList iCutFields;
    // The values last noted; they share the record's until either changes,
    // so they are read only through Shown().
    const QVAnpaInfo* Shown() const { return iShown.get(); }
    NimbPtr<QVAnpaInfo> iShown;
};
