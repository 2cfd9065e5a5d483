/*
 * Finds, reads and writes the text files that hold popup lists, one item to a line. PathFor joins
 * the folder from GetFolder with a name from FileName; Load passes a file's bytes to ReadItems,
 * and Save has the bytes from WriteItems replace the file. The version on the first non-empty line
 * selects one of three line formats, and a file without one is read in the oldest. The writer
 * chooses between two versions that differ in text encoding, so both sides must agree on columns
 * and encoding. The folder override and the held folder are state shared by all callers in the
 * process.
 */
#include "editor/QVPopupFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <string_view>
#include <vector>

#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVPopup.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVSafeRewrite.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbLocalizer.h"
#include "shell/QVAppServices.h"

namespace {

constexpr char kFolderName[] = "Popups";
// data() is also used as a C string below, so this has to stay a whole literal with its
// terminating zero.
constexpr std::string_view kVersionWord = "Version";

// A local static is built on first use, so it is ready even for a caller that runs during static
// initialization.
NimbWString& FolderOverride() {
    static NimbWString folder;
    return folder;
}

// The folder GetFolder found while the folder is held; empty until then.
struct HeldFolder {
    // Counts nested HoldFolder(true) calls; the path is kept until the last of them is released.
    int holders = 0;
    NimbWString path;
};

HeldFolder& Held() {
    static HeldFolder held;
    return held;
}

// Kind words of the file and the kinds they stand for.
struct KindWord {
    int32_t kind;
    const char* word;
};
// Used in both directions, by KindOfWord for reading and WordOfKind for writing. Changing a word
// here makes lines in existing files unreadable as their kind.
constexpr KindWord kKindWords[] = {
    {QVPopupItem::kKindText, "Custom"}, {QVPopupItem::kKindSeparator, "Separator"},
    {QVPopupItem::kKindToday, "Today"}, {QVPopupItem::kKindTodayShort, "TodayShort"},
    {QVPopupItem::kKindEdit, "Edit"},   {QVPopupItem::kKindAssetInfo, "AssetInfo"},
};
constexpr int32_t kKindUnknown = -1;

int32_t KindOfWord(const NimbWString& word) {
    for (const KindWord& entry : kKindWords)
        if (word == QLatin1String(entry.word)) return entry.kind;
    return kKindUnknown;
}

const char* WordOfKind(int32_t kind) {
    for (const KindWord& entry : kKindWords)
        if (entry.kind == kind) return entry.word;
    return "";
}

// The non-empty lines; CR, LF and CR LF all end a line.
std::vector<std::string_view> SplitLines(const QByteArray& bytes) {
    // The views point into `bytes`, which has to outlive them and stay unchanged.
    std::vector<std::string_view> lines;
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    size_t start = 0;
    // Runs one step past the end so that a last line without a line end is still taken. In
    // "a\r\nb" the CR closes "a", the LF finds an empty line and drops it, and the end closes "b".
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != '\r' && all[i] != '\n') continue;
        if (i > start) lines.push_back(all.substr(start, i - start));
        start = i + 1;
    }
    return lines;
}

// Splits at the first TAB; `rest` is empty when there is none.
std::string_view SplitTab(std::string_view line, std::string_view& rest) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest = line.substr(tab + 1);
    return line.substr(0, tab);
}

// Reads digits up to the first other character, so "2 x" gives 2, and an empty text gives 0, the
// version of files without a version line.
int32_t LeadingNumber(std::string_view text) {
    int32_t number = 0;
    for (char c : text) {
        // The limit is tested before the digit is added, so the largest possible result is 100000
        // * 10 + 9 = 1000009, well inside 32 bits.
        if (c < '0' || c > '9') break;
        // A version beyond any real one reads as "newer", not as an overflow.
        if (number > 100000) break;
        number = number * 10 + (c - '0');
    }
    return number;
}

