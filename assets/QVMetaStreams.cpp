/*
 * Holds the metadata streams of one asset, one entry per kind, and decides from process-wide
 * settings which kinds a save writes or deletes. The settings table is shared by all instances, is
 * built on first use from defaults overlaid with the application's preferences, and goes back to
 * the store only through WritePrefs. The save questions combine that table with the kind of save
 * the asset is in and the application's save modes. Entries and settings are both indexed by kind,
 * so a kind is checked with IsKind before it is used as an index.
 */
#include "assets/QVMetaStreams.h"

#include <string>

#include "assets/QVAsset.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbPrefSpace.h"
#include "shell/QVAppGlobals.h"
#include "shell/QVAppServices.h"

namespace {
constexpr const char* kKeyVersion = "QVMetaStreams_Version";
constexpr const char* kKeyCount = "QVMetaStreams_Count";
constexpr const char* kKeyType = "QVMetaStreams_Type";
constexpr const char* kKeyWriteOnSave = "QVMetaStreams_WriteOnSave";
constexpr const char* kKeyDeleteOnSave = "QVMetaStreams_DeleteOnSave";
// A stored count beyond this is damage, not a table.
constexpr int32_t kMaxStoredCount = 256;

// Null until GetSettings, EnsureSettings or ResetSettings makes it; the preference readers and
// writers do nothing while it is null.
std::unique_ptr<QVMetaStreams::Settings> gSettings;
std::optional<bool> gExifModuleOverride;

void FillDefaults(QVMetaStreams::Settings& settings) {
    for (int32_t kind = 0; kind < kMetaStreamKindCount; ++kind)
        settings[size_t(kind)] = {kind, true, false};
}

// Null while there is no application object; loading then leaves the defaults in place and saving
// is skipped.
NimbPrefSpace* AppStore() {
    NimbApplication* app = NimbApplication::GetApplication();
    return app ? app->GetPrefSpace() : nullptr;
}

// Appends the number to the base: Key(kKeyType, 2) gives "QVMetaStreams_Type2".
NimbString Key(const char* base, int32_t number) {
    return NimbString(base) + std::to_string(number);
}

// Dereferences the asset, so callers rule out null first.
bool IptcSave(const QVAsset* asset) { return asset->IsSavingIptc(); }
uint32_t IptcSaveMode() { return QVAppGlobals::GetInstance()->GetIptcSaveMode(); }
uint32_t ExifSaveMode() { return QVAppGlobals::GetInstance()->GetExifSaveMode(); }
}  // namespace

QVMetaStreams::QVMetaStreams() {
    for (int32_t kind = 0; kind < kMetaStreamKindCount; ++kind) iEntries[size_t(kind)].kind = kind;
}

QVMetaStreams::~QVMetaStreams() = default;

// Takes ownership of the stream and frees the one held before. For an unknown kind the passed
// stream is freed on return. The read flag is left to SetStreamRead.
void QVMetaStreams::SetStream(std::unique_ptr<Bytes> stream, int32_t kind, bool modified) {
    if (!IsKind(kind)) return;
    QVMetaStreamEntry& entry = iEntries[size_t(kind)];
    if (stream && stream.get() == entry.stream.get()) {
        // the entry already owns it: giving it back must not free it twice
        (void)stream.release();
        return;
    }
    entry.stream = std::move(stream);
    entry.modified = modified;
}

// The entry keeps ownership; the pointer holds only until SetStream replaces the stream. Null for
// an unknown kind or an empty entry.
QVMetaStreams::Bytes* QVMetaStreams::GetStream(int32_t kind) const {
    return IsKind(kind) ? iEntries[size_t(kind)].stream.get() : nullptr;
}

bool QVMetaStreams::IsStreamModified(int32_t kind) const {
    return IsKind(kind) && iEntries[size_t(kind)].modified;
}

void QVMetaStreams::SetStreamModified(int32_t kind, bool modified) {
    if (IsKind(kind)) iEntries[size_t(kind)].modified = modified;
}

bool QVMetaStreams::WasStreamRead(int32_t kind) const {
    return IsKind(kind) && iEntries[size_t(kind)].read;
}

void QVMetaStreams::SetStreamRead(int32_t kind, bool read) {
    if (IsKind(kind)) iEntries[size_t(kind)].read = read;
}

QVMetaStreams::Settings& QVMetaStreams::GetSettings() {
    if (!gSettings) EnsureSettings();
    return *gSettings;
}

// Reloads even when a table exists, so changes not yet written are lost. The table must be there
// before ReadPrefs, which returns at once without one, and the defaults go in first so that kinds
// missing from the store still have values.
void QVMetaStreams::EnsureSettings() {
    if (!gSettings) gSettings = std::make_unique<Settings>();
    FillDefaults(*gSettings);
    ReadPrefs();
}

// Changes only the table in memory; stored preferences stay until WritePrefs.
void QVMetaStreams::ResetSettings() {
    if (!gSettings) gSettings = std::make_unique<Settings>();
    FillDefaults(*gSettings);
}

bool QVMetaStreams::GetWriteOnSave(int32_t kind) {
    if (!IsKind(kind)) return false;
    const bool write = GetSettings()[size_t(kind)].writeOnSave;
    // Exif is written only by the Exif module's record.
    if (kind == kMetaStreamExif) return write && HasExifModule();
    return write;
}

bool QVMetaStreams::GetDeleteOnSave(int32_t kind) {
    return IsKind(kind) && GetSettings()[size_t(kind)].deleteOnSave;
}

