#include "editor/QVClipboardFile.h"

#include <array>

#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "nimb/NimbLocalizer.h"

namespace {

constexpr int32_t kKindText = 0;
constexpr int32_t kKindToday = 3;
constexpr int32_t kKindTodayShort = 4;
constexpr int32_t kKindAssetInfo = 6;

// The old files named the file-system columns by number, from 6 on.
constexpr int32_t kFirstOldColumnKind = 6;
constexpr std::array<const char*, 6> kOldFileColumns = {
    "Name", "NameWithoutExtension", "FileSize", "CreationDate", "ModDatae", "Pixel"};

void PutI32(QVByteWriter& out, int32_t value) { out.PutU32(uint32_t(value), false); }

void PutWide(QVByteWriter& out, const NimbWString& text) {
    PutI32(out, int32_t(text.size()));
    for (const QChar unit : text) out.PutU16(unit.unicode(), false);
}

void PutNarrow(QVByteWriter& out, const NimbString& text) {
    PutI32(out, int32_t(text.size()));
    out.PutText(text);
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : iIn(bytes) {}

    bool I32(int32_t& out) {
        uint32_t value = 0;
        const bool ok = iIn.ReadU32(value, false);
        out = int32_t(value);
        return ok;
    }
    bool Flag(bool& out) {
        uint8_t value = 0;
        const bool ok = iIn.ReadU8(value);
        out = value != 0;
        return ok;
    }
    bool Byte(uint8_t& out) { return iIn.ReadU8(out); }
    bool Wide(NimbWString& out) {
        uint32_t count = 0;
        out.clear();
        if (!Count(count)) return false;
        // Two bytes a unit: the count must fit both the cap and what remains.
        if (count > kMaxUnits || count > iIn.Remaining() / 2) return false;
        out.resize(qsizetype(count));
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t unit = 0;
            (void)iIn.ReadU16(unit, false);
            out[qsizetype(i)] = QChar(unit);
        }
        return true;
    }
    bool Narrow(NimbString& out) {
        uint32_t count = 0;
        out.clear();
        if (!Count(count)) return false;
        if (count > QVClipboardFile::kMaxStringBytes || !iIn.Need(count)) return false;
        out.resize(count);
        return iIn.ReadBytes(out.data(), count);
    }
    bool Utf8(NimbWString& out) {
        NimbString bytes;
        const bool ok = Narrow(bytes);
        out = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        return ok;
    }
    // An entry count: capped, and no more entries than bytes could hold.
    bool EntryCount(uint32_t& out, size_t leastEntryBytes) {
        if (!Count(out)) return false;
        return out <= QVClipboardFile::kMaxEntries && out <= iIn.Remaining() / leastEntryBytes;
    }

private:
    static constexpr uint32_t kMaxUnits = QVClipboardFile::kMaxStringBytes / 2;
    // A negative count is no count.
    bool Count(uint32_t& out) {
        int32_t value = 0;
        if (!I32(value) || value < 0) return false;
        out = uint32_t(value);
        return true;
    }
    QVByteReader iIn;
};

// Versions 5 on: the texts are UTF-8 up to version 6 and UTF-16 from version
// 7; the last-description flag follows the others from version 6. Newer
// files keep the current layout in front of whatever they add.
NimbErr ReadVersion5On(Reader& in, int32_t version, QVClipboard::Contents& out) {
    const bool wide = version >= 7;
    const auto text = [&in, wide](NimbWString& read) {
        return wide ? in.Wide(read) : in.Utf8(read);
    };
    NimbWString reserved;
    bool temporary = false;
    uint32_t count = 0;
    if (!text(reserved) || !text(out.description) || !in.Flag(out.standard) ||
        !in.Flag(out.copyReset) || !in.Flag(out.multiEdit) || !in.Flag(temporary))
        return kErrCorrupt;
    if (version >= 6 && !in.Flag(out.last)) return kErrCorrupt;
    // Four numbers and two string counts at least.
    if (!in.EntryCount(count, 24)) return kErrCorrupt;
    for (uint32_t i = 0; i < count; ++i) {
        QVClipboard::Entry entry;
        if (!in.I32(entry.record) || !in.I32(entry.dataset) || !in.I32(entry.insertMode) ||
            !in.I32(entry.kind) || !text(entry.text) || !in.Narrow(entry.infoName))
            return kErrCorrupt;
        out.entries.push_back(std::move(entry));
    }
    return kNoErr;
}

