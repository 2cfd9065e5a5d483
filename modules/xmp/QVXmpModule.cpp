#include "modules/xmp/QVXmpModule.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbObjectResources.h"
#include "shell/QVSaveOptionsPrefs2.h"

NIMB_DEFINE_CLASS(QVXmpModule, QVxmpWrapper)

namespace {

constexpr const char kNsIptcCore[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char kNsRights[] = "http://ns.adobe.com/xap/1.0/rights/";
constexpr const char kNsTiff[] = "http://ns.adobe.com/tiff/1.0/";

// How a property holds its value.
enum class Form { kSimple, kAltText, kBag, kSeq };

using Getter = QStringList (*)(const QVAnpaInfo&);
// Null for a field the record can show but not hold apart from its IIM bytes.
using Setter = void (*)(QVAnpaInfo&, const QStringList&);

struct Field {
    const char* ns;
    const char* property;
    Form form;
    Getter get;
    Setter set;
};

QStringList One(const QString& text) { return text.isEmpty() ? QStringList{} : QStringList{text}; }

template <NimbWString (QVAnpaInfo::*Get)() const, void (QVAnpaInfo::*Set)(const NimbWString&)>
struct Text {
    static QStringList Read(const QVAnpaInfo& r) { return One((r.*Get)()); }
    static void Write(QVAnpaInfo& r, const QStringList& v) { (r.*Set)(v.value(0)); }
};

// A repeatable dataset: the first value is the member, the rest are repeats.
template <uint8_t kDataset, NimbWString (QVAnpaInfo::*Get)() const,
          void (QVAnpaInfo::*Set)(const NimbWString&)>
struct Repeated {
    static QStringList Read(const QVAnpaInfo& r) {
        QStringList values = One((r.*Get)());
        if (const QStringList* more = r.GetRepeatedValues(kDataset); more && !values.isEmpty())
            for (const QString& value : *more)
                if (!value.isEmpty()) values.append(value);
        return values;
    }
    static void Write(QVAnpaInfo& r, const QStringList& v) {
        (r.*Set)(v.value(0));
        // Equal repeats (or none where there were none) stay as they are.
        const QStringList more = v.mid(1);
        if (const QStringList* now = std::as_const(r).GetRepeatedValues(kDataset);
            now && *now != more)
            *r.GetRepeatedValues(kDataset) = more;
    }
};

// One property's worth of a repeatable dataset that XMP holds as one text.
template <uint8_t kDataset, NimbWString (QVAnpaInfo::*Get)() const,
          void (QVAnpaInfo::*Set)(const NimbWString&)>
struct Joined {
    static QStringList Read(const QVAnpaInfo& r) {
        return One(Repeated<kDataset, Get, Set>::Read(r).join(QStringLiteral("; ")));
    }
    static void Write(QVAnpaInfo& r, const QStringList& v) {
        Repeated<kDataset, Get, Set>::Write(r, One(v.value(0)));
    }
};

QStringList ReadKeywords(const QVAnpaInfo& r) { return r.GetKeywords(); }
void WriteKeywords(QVAnpaInfo& r, const QStringList& v) {
    QVAnpaInfo::KeepEqual(r.GetKeywords(), v);
}
QStringList ReadSupplemental(const QVAnpaInfo& r) { return r.GetSupplementalCategories(); }
void WriteSupplemental(QVAnpaInfo& r, const QStringList& v) {
    QVAnpaInfo::KeepEqual(r.GetSupplementalCategories(), v);
}
QStringList ReadKeywordsEnglish(const QVAnpaInfo& r) { return r.GetKeywordsEnglish(); }
void WriteKeywordsEnglish(QVAnpaInfo& r, const QStringList& v) {
    QVAnpaInfo::KeepEqual(r.GetKeywordsEnglish(), v);
}

// The IIM knows urgency 1 (most) to 8 (least); the record holds it one
// lower, and anything else is no urgency.
QStringList ReadUrgency(const QVAnpaInfo& r) {
    const int32_t urgency = r.GetUrgency() + 1;
    return urgency >= 1 && urgency <= 8 ? QStringList{QString::number(urgency)} : QStringList{};
}
void WriteUrgency(QVAnpaInfo& r, const QStringList& v) {
    bool ok = false;
    const int urgency = v.value(0).trimmed().toInt(&ok);
    r.SetUrgency(ok && urgency >= 1 && urgency <= 8 ? urgency - 1 : QVAnpaInfo::kUrgencyNone);
}

// Datasets the record keeps as bytes; only the first of a non-repeatable one counts.
template <uint8_t kDataset>
QStringList ReadKept(const QVAnpaInfo& r) {
    return r.GetKeptTexts(kDataset);
}
template <uint8_t kDataset>
void WriteKept(QVAnpaInfo& r, const QStringList& v) {
    r.SetKeptTexts(kDataset, v);
}
template <uint8_t kDataset>
QStringList ReadKeptFirst(const QVAnpaInfo& r) {
    return One(r.GetKeptTexts(kDataset).value(0));
}
template <uint8_t kDataset>
void WriteKeptFirst(QVAnpaInfo& r, const QStringList& v) {
    r.SetKeptTexts(kDataset, One(v.value(0)));
}

// The toolkit, and programs after it, give the genre of an IIM value
// "nnn:Name" as "Name" alone: the same genre keeps the IIM's number.
void WriteGenre(QVAnpaInfo& r, const QStringList& v) {
    const QString iim = r.GetKeptTexts(4).value(0);
    const QString genre = v.value(0);
    if (!genre.isEmpty() && iim.endsWith(u':' + genre)) return;
    r.SetKeptTexts(4, One(genre));
}

// The XMP date (of a whole day) with the time part of another XMP date, when
// that has one; else the date as it is.
QString WithTimeOf(const QString& date, const QString& other) {
    static const QRegularExpression kWholeDay(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
    const qsizetype time = other.indexOf(u'T');
    const QRegularExpressionMatch day = kWholeDay.match(date);
    if (time < 0 || !day.hasMatch() || date.size() != day.capturedLength()) return date;
    return date + other.mid(time);
}

QStringList ReadDateCreated(const QVAnpaInfo& r) {
    return One(QVXmpModule::IimToXmpDate(r.GetDateCreated(), r.GetKeptTexts(60).value(0)));
}
void WriteDateCreated(QVAnpaInfo& r, const QStringList& v) {
    r.SetDateCreated(QVXmpModule::XmpToIimDate(v.value(0)));
    r.SetKeptTexts(60, One(QVXmpModule::XmpToIimTime(v.value(0))));
}

using QV = QVAnpaInfo;
// Must match the caption record's field table (QVAnpaInfo::Field::kAll in
// formats/QVAnpaInfo.cpp): a row for every text and list field of record 2
// that IPTC Core has a property for, and for each of the program's own
// fields. The fields IPTC Core has no property for stay in the IIM alone;
// modules/xmp/tests/FieldTablesTest.cpp names them with their reasons.
const Field kFields[] = {
    {NS_DC, "title", Form::kAltText, Text<&QV::GetObjectName, &QV::SetObjectName>::Read,
     Text<&QV::GetObjectName, &QV::SetObjectName>::Write},
    {NS_PHOTOSHOP, "Headline", Form::kSimple, Text<&QV::GetHeadline, &QV::SetHeadline>::Read,
     Text<&QV::GetHeadline, &QV::SetHeadline>::Write},
    {NS_DC, "description", Form::kAltText, Text<&QV::GetCaption, &QV::SetCaption>::Read,
     Text<&QV::GetCaption, &QV::SetCaption>::Write},
    {NS_DC, "subject", Form::kBag, ReadKeywords, WriteKeywords},
    {NS_DC, "creator", Form::kSeq, Repeated<80, &QV::GetByline, &QV::SetByline>::Read,
     Repeated<80, &QV::GetByline, &QV::SetByline>::Write},
    {NS_PHOTOSHOP, "AuthorsPosition", Form::kSimple,
     Joined<85, &QV::GetBylineTitle, &QV::SetBylineTitle>::Read,
     Joined<85, &QV::GetBylineTitle, &QV::SetBylineTitle>::Write},
    {NS_PHOTOSHOP, "CaptionWriter", Form::kSimple,
     Joined<122, &QV::GetWriter, &QV::SetWriter>::Read,
     Joined<122, &QV::GetWriter, &QV::SetWriter>::Write},
    {NS_PHOTOSHOP, "Credit", Form::kSimple, Text<&QV::GetCredit, &QV::SetCredit>::Read,
     Text<&QV::GetCredit, &QV::SetCredit>::Write},
    {NS_PHOTOSHOP, "Source", Form::kSimple, Text<&QV::GetSource, &QV::SetSource>::Read,
     Text<&QV::GetSource, &QV::SetSource>::Write},
    {NS_DC, "rights", Form::kAltText, Text<&QV::GetCopyrightNotice, &QV::SetCopyrightNotice>::Read,
     Text<&QV::GetCopyrightNotice, &QV::SetCopyrightNotice>::Write},
    {kNsRights, "WebStatement", Form::kSimple,
     Text<&QV::GetCopyrightUrl, &QV::SetCopyrightUrl>::Read,
     Text<&QV::GetCopyrightUrl, &QV::SetCopyrightUrl>::Write},
    {NS_PHOTOSHOP, "Instructions", Form::kSimple,
     Text<&QV::GetSpecialInstructions, &QV::SetSpecialInstructions>::Read,
     Text<&QV::GetSpecialInstructions, &QV::SetSpecialInstructions>::Write},
    {NS_PHOTOSHOP, "TransmissionReference", Form::kSimple,
     Text<&QV::GetTransmissionReference, &QV::SetTransmissionReference>::Read,
     Text<&QV::GetTransmissionReference, &QV::SetTransmissionReference>::Write},
    {NS_PHOTOSHOP, "Category", Form::kSimple, Text<&QV::GetCategory, &QV::SetCategory>::Read,
     Text<&QV::GetCategory, &QV::SetCategory>::Write},
    {NS_PHOTOSHOP, "SupplementalCategories", Form::kBag, ReadSupplemental, WriteSupplemental},
    {NS_PHOTOSHOP, "Urgency", Form::kSimple, ReadUrgency, WriteUrgency},
    {NS_PHOTOSHOP, "City", Form::kSimple, Text<&QV::GetCity, &QV::SetCity>::Read,
     Text<&QV::GetCity, &QV::SetCity>::Write},
    {kNsIptcCore, "Location", Form::kSimple, Text<&QV::GetSublocation, &QV::SetSublocation>::Read,
     Text<&QV::GetSublocation, &QV::SetSublocation>::Write},
    {NS_PHOTOSHOP, "State", Form::kSimple, Text<&QV::GetProvinceState, &QV::SetProvinceState>::Read,
     Text<&QV::GetProvinceState, &QV::SetProvinceState>::Write},
    {NS_PHOTOSHOP, "Country", Form::kSimple, Text<&QV::GetCountry, &QV::SetCountry>::Read,
     Text<&QV::GetCountry, &QV::SetCountry>::Write},
    {NS_PHOTOSHOP, "DateCreated", Form::kSimple, ReadDateCreated, WriteDateCreated},
    // Datasets the record keeps only as bytes.
    {kNsIptcCore, "IntellectualGenre", Form::kSimple, ReadKeptFirst<4>, WriteGenre},
    {kNsIptcCore, "SubjectCode", Form::kBag, ReadKept<12>, WriteKept<12>},
    {kNsIptcCore, "CountryCode", Form::kSimple, ReadKeptFirst<100>, WriteKeptFirst<100>},
    {NS_DC, "language", Form::kBag, ReadKeptFirst<135>, WriteKeptFirst<135>},
    // The program's own fields.
    {QVXmpModule::kNamespace, "Label", Form::kSimple, Text<&QV::GetLabel, &QV::SetLabel>::Read,
     Text<&QV::GetLabel, &QV::SetLabel>::Write},
    {QVXmpModule::kNamespace, "Rating", Form::kSimple, Text<&QV::GetRating, &QV::SetRating>::Read,
     Text<&QV::GetRating, &QV::SetRating>::Write},
    {QVXmpModule::kNamespace, "Subcaption", Form::kSimple,
     Text<&QV::GetSubcaption, &QV::SetSubcaption>::Read,
     Text<&QV::GetSubcaption, &QV::SetSubcaption>::Write},
    {QVXmpModule::kNamespace, "CaptionEnglish", Form::kSimple,
     Text<&QV::GetCaptionEnglish, &QV::SetCaptionEnglish>::Read,
     Text<&QV::GetCaptionEnglish, &QV::SetCaptionEnglish>::Write},
    {QVXmpModule::kNamespace, "KeywordsEnglish", Form::kBag, ReadKeywordsEnglish,
     WriteKeywordsEnglish},
    {QVXmpModule::kNamespace, "CustomText30", Form::kSimple,
     Text<&QV::GetCustomText30, &QV::SetCustomText30>::Read,
     Text<&QV::GetCustomText30, &QV::SetCustomText30>::Write},
    {QVXmpModule::kNamespace, "CustomText31", Form::kSimple,
     Text<&QV::GetCustomText31, &QV::SetCustomText31>::Read,
     Text<&QV::GetCustomText31, &QV::SetCustomText31>::Write},
    {QVXmpModule::kNamespace, "CustomText32", Form::kSimple,
     Text<&QV::GetCustomText32, &QV::SetCustomText32>::Read,
     Text<&QV::GetCustomText32, &QV::SetCustomText32>::Write},
    {QVXmpModule::kNamespace, "CustomText33", Form::kSimple,
     Text<&QV::GetCustomText33, &QV::SetCustomText33>::Read,
     Text<&QV::GetCustomText33, &QV::SetCustomText33>::Write},
    {QVXmpModule::kNamespace, "CustomText34", Form::kSimple,
     Text<&QV::GetCustomText34, &QV::SetCustomText34>::Read,
     Text<&QV::GetCustomText34, &QV::SetCustomText34>::Write},
    {QVXmpModule::kNamespace, "CustomText35", Form::kSimple,
     Text<&QV::GetCustomText35, &QV::SetCustomText35>::Read,
     Text<&QV::GetCustomText35, &QV::SetCustomText35>::Write},
    {QVXmpModule::kNamespace, "CustomText36", Form::kSimple,
     Text<&QV::GetCustomText36, &QV::SetCustomText36>::Read,
     Text<&QV::GetCustomText36, &QV::SetCustomText36>::Write},
    {QVXmpModule::kNamespace, "CustomText37", Form::kSimple,
     Text<&QV::GetCustomText37, &QV::SetCustomText37>::Read,
     Text<&QV::GetCustomText37, &QV::SetCustomText37>::Write},
    {QVXmpModule::kNamespace, "CustomText38", Form::kSimple,
     Text<&QV::GetCustomText38, &QV::SetCustomText38>::Read,
     Text<&QV::GetCustomText38, &QV::SetCustomText38>::Write},
    {QVXmpModule::kNamespace, "CustomText39", Form::kSimple,
     Text<&QV::GetCustomText39, &QV::SetCustomText39>::Read,
     Text<&QV::GetCustomText39, &QV::SetCustomText39>::Write},
};

// RAII over the toolkit's string.
struct XmpString {
    XmpString() : s(xmp_string_new()) {}
    ~XmpString() { xmp_string_free(s); }
    XmpString(const XmpString&) = delete;
    XmpString& operator=(const XmpString&) = delete;
    // The toolkit writes U+007F as a space (and reads it so from UTF-8, not
    // from UTF-16): a value reads as it would be written, so that it reads
    // back the same after a save.
    QString Text() const {
        return QString::fromUtf8(xmp_string_cstr(s)).replace(QChar(0x7F), QLatin1Char(' '));
    }
    XmpStringPtr s;
};

// A value as a field holds it: none for an empty one.
void AppendText(QStringList& values, const XmpString& value) {
    if (QString text = value.Text(); !text.isEmpty()) values.append(std::move(text));
}

// What the packet holds of a field: whether its property is there at all
// (answered only where asked for: a write needs the values alone), and its
// values, none when it is absent or holds no text. A property in its
// field's form answers both in one lookup.
struct Held {
    bool present = false;
    QStringList values;
};
enum class Presence { kNeeded, kUnneeded };

Held GetField(_Xmp* xmp, const Field& field, Presence presence) {
    Held held;
    XmpString value;
    uint32_t options = 0;
    switch (field.form) {
        case Form::kSimple:
            held.present = xmp_get_property(xmp, field.ns, field.property, value.s, &options);
            if (held.present && !XMP_IS_PROP_ARRAY(options)) AppendText(held.values, value);
            break;
        case Form::kAltText: {
            XmpString language;
            if (xmp_get_localized_text(xmp, field.ns, field.property, "", "x-default", language.s,
                                       value.s, &options)) {
                held.present = true;
                AppendText(held.values, value);
            } else if (presence == Presence::kNeeded) {
                // Not alt-text, or no item: there all the same.
                held.present = xmp_has_property(xmp, field.ns, field.property);
            }
            break;
        }
        case Form::kBag:
        case Form::kSeq: {
            held.present = xmp_get_property(xmp, field.ns, field.property, value.s, &options);
            if (!held.present) break;
            // A simple value where an array belongs is taken as its one item.
            if (!XMP_IS_PROP_ARRAY(options)) {
                AppendText(held.values, value);
                break;
            }
            // The item's path as the toolkit's array lookup makes it
            // ("name[index]"), asked directly: that lookup would check the
            // array's name again for each item.
            std::string path = std::string(field.property) + '[';
            const size_t stem = path.size();
            for (int32_t index = 1;; ++index) {
                path.resize(stem);
                path += std::to_string(index);
                path += ']';
                if (!xmp_get_property(xmp, field.ns, path.c_str(), value.s, &options)) break;
                AppendText(held.values, value);
            }
            break;
        }
    }
    return held;
}

// The namespaces the packet holds, from one walk of its schema nodes: the
// fields of a namespace it lacks need no lookup, and most packets lack some
// (the program's own namespace holds ten fields). A put changes its own
// field's property alone, so a walk made before the first put still answers
// for every field not yet looked up.
class HeldNamespaces {
public:
    explicit HeldNamespaces(_Xmp* xmp) {
        XmpIteratorPtr iterator = xmp_iterator_new(
            xmp, nullptr, nullptr, XmpIterOptions(XMP_ITER_JUSTCHILDREN | XMP_ITER_OMITQUALIFIERS));
        // Without the walk every field is looked up.
        if (!iterator) return;
        iWalked = true;
        XmpString schema;
        while (xmp_iterator_next(iterator, schema.s, nullptr, nullptr, nullptr))
            iNamespaces.emplace_back(xmp_string_cstr(schema.s));
        xmp_iterator_free(iterator);
    }
    bool Holds(const char* ns) const {
        return !iWalked ||
               std::ranges::find(iNamespaces, std::string_view(ns)) != iNamespaces.end();
    }

private:
    bool iWalked = false;
    std::vector<std::string> iNamespaces;
};

void PutValues(_Xmp* xmp, const Field& field, const QStringList& values) {
    (void)xmp_delete_property(xmp, field.ns, field.property);
    if (values.isEmpty()) return;
    switch (field.form) {
        case Form::kSimple:
            (void)xmp_set_property(xmp, field.ns, field.property,
                                   values.first().toUtf8().constData(), 0);
            break;
        case Form::kAltText:
            (void)xmp_set_localized_text(xmp, field.ns, field.property, "", "x-default",
                                         values.first().toUtf8().constData(), 0);
            break;
        case Form::kBag:
        case Form::kSeq: {
            const uint32_t form =
                field.form == Form::kSeq ? XMP_PROP_ARRAY_IS_ORDERED : XMP_PROP_VALUE_IS_ARRAY;
            for (const QString& value : values)
                (void)xmp_append_array_item(xmp, field.ns, field.property, form,
                                            value.toUtf8().constData(), 0);
            break;
        }
    }
}

// XML can hold no C0 control character but TAB, LF and CR.
bool IsXmpTextChar(QChar c) {
    return c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r';
}

QStringList Cleaned(const QStringList& values) {
    // Most lists have nothing to clean or drop: they are handed back shared.
    if (std::ranges::all_of(values, [](const QString& value) {
            return !value.isEmpty() && std::ranges::all_of(value, IsXmpTextChar);
        }))
        return values;
    QStringList cleaned;
    for (const QString& value : values)
        if (QString text = QVXmpModule::CleanXmpText(value); !text.isEmpty()) cleaned.append(text);
    return cleaned;
}

// The alt-text property keeps its other languages; only x-default is the caption field.
void PutField(_Xmp* xmp, const Field& field, const QStringList& values) {
    if (field.form == Form::kAltText && !values.isEmpty()) {
        (void)xmp_set_localized_text(xmp, field.ns, field.property, "", "x-default",
                                     values.first().toUtf8().constData(), 0);
        return;
    }
    PutValues(xmp, field, values);
}

}  // namespace

QVXmpModule::QVXmpModule() = default;
QVXmpModule::~QVXmpModule() = default;

QString QVXmpModule::CleanXmpText(const QString& text) {
    // Most text has nothing to remove: it is handed back shared, not copied.
    if (std::ranges::all_of(text, IsXmpTextChar)) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (IsXmpTextChar(c)) out.append(c);
    return out;
}

namespace {

// Dates are read by hand rather than by regular expression: a save and a
// read each convert one, and a match costs more than the whole rest of
// that field's work. Digits are ASCII alone: another script's digits make
// no date.
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Whether `text` holds `count` digits from `at`.
bool DigitsAt(QStringView text, qsizetype at, qsizetype count) {
    return at <= text.size() && count <= text.size() - at &&
           std::ranges::all_of(text.mid(at, count), IsDigit);
}

// Whether `text` holds `c` at `at`.
bool CharAt(QStringView text, qsizetype at, QChar c) { return at < text.size() && text[at] == c; }

// How many digits `text` holds from `at` on.
qsizetype DigitRun(QStringView text, qsizetype at) {
    qsizetype end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - at;
}

}  // namespace

QString QVXmpModule::IimToXmpDate(const QString& date, const QString& time) {
    // The IIM's own forms, read as the IIM's comparisons read them.
    const std::optional<QVAnpaInfo::IimDate> d = QVAnpaInfo::ParseIimDate(date);
    if (!d) return {};
    QString out = d->year.toString();
    // Month or day 00 means the IIM did not know it.
    if (d->month == u"00") return out;
    out += u'-';
    out += d->month;
    if (d->day == u"00") return out;
    out += u'-';
    out += d->day;
    // Fractions of a second, which some programs add, are kept.
    const std::optional<QVAnpaInfo::IimTime> t = QVAnpaInfo::ParseIimTime(time);
    if (!t) return out;
    out += u'T';
    out += t->clock.first(2);
    out += u':';
    out += t->clock.sliced(2, 2);
    out += u':';
    out += t->clock.sliced(4, 2);
    if (!t->fraction.isEmpty()) {
        out += u'.';
        out += t->fraction;
    }
    if (!t->zone.isEmpty()) {
        if (t->zone.sliced(1) == u"0000") return out + u'Z';
        out += t->zone.first(3);
        out += u':';
        out += t->zone.sliced(3, 2);
    }
    return out;
}

QString QVXmpModule::XmpToIimDate(const QString& date) {
    // CCYY, then -MM, then -DD; whatever follows is not looked at.
    const QString d = date.trimmed();
    // Text with a broken surrogate pair holds no date, wherever the pair is.
    if (!DigitsAt(d, 0, 4) || !QStringView(d).isValidUtf16()) return {};
    QStringView month = u"00";
    QStringView day = u"00";
    if (CharAt(d, 4, u'-') && DigitsAt(d, 5, 2)) {
        month = QStringView(d).mid(5, 2);
        if (CharAt(d, 7, u'-') && DigitsAt(d, 8, 2)) day = QStringView(d).mid(8, 2);
    }
    // A day of an unknown month is no day: IIM would keep it, but it could
    // never go back into XMP.
    QString out = d.left(4);
    out += month;
    out += month == u"00" ? month : day;
    return out;
}

QString QVXmpModule::XmpToIimTime(const QString& date) {
    // CCYY-MM-DDTHH:MM, then :SS with fractions (dropped), then Z or ±HH:MM;
    // anything else is no time.
    const QString d = date.trimmed();
    if (!DigitsAt(d, 0, 4) || !CharAt(d, 4, u'-') || !DigitsAt(d, 5, 2) || !CharAt(d, 7, u'-') ||
        !DigitsAt(d, 8, 2) || !CharAt(d, 10, u'T') || !DigitsAt(d, 11, 2) || !CharAt(d, 13, u':') ||
        !DigitsAt(d, 14, 2))
        return {};
    qsizetype at = 16;
    QStringView seconds;
    if (CharAt(d, at, u':') && DigitsAt(d, at + 1, 2)) {
        seconds = QStringView(d).mid(at + 1, 2);
        at += 3;
        if (CharAt(d, at, u'.') || CharAt(d, at, u',')) {
            // A separator without digits is left where it is, and so is no time.
            if (const qsizetype digits = DigitRun(d, at + 1); digits > 0) at += 1 + digits;
        }
    }
    QStringView zone;
    if (CharAt(d, at, u'Z')) {
        zone = QStringView(d).mid(at, 1);
        at += 1;
    } else if ((CharAt(d, at, u'+') || CharAt(d, at, u'-')) && DigitsAt(d, at + 1, 2) &&
               CharAt(d, at + 3, u':') && DigitsAt(d, at + 4, 2)) {
        zone = QStringView(d).mid(at, 6);
        at += 6;
    }
    if (at != d.size()) return {};
    // A time goes back into XMP only with a whole date: none without one.
    if (XmpToIimDate(date).endsWith(QLatin1String("00"))) return {};
    QString out = d.mid(11, 2);
    out += QStringView(d).mid(14, 2);
    out += seconds.isEmpty() ? QStringView(u"00") : seconds;
    if (zone == u"Z") return out + QStringLiteral("+0000");
    if (!zone.isEmpty()) {
        out += zone.mid(0, 3);
        out += zone.mid(4, 2);
    }
    return out;
}

void QVXmpModule::RegisterNamespace() {
    // The toolkit keeps a namespace registered for the rest of the run, so
    // once it took the program's prefix there is nothing left to ask. Under
    // another prefix (a packet read first gave the name to another
    // namespace) it is asked again each time, and answers the same.
    static std::atomic<bool> registered = false;
    if (registered.load(std::memory_order_relaxed)) return;
    XmpString prefix;
    if (xmp_register_namespace(kNamespace, kPrefix, prefix.s)) registered = true;
}

bool QVXmpModule::ReadFields(QVAnpaInfo& record, _Xmp* xmp, Winner winner) {
    if (!xmp) return false;
    RegisterNamespace();
    bool found = false;
    const HeldNamespaces namespaces(xmp);
    for (const Field& field : kFields) {
        if (!namespaces.Holds(field.ns)) continue;
        if (winner == Winner::kIptc && !field.get(record).isEmpty()) {
            // The record keeps its value: the packet is only asked whether
            // it holds the property, until one field has shown it holds any.
            if (!found) found = xmp_has_property(xmp, field.ns, field.property);
            continue;
        }
        Held held = GetField(xmp, field, Presence::kNeeded);
        if (!held.present) continue;
        found = true;
        field.set(record, held.values);
    }
    // Which program wrote the packet last: the caption is known as the
    // program's own when it did (the save names it, where the user wants).
    XmpString tool;
    if (xmp_get_property(xmp, NS_XAP, "CreatorTool", tool.s, nullptr))
        record.SetCreatorTool(tool.Text());
    return found;
}

bool QVXmpModule::ReadAnpaFromXmp(QVAnpaInfo& record, _Xmp* xmp) {
    return ReadFields(record, xmp, Winner::kXmp);
}

bool QVXmpModule::ReadAnpaFromXmpStream(QVAnpaInfo& record, std::span<const uint8_t> packet) {
    QVXmpPtr xmp = ParseXmpStream(packet);
    return ReadFields(record, xmp.get(), Winner::kXmp);
}

bool QVXmpModule::MergeXmpStreamIntoAnpa(QVAnpaInfo& record, std::span<const uint8_t> packet,
                                         int32_t firstMode, int32_t secondMode) {
    QVXmpPtr xmp = ParseXmpStream(packet);
    if (!xmp) return false;
    (void)ReadFields(record, xmp.get(), MergeWinner(firstMode, secondMode));
    return true;
}

QVXmpModule::Winner QVXmpModule::MergeWinner(int32_t firstMode, int32_t secondMode) {
    bool iptcWins = secondMode == QVSaveOptionsPrefs2::kReadIptcOnly;
    if (secondMode == QVSaveOptionsPrefs2::kReadMerge) iptcWins = firstMode == kIptcDigestStale;
    return iptcWins ? Winner::kIptc : Winner::kXmp;
}

QVxmpWrapper::PacketMerge QVXmpModule::MergeXmpPacketIntoAnpa(QVAnpaInfo& record,
                                                              std::span<const uint8_t> packet,
                                                              int32_t firstMode,
                                                              int32_t secondMode) {
    QVXmpPtr xmp = ParseXmpStream(packet);
    if (!xmp) return {};
    const PacketMerge merged = MergeXmpIntoAnpa(record, xmp.get(), firstMode, secondMode);
    // The read only looked: a save of this caption finds the same packet.
    KeepParsedXmp(packet, std::move(xmp));
    return merged;
}

QVxmpWrapper::PacketMerge QVXmpModule::MergeXmpIntoAnpa(QVAnpaInfo& record, _Xmp* xmp,
                                                        int32_t firstMode, int32_t secondMode) {
    PacketMerge result;
    if (!xmp) return result;
    result.merged = true;
    result.hasProperties = XmpHasProperties(xmp);
    if (result.hasProperties) (void)ReadFields(record, xmp, MergeWinner(firstMode, secondMode));
    // The orientation is all a picture's display still asks of the packet.
    (void)GetXmpOrientation(xmp, result.orientation);
    return result;
}

void QVXmpModule::WriteAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record, QVExifInfo*, QVAsset*) {
    WriteFields(xmp, record, Packet::kReadFrom);
}

void QVXmpModule::WriteChangedAnpaToXmp(_Xmp* xmp, QVAnpaInfo& record) {
    WriteFields(xmp, record, Packet::kFurther);
}

bool QVXmpModule::WritesOnlyDefaultLanguage() const { return true; }

void QVXmpModule::WriteFields(_Xmp* xmp, const QVAnpaInfo& record, Packet packet) {
    if (!xmp) return;
    RegisterNamespace();
    const QVAnpaInfo* shown = record.GetShownValues();
    const HeldNamespaces namespaces(xmp);
    for (const Field& field : kFields) {
        const QStringList mine = field.get(record);
        QStringList values = Cleaned(mine);
        const QStringList current = namespaces.Holds(field.ns)
                                        ? GetField(xmp, field, Presence::kUnneeded).values
                                        : QStringList();
        // A value keeps the line ends the packet gave it, where they were all alike.
        for (qsizetype i = 0; i < values.size() && i < current.size(); ++i)
            if (current[i].contains(u'\r') || current[i].contains(u'\n'))
                values[i] = WithLineEnds(values[i], SoleLineEnd(current[i].toStdString()));
        // Equal values stay as they are, so an unchanged caption changes no byte.
        if (values == current) continue;
        const bool dateCreated = field.set == WriteDateCreated;
        if (shown && mine == field.get(*shown)) {
            // A further packet's own value lost to nothing when the caption
            // was read: a field the user left keeps it.
            if (packet == Packet::kFurther) continue;
            // A field the user left keeps the packet's value, unless the
            // IPTC won it with another value when the caption was read: the
            // packet then follows, but never loses a value (or a part of a
            // date) the IPTC lacks, nor gains one the packet lacked.
            if (values.isEmpty() || current.isEmpty()) continue;
            if (dateCreated &&
                QVAnpaInfo::SameIimDate(record.GetDateCreated(), XmpToIimDate(current.first())) &&
                QVAnpaInfo::SameIimTime(record.GetKeptTexts(60).value(0),
                                        XmpToIimTime(current.first())))
                continue;
        } else if (dateCreated && shown && record.GetKeptTexts(60) == shown->GetKeptTexts(60) &&
                   !values.isEmpty()) {
            // A date set alone keeps the time of day in both forms: the IPTC
            // keeps its Time Created, which nobody changed, and the packet
            // its own time (fractions and zone as they were, none where it
            // had none) with the new date. A date without its day takes no
            // time into the packet.
            values = One(WithTimeOf(IimToXmpDate(record.GetDateCreated(), {}), current.value(0)));
        }
        PutField(xmp, field, values);
    }
}

QVXmpPtr QVXmpModule::NewXmpMeta() {
    RegisterNamespace();
    return QVXmpPtr(xmp_new_empty());
}

std::unique_ptr<std::vector<uint8_t>> QVXmpModule::XmpToStream(_Xmp* xmp) {
    const QByteArray text = SerializeXmp(xmp);
    if (text.isEmpty()) return nullptr;
    return std::make_unique<std::vector<uint8_t>>(text.begin(), text.end());
}

bool QVXmpModule::GetXmpOrientation(_Xmp* xmp, int32_t& outValue) {
    if (!xmp) return false;
    int32_t value = 0;
    uint32_t options = 0;
    if (!xmp_get_property_int32(xmp, kNsTiff, "Orientation", &value, &options)) return false;
    // Only the eight orientations are values; anything else is as if absent.
    if (value < 1 || value > 8) return false;
    outValue = value;
    return true;
}

NimbErr QVXmpModule::AddResources() {
    return NimbObjectResources::Get().AddQtResourceFolder(QStringLiteral(":/xmp"));
}
