#pragma once
// Program-wide settings that several parts of the program read: thesaurus
// options, the popup-list folder, the editor size code (the "date mode"), the
// IPTC and Exif save modes and whether the XMP Toolkit is initialised.
//
// The thesaurus password is never kept in the clear: only a salted slow hash
// (libsodium's crypto_pwhash_str) is held and stored, under
// "Thesaurus_PasswordHash". A clear-text password found under the keys older
// preference files used is hashed on load, and those keys are removed from the
// store at once (and the store saved, so the clear text leaves the disk).

#include "nimb/NimbObject.h"

class NimbPrefSpace;

class QVAppGlobals : public NimbObject {
    NIMB_DECLARE_CLASS(QVAppGlobals)
public:
    // Editor size codes ("date mode").
    static constexpr uint32_t kSizeCode01 = FourCC("ma01");
    static constexpr uint32_t kSizeCode05 = FourCC("ma05");
    static constexpr uint32_t kSizeCode10 = FourCC("ma10");
    static constexpr uint32_t kSizeCode15 = FourCC("ma15");
    // The save modes: commands of the editor's save-options menu, and the
    // mode each preference stores, so their values never change.
    // IPTC only, Exif camera data unchanged, its caption tags kept in step.
    static constexpr uint32_t kCmdSaveIptcOnly = FourCC("Sa01");
    static constexpr uint32_t kCmdSaveIptcAndExif = FourCC("Sa05");
    static constexpr uint32_t kCmdSaveIptcRemoveExif = FourCC("Sa10");
    static constexpr uint32_t kCmdSaveExifOnly = FourCC("Sa15");
    static constexpr uint32_t kCmdSaveExifAndIptc = FourCC("Sa20");

    static constexpr const char* kKeyUseThesaurusFolder = "QVDirectoryPrefs_Thesaurus";
    static constexpr const char* kKeyThesaurusFolderW = "QVDirectoryPrefs_ThesaurusStringW";
    static constexpr const char* kKeyThesaurusFolderA = "QVDirectoryPrefs_ThesaurusString";
    static constexpr const char* kKeyAlwaysApplySynonyms = "Thesaurus_AlwaysApplySynonyms";
    static constexpr const char* kKeyLockEditing = "Thesaurus_LockEditing";
    static constexpr const char* kKeyPasswordHash = "Thesaurus_PasswordHash";
    // Older files kept the password in the clear under these.
    static constexpr const char* kKeyPasswordClearW = "Thesaurus_PasswordStringW";
    static constexpr const char* kKeyPasswordClearA = "Thesaurus_PasswordString";
    static constexpr const char* kKeySeparatorW = "Thesaurus_SynonymSeperator_DataW";
    static constexpr const char* kKeySeparatorA = "Thesaurus_SynonymSeperator_Data";
    // The keywords field's list separator: the last fallback for the synonym separator.
    static constexpr const char* kKeyKeywordsListSeparator = "QVEntry_19ListSepString";

    QVAppGlobals();
    ~QVAppGlobals() override;

    // The one instance, created and set up on first call (reading the
    // application's preference store when there is an application); never
    // deleted before exit.
    static QVAppGlobals* GetInstance();

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    // Defaults, then the thesaurus values from the application's store, then
    // the values the editor preferences load later.
    virtual void SetUp();
    // The thesaurus values only; the panel restores its defaults with it.
    virtual void ResetDefaults();

    virtual bool GetUseThesaurusFolder() const { return iUseThesaurusFolder; }
    virtual void SetUseThesaurusFolder(bool use) { iUseThesaurusFolder = use; }
    virtual const NimbWString& GetThesaurusFolder() const { return iThesaurusFolder; }
    virtual void SetThesaurusFolder(const NimbWString& folder) { iThesaurusFolder = folder; }
    virtual bool GetAlwaysApplySynonyms() const { return iAlwaysApplySynonyms; }
    virtual void SetAlwaysApplySynonyms(bool always) { iAlwaysApplySynonyms = always; }
    virtual bool GetLockEditing() const { return iLockEditing; }
    virtual void SetLockEditing(bool lock) { iLockEditing = lock; }

