/*
 * Holds program-wide settings in one instance made on demand, and moves the thesaurus ones to and
 * from a preference store. SetUp resets the members, lets stored keys override the defaults, then
 * sets the size code and save modes. A clear-text password passes through HashPassword before it
 * is kept; an empty hash means no password, and a marker value means one that could not be hashed.
 * ReadPrefs can also write: finding an old clear-text key makes it change the store and save it.
 */
#include "shell/QVAppGlobals.h"

#include <sodium.h>

#include <QDebug>

#include "foundation/QVTextEncoding.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbPrefSpace.h"

NIMB_DEFINE_CLASS(QVAppGlobals, NimbObject)

namespace {
QVAppGlobals* gInstance = nullptr;

// No valid hash looks like this, so no candidate ever matches it: what a
// password that could not be hashed turns into (the lock stays closed).
constexpr const char* kUnverifiableHash = "!";

// sodium_init gives 0 on first success and 1 when already initialised, so both count as ready. The
// static keeps the first answer, so a failure lasts for the whole run.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}
}  // namespace

QVAppGlobals::QVAppGlobals() = default;
QVAppGlobals::~QVAppGlobals() = default;

QVAppGlobals* QVAppGlobals::GetInstance() {
    if (!gInstance) {
        // The pointer is set before Init runs, so a nested call during set-up finds this instance
        // instead of making a second one.
        gInstance = new QVAppGlobals();
        (void)gInstance->Init();
    }
    return gInstance;
}

NimbErr QVAppGlobals::Init() {
    SetUp();
    return kNoErr;
}

NimbErr QVAppGlobals::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbObject::InitFromStream(stream);
    if (err != kNoErr) return err;
    SetUp();
    return kNoErr;
}

void QVAppGlobals::FreeMembers() {
    iThesaurusFolder.clear();
    // Overwritten before clear(), which need not erase the bytes it gives up.
    sodium_memzero(iThesaurusPasswordHash.data(), iThesaurusPasswordHash.size());
    iThesaurusPasswordHash.clear();
    iSynonymSeparator.clear();
    iPopupFolder.clear();
    NimbObject::FreeMembers();
}

void QVAppGlobals::SetUp() {
    iThesaurusFolder.clear();
    iThesaurusPasswordHash.clear();
    // Must come before ReadPrefs, which uses the current values as fallbacks: without a stored
    // kKeyAlwaysApplySynonyms, the true set here remains.
    ResetDefaults();
    iPopupFolder.clear();
    iUsePopupFolder = false;
    iPopupListMode = 1;
    if (NimbApplication* app = NimbApplication::GetApplication())
        if (NimbPrefSpace* store = app->GetPrefSpace()) ReadPrefs(*store);
    // Set after reading: the editor preferences load their own values later.
    iDateMode = kSizeCode10;
    iIptcSaveMode = kCmdSaveIptcOnly;
    iExifSaveMode = kCmdSaveExifOnly;
    iXmpInitialized = false;
    iReadXmpSidecar = true;
}

// The folder and the password are left alone, so restoring defaults does not remove a password;
// SetUp clears those two itself.
void QVAppGlobals::ResetDefaults() {
    iUseThesaurusFolder = false;
    iAlwaysApplySynonyms = true;
    iLockEditing = false;
    iSynonymSeparator = QStringLiteral(", ");
}

NimbErr QVAppGlobals::SetThesaurusPassword(const NimbWString& clearText) {
    if (clearText.isEmpty()) {
        iThesaurusPasswordHash.clear();
        return kNoErr;
    }
    // HashPassword empties its output first, so it works on a local: given the member directly, a
    // failure would lose the old password.
    NimbString hash;
    if (!HashPassword(clearText, hash)) return kErrMemFull;
    iThesaurusPasswordHash = std::move(hash);
    return kNoErr;
}

bool QVAppGlobals::CheckThesaurusPassword(const NimbWString& candidate) const {
    if (iThesaurusPasswordHash.empty()) return candidate.isEmpty();
    // The marker "!" is not empty, so it reaches this check and fails it, even for an empty
    // candidate.
    return VerifyPassword(iThesaurusPasswordHash, candidate);
}

