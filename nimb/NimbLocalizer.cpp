/*
 * Turns texts that carry a key into the wording of the loaded tables. AddTableFile picks a file
 * and hands its bytes to AddTable, which decodes them and adds the entries to one map shared by
 * all tables. Localize goes through the single instance to Lookup, which takes a text apart with
 * SplitText, as AddTable does with table lines. The language matters only while a file is being
 * located, so changing it leaves entries already in the map as they are.
 */
#include "nimb/NimbLocalizer.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include "nimb/NimbText.h"

namespace {
const QString kPrefix = QStringLiteral("$$$/");
constexpr qint64 kMaxTableSize = 64 * 1024 * 1024;
}  // namespace

NimbLocalizer& NimbLocalizer::Get() {
    static NimbLocalizer localizer;
    return localizer;
}

NimbLocalizer::NimbLocalizer() {
    // A locale name such as de_DE is cut to its language, de; the plain C locale names no
    // language, so English is taken.
    const QString system = QLocale::system().name().left(2);
    iLanguage = system.isEmpty() || system == QLatin1String("C") ? QStringLiteral("en") : system;
}

bool NimbLocalizer::SplitText(const NimbWString& text, NimbWString& outKey, NimbWString& outDefault,
                              bool& outHasDefault) {
    outKey.clear();
    outDefault.clear();
    outHasDefault = false;
    if (!text.startsWith(kPrefix)) return false;
    // Only the first equals sign separates, so the default may hold more of them: $$$/Sum=a=b
    // gives the key Sum and the default a=b.
    const qsizetype equals = text.indexOf(QLatin1Char('='), kPrefix.size());
    if (equals < 0) {
        outKey = text.mid(kPrefix.size());
    } else {
        outKey = text.mid(kPrefix.size(), equals - kPrefix.size());
        outDefault = text.mid(equals + 1);
        outHasDefault = true;
    }
    return true;
}

NimbWString NimbLocalizer::Lookup(const NimbWString& text) const {
    NimbWString key, fallback;
    bool hasDefault = false;
    if (!SplitText(text, key, fallback, hasDefault)) return text;
    auto it = iTexts.find(key);
    if (it != iTexts.end()) return it->second;
    return hasDefault ? fallback : key;
}

NimbWString NimbLocalizer::Localize(const NimbWString& text) { return Get().Lookup(text); }

NimbString NimbLocalizer::LocalizeCString(const char* text) {
    return NimbText::ToLatin1(Localize(NimbText::FromLatin1(text ? text : "")));
}

int NimbLocalizer::AddTable(const QByteArray& bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return -1;
    const uint8_t b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
    const bool little = b0 == 0xFF && b1 == 0xFE;
    const bool big = b0 == 0xFE && b1 == 0xFF;
    if (!little && !big) return -1;
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const uint8_t lo = uint8_t(bytes[little ? i : i + 1]);
        const uint8_t hi = uint8_t(bytes[little ? i + 1 : i]);
        // Little-endian 41 00 and big-endian 00 41 both give lo 0x41 and hi 0x00, hence U+0041.
        // Surrogate pairs pass through as their two units.
        text.append(QChar(char16_t((hi << 8) | lo)));
    }

    int count = 0;
    const QStringList lines =
        text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // One entry: a double quote, "$$$/", key, "=", text, a double quote.
        if (line.size() < 2 || !line.startsWith(QLatin1Char('"')) ||
            !line.endsWith(QLatin1Char('"')))
            continue;
        NimbWString key, value;
        bool hasValue = false;
        if (!SplitText(line.mid(1, line.size() - 2), key, value, hasValue) || !hasValue ||
            key.isEmpty())
            continue;
        iTexts.emplace(key, value);  // the first table that has a key wins
        // Counts well-formed lines, including those whose key was already known.
        ++count;
    }
    return count;
}

NimbErr NimbLocalizer::AddTableFile(const NimbWString& folder, const NimbWString& name) {
    for (const QString& path : {folder + u'/' + iLanguage + u'/' + name, folder + u'/' + name}) {
        QFile file(path);
        // The first path that exists decides: if that file cannot be opened, is too large or is
        // corrupt, the error is returned and the other path is not tried.
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) return kErrPermission;
        if (file.size() > kMaxTableSize) return kErrTooLarge;
        return AddTable(file.readAll()) < 0 ? kErrCorrupt : kNoErr;
    }
    return kErrFileNotFound;
}
