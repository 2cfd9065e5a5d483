#pragma once
// The metadata blocks of one file, one byte stream per kind, each with its
// modified and read flags; and the program-wide save table that says per kind
// whether a save writes the block or deletes it, with the per-save decisions
// that combine it with the asset's save kind and the save modes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "nimb/NimbTypes.h"

class QVAsset;
class NimbPrefSpace;

enum QVMetaStreamKind : int32_t {
    kMetaStreamIptc = 0,       // IIM of the resource block (0x0404)
    kMetaStreamUrl = 1,        // URL resource (0x040B)
    kMetaStreamThumbnail = 2,  // thumbnail resource (0x0409 or 0x040C)
    kMetaStreamTiffIptc = 3,   // TIFF tag 33723 with ImageDescription
    kMetaStreamAppleResource = 4,
    kMetaStreamUnused = 5,
    kMetaStreamSecondUrl = 6,  // read when kind 1 is absent
    kMetaStreamExif = 7,
    kMetaStreamXmp = 8,
};
constexpr int32_t kMetaStreamKindCount = 9;

// The stream first: the flags share the kind's word (a table per picture).
struct QVMetaStreamEntry {
    std::unique_ptr<std::vector<uint8_t>> stream;
    int32_t kind = 0;
    bool modified = false;
    bool read = false;
};

struct QVMetaStreamSetting {
    int32_t kind = 0;
    bool writeOnSave = true;
    bool deleteOnSave = false;
};

class QVMetaStreams {
public:
    using Bytes = std::vector<uint8_t>;
    using Settings = std::array<QVMetaStreamSetting, kMetaStreamKindCount>;

    QVMetaStreams();
    virtual ~QVMetaStreams();
    QVMetaStreams(const QVMetaStreams&) = delete;
    QVMetaStreams& operator=(const QVMetaStreams&) = delete;

    // Takes the stream over (null clears the kind). Handing back the very
    // stream the entry holds changes nothing, not even the modified flag.
    virtual void SetStream(std::unique_ptr<Bytes> stream, int32_t kind, bool modified);
    // The held stream or null; the table keeps it.
    virtual Bytes* GetStream(int32_t kind) const;
    virtual bool IsStreamModified(int32_t kind) const;
    virtual void SetStreamModified(int32_t kind, bool modified);
    virtual bool WasStreamRead(int32_t kind) const;
    virtual void SetStreamRead(int32_t kind, bool read);

    // The save table, created with the defaults and the stored values on first use.
    static Settings& GetSettings();
    static void EnsureSettings();
    static void ResetSettings();
    static bool GetWriteOnSave(int32_t kind);
    static bool GetDeleteOnSave(int32_t kind);
    static void SetWriteOnSave(int32_t kind, bool write);
    static void SetDeleteOnSave(int32_t kind, bool remove);
    // The decisions for one save of one asset (the table's values without one).
    static bool ShouldWriteOnSave(int32_t kind, const QVAsset* asset);
    static bool ShouldDeleteOnSave(int32_t kind, const QVAsset* asset);
    static bool ShouldSaveXmp(const QVAsset* asset);
    // Through the application's preference store; nothing without an
    // application or before the table exists.
    static void WritePrefs();
    static void ReadPrefs();
    static void WritePrefs(NimbPrefSpace& store);
    static void ReadPrefs(NimbPrefSpace& store);
    static NimbString GetStreamName(int32_t kind);

    // Whether the Exif module is loaded; tests without an application set it.
    static bool HasExifModule();
    static void SetExifModuleOverride(std::optional<bool> present);

private:
    static bool IsKind(int32_t kind) { return kind >= 0 && kind < kMetaStreamKindCount; }
    std::array<QVMetaStreamEntry, kMetaStreamKindCount> iEntries;
};