NimbWString TextOf(std::string_view bytes, bool codePage) {
    return codePage ? WStringFromAnsi(bytes) : WStringFromUTF8(bytes);
}

bool Full(const QVPopupItemList& items) { return items.size() >= QVPopupFile::kMaxItems; }

// Version 0: the whole line is the item; fixed kinds are known by their names.
void ReadVersion0Line(std::string_view line, QVPopupItemList& items) {
    // The order of the tests matters: fixed names first, then column labels, and whatever is left
    // becomes custom text.
    const NimbWString text = WStringFromUTF8(line);
    if (text == QVPopup::KindName(QVPopupItem::kKindEdit) || text == QLatin1String("Edit...")) {
        items.emplace_back(QVPopupItem::kKindEdit, NimbWString());
    } else if (text == QVPopup::KindName(QVPopupItem::kKindToday)) {
        items.emplace_back(QVPopupItem::kKindToday, NimbWString());
    } else if (text == QVPopup::KindName(QVPopupItem::kKindTodayShort)) {
        items.emplace_back(QVPopupItem::kKindTodayShort, NimbWString());
    } else if (text == QLatin1String("-")) {
        items.push_back(QVPopupItem::Separator());
    } else {
        const QVAssetMgr* assets = QVAssetMgr::GetInstance();
        // This format stores the column's label. The item gets the column's qualified name as its
        // key, which is what the later formats store.
        const QVAssetInfoProvider* column = assets ? assets->FindInfoColumnByLabel(text) : nullptr;
        if (column)
            items.emplace_back(QVPopupItem::kKindAssetInfo, NimbWString(),
                               column->GetQualifiedName());
        else
            items.emplace_back(QVPopupItem::kKindText, text);
    }
}

// Version 1: kind word TAB value; the value of an asset-info line is its key.
void ReadVersion1Line(std::string_view line, QVPopupItemList& items) {
    std::string_view value;
    const NimbWString word = WStringFromUTF8(SplitTab(line, value));
    // A version line met among the items is skipped, not turned into an item.
    if (word == QLatin1String(kVersionWord.data())) return;
    const int32_t kind = KindOfWord(word);
    if (kind == QVPopupItem::kKindAssetInfo)
        items.emplace_back(kind, NimbWString(), NimbString(value));
    else if (kind == QVPopupItem::kKindText)
        items.emplace_back(kind, WStringFromUTF8(value));
    else
        items.emplace_back(kind, NimbWString());
}

// Versions 2 and up: kind word TAB key TAB text.
void ReadVersion2Line(std::string_view line, bool codePage, QVPopupItemList& items) {
    // "Custom", TAB, TAB, "Hello" splits into the word "Custom", an empty key and the text
    // "Hello". The text is what follows the second TAB, so the key column has to be present even
    // when it is empty.
    std::string_view afterKind, textBytes;
    const NimbWString word = TextOf(SplitTab(line, afterKind), codePage);
    const std::string_view key = SplitTab(afterKind, textBytes);
    // Older writers left a TAB or two after the text.
    for (int i = 0; i < 2 && !textBytes.empty() && textBytes.back() == '\t'; ++i)
        textBytes.remove_suffix(1);
    const NimbWString text = TextOf(textBytes, codePage);
    if (word == QLatin1String(kVersionWord.data())) return;
    const int32_t kind = KindOfWord(word);
    switch (kind) {
        case QVPopupItem::kKindText:
            // A custom line without text would be an empty menu entry, so it is left out.
            if (!text.isEmpty()) items.emplace_back(kind, text);
            break;
        case QVPopupItem::kKindAssetInfo:
            items.emplace_back(kind, text, NimbString(key));
            break;
        default:
            // Other kinds carry no text; the "-" written for a separator is ignored here.
            items.emplace_back(kind, NimbWString());
            break;
    }
}