void QVAppGlobals::ReadPrefs(NimbPrefSpace& store) {
    iUseThesaurusFolder = store.GetBool(kKeyUseThesaurusFolder, iUseThesaurusFolder);

    // The W key wins whenever it exists, even with empty text; the older key is converted only in
    // its absence.
    if (store.HasKey(kKeyThesaurusFolderW))
        iThesaurusFolder = store.GetWString(kKeyThesaurusFolderW);
    else if (store.HasKey(kKeyThesaurusFolderA))
        iThesaurusFolder = WStringFromAnsi(store.GetString(kKeyThesaurusFolderA));

    iAlwaysApplySynonyms = store.GetBool(kKeyAlwaysApplySynonyms, iAlwaysApplySynonyms);
    iLockEditing = store.GetBool(kKeyLockEditing, iLockEditing);

    if (store.HasKey(kKeyPasswordHash)) {
        iThesaurusPasswordHash = store.GetString(kKeyPasswordHash);
        // A hash already stored wins; clear text left beside it must still go.
        if (store.HasKey(kKeyPasswordClearW) || store.HasKey(kKeyPasswordClearA)) {
            store.Remove(kKeyPasswordClearW);
            store.Remove(kKeyPasswordClearA);
            // Read at start-up, with no command of the user's to answer to:
            // the failure is logged, and the next save of the store retries.
            if (!store.GetPath().isEmpty() && store.Save() != kNoErr)
                qWarning(
                    "QVAppGlobals: the preference file could not be saved after removing "
                    "the clear-text password");
        }
    } else if (store.HasKey(kKeyPasswordClearW)) {
        MigrateClearPassword(store, store.GetWString(kKeyPasswordClearW));
    } else if (store.HasKey(kKeyPasswordClearA)) {
        MigrateClearPassword(store, WStringFromAnsi(store.GetString(kKeyPasswordClearA)));
    }

    // Three keys are tried in turn. With none present the current separator stays, which during
    // SetUp is ", ".
    if (store.HasKey(kKeySeparatorW))
        iSynonymSeparator = store.GetWString(kKeySeparatorW);
    else if (store.HasKey(kKeySeparatorA))
        iSynonymSeparator = WStringFromAnsi(store.GetString(kKeySeparatorA));
    else if (store.HasKey(kKeyKeywordsListSeparator))
        iSynonymSeparator = QString::fromUtf8(store.GetString(kKeyKeywordsListSeparator));
}

void QVAppGlobals::MigrateClearPassword(NimbPrefSpace& store, const NimbWString& clearText) {
    if (SetThesaurusPassword(clearText) != kNoErr) {
        // Keep the old keys so nothing is lost, and keep the lock closed.
        qWarning("QVAppGlobals: the stored thesaurus password could not be hashed");
        // Not being empty, the marker makes HasThesaurusPassword answer true. WritePrefs
        // recognises it and leaves the old keys, so a later ReadPrefs can try the hashing again.
        iThesaurusPasswordHash = kUnverifiableHash;
        return;
    }
    store.Remove(kKeyPasswordClearW);
    store.Remove(kKeyPasswordClearA);
    // An old key holding empty text gives an empty hash, so the store ends up with no password key
    // at all.
    if (iThesaurusPasswordHash.empty())
        store.Remove(kKeyPasswordHash);
    else
        store.SetString(kKeyPasswordHash, iThesaurusPasswordHash);
    // Saved now rather than at the next save, so the clear text does not
    // stay on disk in the meantime.
    if (!store.GetPath().isEmpty() && store.Save() != kNoErr)
        qWarning("QVAppGlobals: the preference file could not be saved after hashing the password");
}

void QVAppGlobals::WritePrefs(NimbPrefSpace& store) const {
    store.SetBool(kKeyUseThesaurusFolder, iUseThesaurusFolder);
    // The older folder key is not updated, but ReadPrefs prefers this one, so a stale value there
    // has no effect.
    store.SetWString(kKeyThesaurusFolderW, iThesaurusFolder);
    store.SetBool(kKeyAlwaysApplySynonyms, iAlwaysApplySynonyms);
    store.SetBool(kKeyLockEditing, iLockEditing);
    // A password that could not be hashed is not written: its old keys stay.
    if (iThesaurusPasswordHash != kUnverifiableHash) {
        if (iThesaurusPasswordHash.empty())
            store.Remove(kKeyPasswordHash);
        else
            store.SetString(kKeyPasswordHash, iThesaurusPasswordHash);
        store.Remove(kKeyPasswordClearW);
        store.Remove(kKeyPasswordClearA);
    }
    store.SetWString(kKeySeparatorW, iSynonymSeparator);
}

bool QVAppGlobals::HashPassword(const NimbWString& clearText, NimbString& outHash) {
    outHash.clear();
    if (!SodiumReady()) return false;
    QByteArray utf8 = clearText.toUtf8();
    // The size includes the terminating zero, so the buffer can be assigned as a C string below.
    char hash[crypto_pwhash_STRBYTES];
    const int result =
        crypto_pwhash_str(hash, utf8.constData(), size_t(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is examined, so the failure path clears this copy too.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (result != 0) return false;
    outHash = hash;
    return true;
}

bool QVAppGlobals::VerifyPassword(const NimbString& hash, const NimbWString& candidate) {
    // An empty hash never matches here; CheckThesaurusPassword deals with the no-password case
    // before calling.
    if (!SodiumReady() || hash.empty()) return false;
    QByteArray utf8 = candidate.toUtf8();
    // Salt and cost limits are read from the hash text itself, so hashes made with other limits
    // still verify after the constants in HashPassword change.
    const bool match =
        crypto_pwhash_str_verify(hash.c_str(), utf8.constData(), size_t(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return match;
}
