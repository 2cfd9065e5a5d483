#pragma once
// The preference store: typed values under 8-bit keys, kept in one file
// ("PrefFile.prf" in the user's configuration folder). Getters answer the
// default passed when the key is absent or holds another kind of value.
//
// File: a versioned binary document (QDataStream layout), built in memory
// and written whole through NimbWholeFile, so a failed save leaves the
// previous file byte for byte as it was. It is read only when it is a
// regular file no larger than a cap (a FIFO named like it is refused at
// once). A missing file loads as an empty store; a file that is there but
// cannot be read is first moved aside to "<name>.damaged" (numbered
// ".damaged.1", ... when that exists), so that writing the defaults does not
// destroy it.
//
// Several running copies of the program share the file: a save merges over
// what the file holds then, writing the keys this store set to a new value
// or removed since it was loaded or saved and keeping every other key as the
// file has it. Saves of two copies at once take turns (a lock on the file
// from the read to the replacement). A save with nothing changed writes
// nothing.
//
// The four raw storage operations (StoreValue, FetchValue, HasValue,
// RemoveValue) are virtual: a derived store may pass them on or keep its own.

#include <QByteArray>
#include <map>
#include <set>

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
    // kErrEOF), with the file moved to GetDamagedPath(). A file that could not
    // be read (kErrPermission, kErrIO, ...) and something other than a regular
    // file under the name (kErrNotAFile) stay where they are, and Save then
    // answers the load's code without writing (IsUnreadKept).
    NimbErr Load();
    // What the last Load answered, and where it kept a file it could not
    // read (empty when none or when the file stayed).
    NimbErr GetLoadError() const { return iLoadError; }
    const NimbWString& GetDamagedPath() const { return iDamagedPath; }
    // The last Load could not read the file and left it as it is.
    bool IsUnreadKept() const { return iUnreadKept; }
    // Merges the changes since the last load or save into the file (see
    // above); afterwards the store holds what the file holds. On failure the
    // file is as it was and the changes stay pending. Codes: kNoErr (also
    // when the system could not confirm the folder's flush), kErrParam
    // without a path, kErrNotAFile, kErrCorrupt (a damaged file that could
    // not be moved aside), else the failed step's code (kErrDiskFull, ...).
    NimbErr Save();
    // Changes wait for a save.
    bool IsDirty() const { return iCleared || !iChanged.empty(); }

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
    struct Value {
        Kind kind;
        QByteArray data;
        bool operator==(const Value&) const = default;
    };
    using Values = std::map<NimbString, Value>;

    // The file's values; a missing file gives none and kNoErr. `outExists`
    // (optional): whether anything is under the name.
    NimbErr ReadFile(Values& outValues, bool* outExists = nullptr) const;
    static NimbErr Parse(const QByteArray& bytes, Values& outValues);
    static QByteArray Serialize(const Values& values);
    bool Fetch(const NimbString& key, Kind kind, QByteArray& outData) const;

    Values iValues;
    // Keys set to a new value or removed since the last load or save.
    std::set<NimbString> iChanged;
    // Emptied since: keys the file holds beyond iChanged go as well.
    bool iCleared = false;
    NimbWString iPath;
    NimbWString iDamagedPath;
    bool iUnreadKept = false;
    NimbErr iLoadError = kNoErr;
};