// A TAB in the key would push the rest of it into the text column, and a line end would split the
// item in two.
NimbString CleanKey(const NimbString& key) {
    NimbString clean;
    for (char c : key) {
        if (c == '\t')
            clean += ' ';
        else if (c != '\r' && c != '\n')
            clean += c;
    }
    return clean;
}

// The text column of an item as it is written.
NimbWString FileTextOf(const QVPopupItem& item) {
    // VersionFor tests this same text for its encoding and WriteItems writes it, so both have to
    // go through this function.
    switch (item.GetKind()) {
        case QVPopupItem::kKindText:
        case QVPopupItem::kKindAssetInfo:
            return QVPopupFile::CleanText(item.GetText());
        case QVPopupItem::kKindSeparator:
            return QStringLiteral("-");
        default:
            return {};
    }
}

}  // namespace

// ---- folder and names ----

void QVPopupFile::SetFolder(const NimbWString& path) { FolderOverride() = path; }

NimbWString QVPopupFile::GetFolder() {
    // The override comes before the held folder, so setting it takes effect even while the folder
    // is held.
    if (!FolderOverride().isEmpty()) return FolderOverride();
    HeldFolder& held = Held();
    if (held.holders > 0 && !held.path.isEmpty()) return held.path;
    QVAppServices* services = QVAppServices::Get();
    const NimbPtr<NimbFile> folder =
        services ? services->GetFeatureFolder(QLatin1String(kFolderName), true) : nullptr;
    NimbWString path = folder ? folder->GetPath() : NimbWString();
    // Remembered only while someone holds the folder. An empty result does not count as
    // remembered, so the next call asks again.
    if (held.holders > 0) held.path = path;
    return path;
}

void QVPopupFile::HoldFolder(bool hold) {
    HeldFolder& held = Held();
    if (hold) {
        ++held.holders;
    } else if (held.holders > 0 && --held.holders == 0) {
        held.path.clear();
    }
}

NimbWString QVPopupFile::FileName(int32_t fieldId, int32_t record, int32_t dataset) {
    // A negative record means the field is named by its id: id 7 gives "Popup_id7.txt". Otherwise
    // the id is not used, and record 2 with dataset 25 gives "Popup_2_25.txt".
    if (record < 0) return QStringLiteral("Popup_id%1.txt").arg(fieldId);
    return QStringLiteral("Popup_%1_%2.txt").arg(record).arg(dataset);
}

NimbWString QVPopupFile::PathFor(int32_t fieldId, int32_t record, int32_t dataset) {
    const NimbWString folder = GetFolder();
    // Without a folder the result is empty instead of a bare file name, which would point into the
    // current directory. Save rejects an empty path.
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(FileName(fieldId, record, dataset));
}

// ---- contents ----

NimbWString QVPopupFile::CleanText(const NimbWString& text) {
    // TABs and line ends are the file's own separators, so they cannot stay in a text. "a", CR,
    // LF, "b" becomes "a b", while two separate LFs give two spaces.
    NimbWString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\t') {
            clean += u' ';
        } else if (c == u'\r' || c == u'\n') {
            // A line end keeps the words apart, once for CR LF.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
            clean += u' ';
        } else {
            clean += c;
        }
    }
    return clean;
}

int32_t QVPopupFile::ReadItems(const QByteArray& bytes, QVPopupItemList& items) {
    const std::vector<std::string_view> lines = SplitLines(bytes);
    if (lines.empty()) return 0;
    std::string_view second;
    const std::string_view first = SplitTab(lines.front(), second);
    // A first line without the version word is itself an item, so the version is 0 and the loop
    // below reads that line too.
    const int32_t version = first == kVersionWord ? LeadingNumber(second) : 0;
    // Items are appended, and those the caller already had in the list count towards the limit.
    for (size_t i = 0; i < lines.size() && !Full(items); ++i) {
        if (i == 0 && first == kVersionWord) continue;
        if (version == 0)
            ReadVersion0Line(lines[i], items);
        else if (version == 1)
            ReadVersion1Line(lines[i], items);
        else
            ReadVersion2Line(lines[i], version >= kVersionCodePage, items);
    }
    return version;
}

