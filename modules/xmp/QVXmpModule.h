#pragma once
// The XMP plug-in's module ("XmpModule" 'xmpM'): maps the caption record to
// IPTC Core in XMP and back, on the toolkit's objects through the XMP bridge.
// Only the mapped properties are touched; every other property of a packet
// stays as it was. The program's own fields, which IIM has no dataset for,
// live in the namespace kNamespace (docs/xmp-namespace.md).
//
// Reading. ReadAnpaFromXmp and ReadAnpaFromXmpStream lay the XMP values over
// the record: a field the packet holds replaces what the record had.
// MergeXmpStreamIntoAnpa weighs a packet against a record already read from
// IPTC, by its two mode values:
//   first   the digest state (QVxmpWrapper::kIptcDigestAbsent, Current,
//           Stale): whether the IPTC digest resource matches the IIM read;
//   second  the read preference (QVSaveOptionsPrefs2::kReadXmpOnly,
//           kReadMerge, kReadIptcOnly).
// With kReadMerge a stale digest means another program changed the IPTC after
// the XMP was last brought in step, so IPTC wins and XMP only fills fields the
// IPTC left empty; a current or absent digest lets XMP win. kReadXmpOnly lets
// XMP win and kReadIptcOnly lets IPTC win whatever the digest says.
//
// Writing. WriteAnpaToXmp writes the mapped fields the user changed since the
// record noted its values as shown (QVAnpaInfo::NoteValuesShown), in full (a
// field emptied removes its property); every other property stays as the
// packet holds it, except where the IPTC won a field with another value when
// the caption was read (a stale digest): the packet then takes the value
// shown, but never loses a value (or a part of a date) the IPTC lacks, nor
// gains a property it lacked. WriteChangedAnpaToXmp, for a further packet of
// the file, writes the fields the user changed alone. A record that
// noted nothing writes every mapped field. A date the user set alone goes in
// without the old time of day, which stays in the IPTC where it was. A
// property whose value is already the record's is left untouched, so an
// unchanged caption leaves the packet byte for byte as it was. Reading also
// takes xmp:CreatorTool, so a caption the program wrote is known as its own.
//
// C0 control characters other than TAB, LF and CR never reach a value: XML
// cannot hold them.

#include "assets/QVxmpWrapper.h"

class QVXmpModule : public QVxmpWrapper {
    NIMB_DECLARE_CLASS(QVXmpModule)
public:
    static constexpr const char* kNamespace = "http://ns.quorvel.org/caption/1.0/";
    static constexpr const char* kPrefix = "quorvel";

    QVXmpModule();
    ~QVXmpModule() override;

    bool ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) override;
    bool ReadAnpaFromXmpStream(QVAnpaInfo& record, std::span<const uint8_t> packet) override;
    bool MergeXmpStreamIntoAnpa(QVAnpaInfo& record, std::span<const uint8_t> packet,
                                int32_t firstMode, int32_t secondMode) override;
    PacketMerge MergeXmpPacketIntoAnpa(QVAnpaInfo& record, std::span<const uint8_t> packet,
                                       int32_t firstMode, int32_t secondMode) override;
    void WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo* exif, QVAsset* asset) override;
    void WriteChangedAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record) override;
    PacketMerge MergeXmpIntoAnpa(QVAnpaInfo& record, _Xmp* xmp, int32_t firstMode,
                                 int32_t secondMode) override;
    // Captions go into x-default alone (other languages are kept, never set).
    bool WritesOnlyDefaultLanguage() const override;
    QVXmpPtr NewXmpMeta() override;
    std::unique_ptr<std::vector<uint8_t>> XmpToStream(_Xmp* xmp) override;
    bool GetXmpOrientation(_Xmp* xmp, int32_t& outValue) override;

    // The text as it may go into an XMP value: C0 controls but TAB, LF and CR removed.
    static QString CleanXmpText(const QString& text);
    // IIM date (CCYYMMDD) and time (HHMMSS±HHMM, may be empty, fractions of
    // a second kept) as an XMP date; empty when the date is no date.
    static QString IimToXmpDate(const QString& date, const QString& time);
    // An XMP date as IIM date (CCYYMMDD, unknown month or day as 00, and the
    // day as 00 too when the month is unknown); empty when it is no date.
    static QString XmpToIimDate(const QString& date);
    // The time of an XMP date as IIM time (HHMMSS±HHMM, or HHMMSS when the
    // XMP gives no offset); empty when it has no time or its date no month
    // or day (IimToXmpDate could not put it back).
    static QString XmpToIimTime(const QString& date);
    // Registers the program's namespace; safe to call again.
    static void RegisterNamespace();
    // Registers the plug-in's object resources.
    [[nodiscard]] static NimbErr AddResources();

private:
    // Which side wins where the record and the packet both hold a field.
    enum class Winner { kXmp, kIptc };
    static bool ReadFields(QVAnpaInfo& record, _Xmp* xmp, Winner winner);
    // The side that wins under MergeXmpStreamIntoAnpa's two mode values.
    static Winner MergeWinner(int32_t firstMode, int32_t secondMode);
    // Which packet a save writes: the one the caption was read from, or a
    // further one of the same file.
    enum class Packet { kReadFrom, kFurther };
    static void WriteFields(_Xmp* xmp, const QVAnpaInfo& record, Packet packet);
};
