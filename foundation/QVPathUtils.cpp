/*
 * Works on paths and sizes as plain text. The parent and name functions only trim trailing
 * separators, while the containment, identity and relative-path functions go through
 * QDir::cleanPath, which also folds "." and ".." steps. Symbolic links are not resolved, so two
 * names of one file stay different paths.
 */
#include "foundation/QVPathUtils.h"

#include <QDir>
#include <QStringList>
#include <array>

#include "nimb/NimbLocalizer.h"

namespace {

// Stops at one character so the root survives: "/a//" gives "/a", but "//" gives "/".
NimbWString WithoutTrailingSeparators(const NimbWString& path) {
    NimbWString result = path;
    while (result.size() > 1 && result.endsWith(kPathSeparator)) result.chop(1);
    return result;
}

// Unit words keep their localisation keys so translated tables can name them.
NimbString LocalizedUnit(int unitIndex) {
    // The order is the unit index that SizeTextA counts up, from 0 to 3; its unit < 3 checks keep
    // the index inside the table.
    static constexpr std::array<const char*, 4> kUnits = {"$$$/Byte=Byte", "$$$/kByte=kByte",
                                                          "$$$/MByte=MByte", "$$$/GByte=GByte"};
    return NimbLocalizer::Localize(kUnits[size_t(unitIndex)]).toStdString();
}

}  // namespace

NimbWString GetParentPathW(const NimbWString& path) {
    const NimbWString trimmed = WithoutTrailingSeparators(path);
    if (trimmed == QStringLiteral("/")) return {};
    const qsizetype last = trimmed.lastIndexOf(kPathSeparator);
    if (last < 0) return {};
    if (last == 0) return QStringLiteral("/");
    // Trimmed again for doubled separators: "/a//b" is cut to "/a/" and must end as "/a".
    return WithoutTrailingSeparators(trimmed.left(last));
}

NimbWString GetNameFromPath(const NimbWString& path) {
    const NimbWString trimmed = WithoutTrailingSeparators(path);
    if (trimmed == QStringLiteral("/")) return trimmed;
    const qsizetype last = trimmed.lastIndexOf(kPathSeparator);
    return last < 0 ? trimmed : trimmed.mid(last + 1);
}

void AppendCharIfMissing(NimbWString* text, QChar character) {
    if (text && !text->endsWith(character)) text->append(character);
}

void AppendBackslashA(NimbString& text) {
    if (text.empty() || text.back() != '/') text.push_back('/');
}

void RemoveTrailingChar(NimbWString& text, QChar character) {
    if (text.endsWith(character)) text.chop(1);
}

bool EqualsNoCase(const NimbWString& a, const NimbWString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsPathInsideFolder(const NimbWString& folder, const NimbWString& path) {
    if (folder.isEmpty() || path.isEmpty()) return false;
    const NimbWString base = QDir::cleanPath(folder);
    const NimbWString item = QDir::cleanPath(path);
    // The length test makes the folder itself count as outside and keeps item.at(base.size())
    // below in range.
    if (item.size() <= base.size() || !item.startsWith(base, Qt::CaseSensitive)) return false;
    // The root already ends with its separator; any other folder must be
    // followed by one, or "Photos" would contain "Photos2".
    return base.endsWith(kPathSeparator) || item.at(base.size()) == kPathSeparator;
}

bool IsSamePath(const NimbWString& a, const NimbWString& b) {
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() && b.isEmpty();
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool MakeRelativePath(const NimbWString& baseFolder, const NimbWString& target, NimbWString& out) {
    out.clear();
    if (!QDir::isAbsolutePath(baseFolder) || !QDir::isAbsolutePath(target)) return false;
    out = QDir(QDir::cleanPath(baseFolder)).relativeFilePath(QDir::cleanPath(target));
    return true;
}

bool ResolveRelativePath(const NimbWString& baseFolder, const NimbWString& relative,
                         NimbWString& out) {
    if (QDir::isAbsolutePath(relative)) {
        out = QDir::cleanPath(relative);
    } else if (relative.isEmpty()) {
        out = QDir::cleanPath(baseFolder);
    } else {
        // Undoes MakeRelativePath: "/a/b" with "../c/d.jpg" joins to "/a/b/../c/d.jpg" and cleans
        // to "/a/c/d.jpg".
        out = QDir::cleanPath(baseFolder + kPathSeparator + relative);
    }
    return true;
}

NimbString SizeTextA(int64_t size) {
    if (size < 0) size = 0;
    if (size < 1024) return std::to_string(size) + " " + LocalizedUnit(0);
    int unit = 1;
    int64_t unitSize = 1024;
    while (unit < 3 && size / unitSize >= 1024) {
        unitSize *= 1024;
        ++unit;
    }
    // Tenths of the unit, rounded half up; the remainder times ten stays far
    // below the 64-bit range, so nothing overflows.
    const int64_t remainder = size % unitSize;
    // For 1,536 bytes: 1 * 10 + (512 * 10 + 512) / 1024 = 15, shown as "1.5".
    int64_t tenths = (size / unitSize) * 10 + (remainder * 10 + unitSize / 2) / unitSize;
    // Rounding can reach 1024.0 of a unit: 1,048,575 bytes give 1023 * 10 + 10 = 10240 tenths of a
    // kByte. Counted again from the size in the next unit, that is 10 tenths, "1.0 MByte". GByte
    // has no next unit and simply grows.
    if (tenths >= 10240 && unit < 3) {
        ++unit;
        unitSize *= 1024;
        tenths = (size / unitSize) * 10 + ((size % unitSize) * 10 + unitSize / 2) / unitSize;
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
           LocalizedUnit(unit);
}

NimbWString SizeTextW(int64_t size) { return QString::fromUtf8(SizeTextA(size)); }

NimbWString IncrementDigitText(const NimbWString& digits) {
    NimbWString result = digits;
    // Carries from the right: "199" turns both nines to 0, then 1 to 2, and returns "200". The
    // characters must be decimal digits, as anything but '9' just moves to the next code unit.
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (result.at(i) != u'9') {
            result[i] = QChar(result.at(i).unicode() + 1);
            return result;
        }
        result[i] = u'0';
    }
    // Reached when the carry runs off the left end, as "99" does after becoming "00"; an empty
    // text also lands here and gives "1".
    return QStringLiteral("1") + result;
}