int32_t QVPopupFile::VersionFor(const QVPopupItemList& items) {
    for (const QVPopupItem& item : items) {
        // One text that does not fit the Windows code page puts the whole file in UTF-8, since the
        // version line holds for all lines.
        if (!IptcTextFitsMode(FileTextOf(item), kIptcWriteWindows)) return kVersionUtf8;
    }
    return kVersionCodePage;
}

QByteArray QVPopupFile::WriteItems(const QVPopupItemList& items) {
    const int32_t version = VersionFor(items);
    const bool codePage = version == kVersionCodePage;
    QByteArray bytes =
        QByteArray(kVersionWord.data()) + '\t' + QByteArray::number(version) + "\r\n";
    // Each item is written with both TABs, even when key or text is empty: a separator becomes
    // "Separator", TAB, TAB, "-". ReadVersion2Line finds the columns by these TABs.
    for (const QVPopupItem& item : items) {
        const NimbWString text = FileTextOf(item);
        bytes += WordOfKind(item.GetKind());
        bytes += '\t';
        if (item.GetKind() == QVPopupItem::kKindAssetInfo) bytes += CleanKey(item.GetKey());
        bytes += '\t';
        const NimbString encoded = codePage ? AnsiFromWString(text) : UTF8FromWString(text);
        bytes.append(encoded.data(), qsizetype(encoded.size()));
        bytes += "\r\n";
    }
    return bytes;
}

// ---- disk ----

NimbErr QVPopupFile::Load(const NimbWString& path, QVPopupItemList& items,
                          QVFileIdentity* outIdentity) {
    // The list and the identity are handed out only after a complete read; on any failure the
    // caller's values stay as they were.
    int fd = -1;
    NimbErr err = QVSafeOpen::ForReading(path, fd);
    if (err != kNoErr) return err;
    QVFileLayer& layer = QVFileLayer::Get();
    QVFileIdentity identity;
    // Taken from the open descriptor and not from the path, so identity and size belong to the
    // very file that is read, even if another one takes its name meanwhile.
    err = QVFileIdentity::FromDescriptor(fd, identity);
    // Checked before the buffer is sized, so an oversized file costs no memory.
    if (err == kNoErr && identity.GetSize() > kMaxFileBytes) err = kErrTooLarge;
    QByteArray bytes;
    if (err == kNoErr) {
        bytes.resize(qsizetype(identity.GetSize()));
        err = ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0);
    }
    (void)layer.Close(fd);
    if (err != kNoErr) return err;
    // Read into a fresh list, so the item limit starts from zero and the caller's old items are
    // replaced, not added to.
    QVPopupItemList read;
    (void)ReadItems(bytes, read);
    items = std::move(read);
    if (outIdentity) *outIdentity = identity;
    return kNoErr;
}

NimbErr QVPopupFile::Save(const NimbWString& path, const QVPopupItemList& items,
                          const QVFileIdentity* base, QVFileIdentity* outIdentity) {
    // PathFor returns an empty path when there is no folder, and that ends here as an error before
    // anything is written.
    if (path.isEmpty()) return kErrParam;
    // A first save makes the file whole before it gets its name, so that no
    // kill leaves an empty list under it; later ones replace it in one step.
    const QByteArray bytes = WriteItems(items);
    const NimbErr err = QVSafeRewrite::ReplaceWhole(
        path, {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
        "QVTempPopup", ".txt", base, outIdentity);
    // The held folder may be gone: the next lookup makes it again.
    if (err != kNoErr && err != kErrSavedNotConfirmed) Held().path.clear();
    // Replaced, only the folder flush is unconfirmed: the list is saved.
    return err == kErrSavedNotConfirmed ? kNoErr : err;
}
