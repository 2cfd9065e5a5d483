#pragma once
// Caption, by-lines and copyright as Exif holds them in IFD0: 270
// ImageDescription, 315 Artist (several by-lines joined with "; ") and 33432
// Copyright. The one table of these three fields for reading and for every
// save road:
// - reading fills a field from Exif only where IPTC and XMP left it empty,
//   and never from a camera's placeholder ("OLYMPUS DIGITAL CAMERA", a blank
//   or space-padded value ...), so an insert or an append never starts from
//   a text nobody wrote as a caption;
// - a save puts the fields the user changed since the read into the tags as
//   the save plan says (QVSavePlan::ExifCaption): MWG readers take Exif first
//   where it is there, so a tag the file holds must not keep an old text, or
//   a placeholder, beside a new caption.
//
// Static only; works on records the caller owns.

#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "assets/QVSavePlan.h"

class QVAnpaInfo;
class QVExifInfo;

class QVExifCaption {
public:
    static constexpr size_t kFieldCount = 3;
    // The tags in field order: caption, by-lines, copyright.
    static constexpr std::array<uint16_t, kFieldCount> kTags = {270, 315, 33432};
    // The three fields as the record holds them, by-lines as a list (2:80 and
    // its repeats); an empty field is an empty list.
    using Fields = std::array<QStringList, kFieldCount>;

    static Fields FieldsOf(const QVAnpaInfo& record);

    // Whether an Exif text is a camera's placeholder rather than a caption:
    // empty, only blanks, controls and NULs (the padding some cameras fill
    // the tag with), or one of the stock texts makers write into every
    // picture, compared without case and padding.
    static bool IsCameraPlaceholder(const QString& text);

    // Fills the fields the record lacks from IFD0 of the Exif record;
    // placeholders fill nothing, and Artist gives one by-line per "; " part.
    static void FillMissing(QVAnpaInfo& record, const QVExifInfo& exif);
    // The same from the texts of kTags (UTF-8, in their order; nullopt for a
    // tag the record lacks), as QVExifInfo::ReadInfoTexts gives them.
    static void FillMissing(QVAnpaInfo& record, std::span<const std::optional<NimbString>> texts);

    // Whether IFD0 of the record holds any of the three tags: a copy of the
    // caption a JPEG's Exif segment must find room for.
    static bool HoldsAny(const QVExifInfo& exif);

    // Puts the fields that differ from `shown` (the fields as the read gave
    // them) into IFD0 of the Exif record: with kAllTags wherever the record
    // has an IFD0, with kPresentTags only into tags the record holds there
    // (none is added), with kNone nowhere. An emptied field removes its tag.
    // A text a tag's type cannot take (ASCII tags and non-ASCII text) leaves
    // the tag as it is. Answers whether the record now holds a change.
    static bool PutChanged(const QVAnpaInfo& record, const Fields& shown,
                           QVSavePlan::ExifCaption rule, QVExifInfo& exif);

    // Whether the caption should go into a TIFF's own ImageDescription (the
    // tag written with its IPTC tag 33723): the caption changed since the
    // read, and the rule allows the tag (kAllTags, or kPresentTags where the
    // file already has one).
    static bool TakesDescription(const QVAnpaInfo& record, const Fields& shown,
                                 QVSavePlan::ExifCaption rule, bool fileHasDescription);
};