    // Sets the password from its clear text (empty: none). Only the hash is
    // kept. kErrMemFull when hashing fails; the old password stays then.
    virtual NimbErr SetThesaurusPassword(const NimbWString& clearText);
    virtual bool HasThesaurusPassword() const { return !iThesaurusPasswordHash.empty(); }
    // Whether the candidate is the password; with none set only an empty
    // candidate matches. The comparison takes the same time whatever matches.
    virtual bool CheckThesaurusPassword(const NimbWString& candidate) const;
    // The stored hash (an "$argon2id$..." text), never the password.
    virtual const NimbString& GetThesaurusPasswordHash() const { return iThesaurusPasswordHash; }

    virtual const NimbWString& GetSynonymSeparator() const { return iSynonymSeparator; }
    virtual void SetSynonymSeparator(const NimbWString& separator) {
        iSynonymSeparator = separator;
    }

    // The six thesaurus values; absent keys keep the current value.
    virtual void ReadPrefs(NimbPrefSpace& store);
    virtual void WritePrefs(NimbPrefSpace& store) const;

    virtual void ClearUsePopupFolder() { iUsePopupFolder = false; }
    virtual bool GetUsePopupFolder() const { return iUsePopupFolder; }
    virtual void SetUsePopupFolder(bool use) { iUsePopupFolder = use; }
    virtual const NimbWString& GetPopupFolder() const { return iPopupFolder; }
    virtual void SetPopupFolder(const NimbWString& folder) { iPopupFolder = folder; }
    virtual uint8_t GetPopupListMode() const { return iPopupListMode; }
    virtual void SetPopupListMode(uint8_t mode) { iPopupListMode = mode; }
    virtual void SetDateMode(uint32_t code) { iDateMode = code; }
    virtual uint32_t GetDateMode() const { return iDateMode; }
    virtual uint32_t GetIptcSaveMode() const { return iIptcSaveMode; }
    virtual void SetIptcSaveMode(uint32_t mode) { iIptcSaveMode = mode; }
    virtual uint32_t GetExifSaveMode() const { return iExifSaveMode; }
    virtual void SetExifSaveMode(uint32_t mode) { iExifSaveMode = mode; }
    virtual void SetXmpInitialized(bool initialized) { iXmpInitialized = initialized; }
    virtual bool IsXmpInitialized() const { return iXmpInitialized; }
    virtual bool GetReadXmpSidecar() const { return iReadXmpSidecar; }

    // Salted slow hash of a password (UTF-8 of the text); false when the
    // library cannot allocate what it needs.
    static bool HashPassword(const NimbWString& clearText, NimbString& outHash);
    // Constant-time check of a candidate against a hash from HashPassword.
    static bool VerifyPassword(const NimbString& hash, const NimbWString& candidate);

private:
    // Moves a clear-text password of an older file to a hash.
    void MigrateClearPassword(NimbPrefSpace& store, const NimbWString& clearText);

    bool iUseThesaurusFolder = false;
    NimbWString iThesaurusFolder;
    bool iAlwaysApplySynonyms = true;
    bool iLockEditing = false;
    NimbString iThesaurusPasswordHash;  // empty: no password
    NimbWString iSynonymSeparator;
    bool iUsePopupFolder = false;
    NimbWString iPopupFolder;
    uint8_t iPopupListMode = 1;
    uint32_t iDateMode = kSizeCode10;
    uint32_t iIptcSaveMode = kCmdSaveIptcOnly;
    uint32_t iExifSaveMode = kCmdSaveExifOnly;
    bool iXmpInitialized = false;
    bool iReadXmpSidecar = true;
};
