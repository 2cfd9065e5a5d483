#pragma once
// The preference store: typed values under 8-bit keys, kept in one file
// ("PrefFile.prf" in the user's configuration folder). Getters answer the
// default passed when the key is absent or holds another kind of value.
//
// File: a versioned binary document (QDataStream) written through QSaveFile,
// so a failed save leaves the previous file whole. A missing, corrupt or
// truncated file loads as an empty store; a file that is there but cannot be
// read is first moved aside to "<name>.damaged" (numbered ".damaged.1", ...
// when that exists), so that writing the defaults does not destroy it.
//
// The four raw storage operations (StoreValue, FetchValue, HasValue,
// RemoveValue) are virtual: a derived store may pass them on or keep its own.

#include <QByteArray>
#include <map>

#include "nimb/NimbObject.h"

class NimbObjStream;

class NimbPrefSpace : public NimbObject {
    NIMB_DECLARE_CLASS(NimbPrefSpace)
public:
    enum class Kind : uint8_t {
        kBool = 1,
        kInt32 = 2,
        kFloat = 3,
        kString = 4,   // 8-bit text
        kWString = 5,  // wide text
        kBytes = 6,
        kObject = 7,  // an object stream's document
    };

    NimbPrefSpace();
    ~NimbPrefSpace() override;

    void SetPath(const NimbWString& path) { iPath = path; }
    const NimbWString& GetPath() const { return iPath; }
    // Replaces the contents with the file's; a missing file gives an empty store
    // and kNoErr, a damaged one an empty store and kErrCorrupt (kErrTooLarge,
    // kErrPermission), with the file moved to GetDamagedPath().
    NimbErr Load();
    // Where the last Load kept a file it could not read; empty when none.
    const NimbWString& GetDamagedPath() const { return iDamagedPath; }
    // Writes the whole store (temporary file, then rename).
    NimbErr Save() const;
    bool IsDirty() const { return iDirty; }

    bool HasKey(const NimbString& key) const { return HasValue(key); }
    bool Remove(const NimbString& key) { return RemoveValue(key); }
    void RemoveAll();
    std::vector<NimbString> GetKeys() const;

    bool GetBool(const NimbString& key, bool defaultValue = false) const;
    int32_t GetInt(const NimbString& key, int32_t defaultValue = 0) const;
    float GetFloat(const NimbString& key, float defaultValue = 0) const;
    NimbString GetString(const NimbString& key, const NimbString& defaultValue = {}) const;
    NimbWString GetWString(const NimbString& key, const NimbWString& defaultValue = {}) const;
    QByteArray GetBytes(const NimbString& key, const QByteArray& defaultValue = {}) const;
    // A new stream open for reading the stored objects; null when absent.
    NimbPtr<NimbObjStream> GetObject(const NimbString& key) const;

    void SetBool(const NimbString& key, bool value);
    void SetInt(const NimbString& key, int32_t value);
    void SetFloat(const NimbString& key, float value);
    void SetString(const NimbString& key, const NimbString& value);
    void SetWString(const NimbString& key, const NimbWString& value);
    void SetBytes(const NimbString& key, const QByteArray& value);
    // Stores the document written into the stream so far.
    NimbErr SetObject(const NimbString& key, const NimbObjStream& stream);

    // Raw storage.
    virtual void StoreValue(const NimbString& key, Kind kind, const QByteArray& data);
    // False when absent.
    virtual bool FetchValue(const NimbString& key, Kind& outKind, QByteArray& outData) const;
    virtual bool HasValue(const NimbString& key) const;
    virtual bool RemoveValue(const NimbString& key);

private:
    NimbErr LoadFile();
    bool Fetch(const NimbString& key, Kind kind, QByteArray& outData) const;

    struct Value {
        Kind kind;
        QByteArray data;
    };
    std::map<NimbString, Value> iValues;
    NimbWString iPath;
    NimbWString iDamagedPath;
    mutable bool iDirty = false;
};