// An old entry marked special named its value by number; false for a
// negative number, which no version wrote (the file is damaged). Other
// numbers nobody knows give no value.
bool ConvertSpecial(int32_t oldKind, QVClipboard::Entry& entry) {
    if (oldKind < 0) return false;
    if (oldKind == kKindToday || oldKind == kKindTodayShort) {
        entry.kind = oldKind;
        return true;
    }
    // Compared before subtracting: the difference of two numbers read from
    // the file could pass the range of int32_t.
    if (oldKind < kFirstOldColumnKind ||
        oldKind - kFirstOldColumnKind >= int32_t(kOldFileColumns.size()))
        return true;
    const size_t column = size_t(oldKind - kFirstOldColumnKind);
    const NimbString key = NimbString("Filesystem: ") + kOldFileColumns[column];
    const QVAssetMgr* assets = QVAssetMgr::GetInstance();
    if (assets && assets->FindInfoColumnByKey(key)) {
        entry.kind = kKindAssetInfo;
        entry.infoName = key;
    }
    return true;
}

// An old plain entry whose text is the name of a value kind takes that kind.
void ConvertPlain(const NimbString& text, QVClipboard::Entry& entry) {
    const QByteArray upper = QByteArray::fromStdString(text).toUpper();
    const auto named = [&upper](const char* localisable) {
        return NimbLocalizer::Localize(localisable).toUtf8().toUpper() == upper;
    };
    if (named("$$$/Today=Today")) {
        entry.kind = kKindToday;
        return;
    }
    if (named("$$$/Today, Short=Today, Short")) {
        entry.kind = kKindTodayShort;
        return;
    }
    if (const QVAssetMgr* assets = QVAssetMgr::GetInstance()) {
        for (int32_t i = 0; i < assets->GetInfoColumnCount(); ++i) {
            const QVAssetInfoProvider* column = assets->GetInfoColumn(i);
            if (column && column->GetDisplayText().toUtf8().toUpper() == upper) {
                entry.kind = kKindAssetInfo;
                entry.infoName = column->GetQualifiedName();
                return;
            }
        }
    }
    entry.kind = kKindText;
    entry.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
}

NimbErr ReadVersion1To4(Reader& in, int32_t version, QVClipboard::Contents& out) {
    NimbString reserved;
    bool ignored = false;
    uint32_t count = 0;
    if (!in.Narrow(reserved) || !in.Utf8(out.description) || !in.Flag(out.standard) ||
        !in.Flag(out.copyReset))
        return kErrCorrupt;
    if (version >= 3 && !in.Flag(out.multiEdit)) return kErrCorrupt;
    if (version >= 4 && !in.Flag(ignored)) return kErrCorrupt;
    // Four numbers, the special byte and a string count.
    if (!in.EntryCount(count, 21)) return kErrCorrupt;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t a = 0, b = 0, oldKind = 0;
        uint8_t special = 0;
        NimbString text;
        QVClipboard::Entry entry;
        if (!in.I32(a) || !in.I32(b) || !in.I32(entry.insertMode) || !in.Byte(special) ||
            !in.I32(oldKind) || !in.Narrow(text))
            return kErrCorrupt;
        // The first version stored the dataset before the record.
        entry.record = version == 1 ? b : a;
        entry.dataset = version == 1 ? a : b;
        if (special == 0)
            ConvertPlain(text, entry);
        else if (!ConvertSpecial(oldKind, entry))
            return kErrCorrupt;
        out.entries.push_back(std::move(entry));
    }
    return kNoErr;
}

}  // namespace

QByteArray QVClipboardFile::Write(const QVClipboard::Contents& contents) {
    std::vector<uint8_t> bytes;
    QVByteWriter out(bytes);
    PutI32(out, kCurrentVersion);
    PutWide(out, NimbWString());
    PutWide(out, contents.description);
    out.PutU8(contents.standard);
    out.PutU8(contents.copyReset);
    out.PutU8(contents.multiEdit);
    // The temporary flag is never trusted from disk; written as 0.
    out.PutU8(0);
    out.PutU8(contents.last);
    PutI32(out, int32_t(contents.entries.size()));
    for (const QVClipboard::Entry& entry : contents.entries) {
        PutI32(out, entry.record);
        PutI32(out, entry.dataset);
        PutI32(out, entry.insertMode);
        PutI32(out, entry.kind);
        PutWide(out, entry.text);
        PutNarrow(out, entry.infoName);
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

NimbErr QVClipboardFile::Read(std::span<const uint8_t> bytes, QVClipboard::Contents& out) {
    out = QVClipboard::Contents();
    Reader in(bytes);
    int32_t version = 0;
    if (!in.I32(version) || version < 1) return kErrCorrupt;
    if (version >= 5) return ReadVersion5On(in, version, out);
    return ReadVersion1To4(in, version, out);
}