// Stores the plain choice; for Exif, GetWriteOnSave still answers false while the Exif module is
// absent.
void QVMetaStreams::SetWriteOnSave(int32_t kind, bool write) {
    if (IsKind(kind)) GetSettings()[size_t(kind)].writeOnSave = write;
}

void QVMetaStreams::SetDeleteOnSave(int32_t kind, bool remove) {
    if (IsKind(kind)) GetSettings()[size_t(kind)].deleteOnSave = remove;
}

// Without an asset or a save kind the settings alone decide. In an IPTC save the save mode decides
// on Exif and the settings on the other kinds.
bool QVMetaStreams::ShouldWriteOnSave(int32_t kind, const QVAsset* asset) {
    if (!asset || !asset->HasSaveKind()) return GetWriteOnSave(kind);
    if (IptcSave(asset)) {
        return kind == kMetaStreamExif ? IptcSaveMode() == QVAppGlobals::kCmdSaveIptcAndExif
                                       : GetWriteOnSave(kind);
    }
    // An Exif save writes Exif whatever the settings say; the other kinds need both the combined
    // mode and their own setting.
    if (kind == kMetaStreamExif) return true;
    return ExifSaveMode() == QVAppGlobals::kCmdSaveExifAndIptc && GetWriteOnSave(kind);
}

bool QVMetaStreams::ShouldDeleteOnSave(int32_t kind, const QVAsset* asset) {
    if (!asset || !asset->HasSaveKind()) return GetDeleteOnSave(kind);
    if (IptcSave(asset)) {
        return kind == kMetaStreamExif ? IptcSaveMode() == QVAppGlobals::kCmdSaveIptcRemoveExif
                                       : GetDeleteOnSave(kind);
    }
    // An Exif save never deletes Exif, and deletes other kinds only in the combined mode.
    if (ExifSaveMode() != QVAppGlobals::kCmdSaveExifAndIptc) return false;
    return kind != kMetaStreamExif && GetDeleteOnSave(kind);
}

// Only an Exif save in the Exif-only mode leaves XMP out.
bool QVMetaStreams::ShouldSaveXmp(const QVAsset* asset) {
    if (!asset || !asset->HasSaveKind() || IptcSave(asset)) return true;
    return ExifSaveMode() != QVAppGlobals::kCmdSaveExifOnly;
}

void QVMetaStreams::WritePrefs() {
    if (NimbPrefSpace* store = AppStore()) WritePrefs(*store);
}

void QVMetaStreams::ReadPrefs() {
    if (NimbPrefSpace* store = AppStore()) ReadPrefs(*store);
}

void QVMetaStreams::WritePrefs(NimbPrefSpace& store) {
    if (!gSettings) return;
    store.SetInt(kKeyVersion, 0);
    // The type keys are numbered by position, the two flag keys by kind; ReadPrefs relies on this
    // to find the flags once it has read the type.
    store.SetInt(kKeyCount, kMetaStreamKindCount);
    for (int32_t i = 0; i < kMetaStreamKindCount; ++i) {
        const QVMetaStreamSetting& setting = (*gSettings)[size_t(i)];
        store.SetInt(Key(kKeyType, i), setting.kind);
        store.SetBool(Key(kKeyWriteOnSave, setting.kind), setting.writeOnSave);
        store.SetBool(Key(kKeyDeleteOnSave, setting.kind), setting.deleteOnSave);
    }
}

void QVMetaStreams::ReadPrefs(NimbPrefSpace& store) {
    if (!gSettings) return;
    const int32_t version = store.GetInt(kKeyVersion, -1);
    const int32_t count = store.GetInt(kKeyCount, -1);
    // The -1 fallbacks mark missing keys, so a store never written leaves the table as it is.
    if (count <= 0 || version < 0) return;
    int32_t kind = 0;
    bool write = false;
    bool remove = false;
    // A stored count of 300 reads 256 entries.
    for (int32_t i = 0; i < std::min(count, kMaxStoredCount); ++i) {
        // an absent key repeats the value read for the previous entry
        kind = store.GetInt(Key(kKeyType, i), kind);
        write = store.GetBool(Key(kKeyWriteOnSave, kind), write);
        remove = store.GetBool(Key(kKeyDeleteOnSave, kind), remove);
        // Skipped only after the reads, so the values of an unknown kind still serve as fallbacks
        // for the next entry.
        if (!IsKind(kind)) continue;
        (*gSettings)[size_t(kind)].writeOnSave = write;
        (*gSettings)[size_t(kind)].deleteOnSave = remove;
    }
}

NimbString QVMetaStreams::GetStreamName(int32_t kind) {
    switch (kind) {
        case kMetaStreamIptc:
            return NimbLocalizer::LocalizeCString("$$$/Image Resource Block=Image Resource Block");
        case kMetaStreamTiffIptc:
            return NimbLocalizer::LocalizeCString("$$$/Tiff Header=Tiff Header");
        case kMetaStreamAppleResource:
            return NimbLocalizer::LocalizeCString("$$$/Apple Resource=Apple Resource");
        case kMetaStreamExif:
            return NimbLocalizer::LocalizeCString("$$$/Exif=Exif");
        case kMetaStreamXmp:
            return NimbLocalizer::LocalizeCString("$$$/XMP=XMP");
        default:
            return "toDo";
    }
}

// An override wins over the lookup; without application services the module counts as absent.
bool QVMetaStreams::HasExifModule() {
    if (gExifModuleOverride) return *gExifModuleOverride;
    QVAppServices* app = QVAppServices::Get();
    return app && app->GetExifModule() != nullptr;
}

// An empty value brings back the real lookup.
void QVMetaStreams::SetExifModuleOverride(std::optional<bool> present) {
    gExifModuleOverride = present;
}
