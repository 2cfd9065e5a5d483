#include "editor/QVEntryControl.h"

#include <algorithm>
#include <set>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEntryModel.h"
#include "editor/QVEntryValue.h"
#include "editor/QVPopupFile.h"
#include "formats/QVExifInfo.h"
#include "formats/QVIimLimits.h"
#include "foundation/QVByteReader.h"
#include "foundation/QVByteWriter.h"
#include "foundation/QVFileUtils.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbPrefSpace.h"

NIMB_DEFINE_CLASS(QVEntryControl, NimbMessageHandler)

namespace {

// IIM dataset numbers of field ids 0 to 29 (-1: no dataset; 20 is the picture).
// Must match the caption record's field table (QVAnpaInfo::Field::kAll in
// formats/QVAnpaInfo.cpp) and the accessors of the same ids (kTextFields in
// editor/QVEntryValue.cpp); modules/xmp/tests/FieldTablesTest.cpp walks them.
constexpr int32_t kDatasets[30] = {0,  120, 122, 105, 40,  80,  85, 110, 115, 116,
                                   5,  55,  90,  95,  101, 103, 15, 20,  10,  25,
                                   -1, 37,  154, 7,   70,  80,  62, 92,  65,  22};

constexpr int32_t kLabelFieldId = 52;
constexpr int32_t kRatingFieldId = 53;
// A font name longer than this is not a font name but damage.
constexpr uint32_t kMaxFontNameBytes = 256;
// Rounds of read, merge and write before a remembered value gives up on a
// popup file other writers keep changing.
constexpr int kRememberAttempts = 5;

int32_t gCustomMaskCode = 0;

// Whether the file at `path` was changed, created or removed since `identity`.
bool FileChangedSince(const NimbWString& path, const QVFileIdentity& identity) {
    QVFileIdentity now;
    if (QVFileIdentity::FromPath(path, now) != kNoErr) return identity.IsValid();
    return now.ChangedSince(identity);
}

const char* const kLabelKeys[] = {
    "$$$/xmpLabel_Select=Select", "$$$/xmpLabel_Second=Second", "$$$/xmpLabel_Approved=Approved",
    "$$$/xmpLabel_Review=Review", "$$$/xmpLabel_ToDo=To Do",    "$$$/xmpLabel_No_Label=No Label"};
const char* const kLabelWords[] = {"Select", "Second", "Approved", "Review", "To Do", "No Label"};
constexpr uint32_t kLabelColours[] = {0xFF0000, 0xFFFF00, 0x008000, 0xADD8E6, 0xFF00FF, 0xFFFFFF};

NimbWString L(const char* text) { return NimbLocalizer::Localize(text); }

// How a field's popup starts out.
enum class PopupStyle : uint8_t {
    kUsual,    // shown, editable, with type-ahead
    kNone,     // not shown (dates)
    kBigText,  // caption-like: no popup, no type-ahead
    kFixed,    // only the built-in values
};
// The built-in items a field's popup starts with.
enum class PopupItems : uint8_t { kNone, kAssetInfo, kUrgency, kLabel, kRating };

// What a field starts with where it differs from SetDefaults.
struct FieldDefaults {
    int32_t id = -1;
    // A localisation key with its default text; null: the Exif tag's own name.
    const char* title = nullptr;
    int32_t chars = 0;  // 0: kDefaultChars
    int32_t filter = QVEntryControl::kFilterNone;
    PopupStyle popup = PopupStyle::kUsual;
    PopupItems items = PopupItems::kNone;
    bool multiSel = false;
    bool remember = false;
    bool hidden = false;
    // Neither the character count nor the filter may be switched off.
    bool limitsLocked = false;
};

constexpr int32_t kBig = QVEntryControl::kMaxChars;
constexpr int32_t kDate = QVEntryControl::kFilterDate;
constexpr int32_t kTime = QVEntryControl::kFilterTime;

constexpr FieldDefaults kFieldDefaults[] = {
    {.id = 0, .title = "$$$/Version=Version"},
    {.id = 1,
     .title = "$$$/Caption=Caption",
     .chars = kBig,
     .popup = PopupStyle::kBigText,
     .multiSel = true},
    {.id = 2, .title = "$$$/Writer/Editor=Writer/Editor", .remember = true},
    {.id = 3, .title = "$$$/Headline=Headline", .chars = 256},
    {.id = 4, .title = "$$$/Hints=Hints", .chars = 256, .multiSel = true},
    {.id = 5, .title = "$$$/Author=Author", .remember = true},
    {.id = 6, .title = "$$$/Title=Title"},
    {.id = 7, .title = "$$$/Credit=Credit", .remember = true},
    {.id = 8, .title = "$$$/Source=Source"},
    {.id = 9, .title = "$$$/Copyright=Copyright", .remember = true},
    {.id = 10, .title = "$$$/Objectname=Object name", .chars = 64, .items = PopupItems::kAssetInfo},
    {.id = 11, .title = "$$$/Date=Date", .filter = kDate, .limitsLocked = true},
    {.id = 12, .title = "$$$/City=City", .remember = true},
    {.id = 13, .title = "$$$/Province=Province", .remember = true},
    {.id = 14, .title = "$$$/Country=Country", .chars = 64, .remember = true},
    {.id = 15, .title = "$$$/Transmission=Transmission", .remember = true},
    {.id = 16, .title = "$$$/Category=Category", .chars = 3, .remember = true},
    {.id = 17, .title = "$$$/Supplementory=Supplementary", .multiSel = true},
    {.id = 18,
     .title = "$$$/Prior.=Prior.",
     .chars = 1,
     .filter = QVEntryControl::kFilterNumeric,
     .popup = PopupStyle::kFixed,
     .items = PopupItems::kUrgency},
    {.id = 19,
     .title = "$$$/Keywords=Keywords",
     .chars = 64,
     .popup = PopupStyle::kBigText,
     .multiSel = true},
    {.id = 21,
     .title = "$$$/Expiration Date=Expiration Date",
     .filter = kDate,
     .popup = PopupStyle::kNone},
    {.id = 22, .title = "$$$/Audio Outcue=Audio Outcue"},
    {.id = 23, .title = "$$$/Edit Status=Edit Status", .chars = 64},
    {.id = 24, .title = "$$$/Date Sent=Date Sent", .filter = kDate, .popup = PopupStyle::kNone},
    {.id = 25, .title = "$$$/Time Sent=Time Sent"},
    {.id = 26,
     .title = "$$$/Digital Creation Date=Digital Creation Date",
     .filter = kDate,
     .popup = PopupStyle::kNone},
    {.id = 27, .title = "$$$/Sublocation=Sublocation"},
    {.id = 28, .title = "$$$/Originated Program=Originated Program"},
    {.id = 29, .title = "$$$/Fixture Identifyer=Fixture Identifier"},
    {.id = 40, .title = "$$$/Subcaption=Subcaption", .chars = kBig, .popup = PopupStyle::kBigText},
    {.id = 41,
     .title = "$$$/Caption (English)=Caption (English)",
     .chars = kBig,
     .popup = PopupStyle::kBigText},
    {.id = 42,
     .title = "$$$/Keywords (English)=Keywords (English)",
     .chars = 64,
     .popup = PopupStyle::kBigText},
    {.id = 50, .title = "$$$/Copyright URL=Copyright URL", .chars = kBig, .remember = true},
    {.id = kLabelFieldId,
     .title = "$$$/Label=Label",
     .popup = PopupStyle::kFixed,
     .items = PopupItems::kLabel,
     .hidden = true},
    {.id = kRatingFieldId,
     .title = "$$$/Rating=Rating",
     .popup = PopupStyle::kFixed,
     .items = PopupItems::kRating,
     .hidden = true},
    {.id = 61, .title = "$$$/exifDateTaken=Date Taken", .filter = kDate},
    {.id = 62, .title = "$$$/exifTimeTaken=Time Taken", .filter = kTime},
    {.id = 63, .title = "$$$/exifDateModified=Date Modified", .filter = kDate},
    {.id = 64, .title = "$$$/exifTimeModified=Time Modified", .filter = kTime},
    {.id = 65, .title = "$$$/exifDateDigitized=Date Digitized", .filter = kDate},
    {.id = 66, .title = "$$$/exifTimeDigitized=Time Digitized", .filter = kTime},
    {.id = 67, .chars = 64},
    {.id = 68, .title = "$$$/exifCopyrightPhotographer=Photographer", .chars = 64},
    {.id = 69, .title = "$$$/exifEditor=Editor", .chars = 64},
    {.id = 70, .chars = kBig},
    {.id = 71, .chars = kBig},
    {.id = 72, .title = "$$$/exifSummary=Summary"},
};

// Null for a field without defaults of its own.
constexpr const FieldDefaults* FindFieldDefaults(int32_t fieldId) {
    for (const FieldDefaults& row : kFieldDefaults)
        if (row.id == fieldId) return &row;
    return nullptr;
}

// A second row for a field would never be found.
constexpr bool EveryFieldHasOneRow() {
    for (const FieldDefaults& row : kFieldDefaults)
        if (FindFieldDefaults(row.id) != &row) return false;
    return true;
}
static_assert(EveryFieldHasOneRow());

}  // namespace

QVEntryControl::QVEntryControl() = default;
QVEntryControl::~QVEntryControl() = default;

NimbErr QVEntryControl::FinishCreate() {
    NimbErr err = NimbMessageHandler::FinishCreate();
    SetUp();
    return err;
}

void QVEntryControl::FreeMembers() {
    // Entries outlive nothing here, but they must not keep a pointer to us.
    while (!iEntries.empty()) iEntries.back()->SetDefinition(nullptr);
    iPopupItems.clear();
    iTextEditFont.reset();
    iDefaultFont.reset();
    NimbMessageHandler::FreeMembers();
}

void QVEntryControl::SetUp() {
    iFieldId = -1;
    iTextEditFont.reset();
    iDefaultFont.reset();
    SetDefaults();
}

NimbErr QVEntryControl::Init(int32_t fieldId) {
    NimbErr err = NimbMessageHandler::Init();
    SetUp();
    iFieldId = fieldId;
    ReadPrefs();
    RegisterInfoColumn();
    return err;
}

void QVEntryControl::RegisterInfoColumn() {
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    const bool exif = iFieldId >= 61 && iFieldId <= 71;
    const bool none = iFieldId == 20 || (iFieldId >= 60 && iFieldId <= 99 && !exif);
    if (!manager || none) return;
    const NimbString name =
        "Record: " + std::to_string(GetRecord()) + "Offset: " + std::to_string(GetDataset());
    manager->AddInfoColumn(iTitle, exif ? QStringLiteral("Exif") : QStringLiteral("IPTC"), name,
                           false, true, this, exif ? kMsgAssetExifText : kMsgAssetIptcText);
}

bool QVEntryControl::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgAssetIptcText:
            return MsgAssetIptcText(message);
        case kMsgAssetExifText:
            return MsgAssetExifText(message);
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}

bool QVEntryControl::MsgAssetIptcText(NimbMessage& message) {
    if (message.IsEnableQuery()) return true;
    NimbWString text;
    auto* asset = dynamic_cast<QVAsset*>(message.GetSender());
    if (asset && !asset->IsFolder() && !asset->IsRemoved()) {
        text = QVEntryValue::GetIptcValue(iFieldId, asset->GetAnpaInfo(), asset->GetExifInfo(),
                                          GetListSeparator());
    }
    if (QVAssetMgr* manager = QVAssetMgr::GetInstance()) manager->SetExtraInfoText(text);
    return true;
}

void QVEntryControl::GetRecordAndDataset(int32_t& outRecord, int32_t& outDataset) const {
    outRecord = RecordOfField(iFieldId);
    outDataset = DatasetOfField(iFieldId);
}

NimbWString QVEntryControl::GetRecordDatasetText() const {
    NimbWString text = QString::number(GetRecord()) + QLatin1Char(':');
    const int32_t dataset = GetDataset();
    if (dataset >= 0) text += QStringLiteral("%1").arg(dataset, 2, 10, QLatin1Char('0'));
    return text;
}

int32_t QVEntryControl::GetIimByteLimit() const {
    int32_t record = -1, dataset = -1;
    GetRecordAndDataset(record, dataset);
    if ((record != 1 && record != 2) || dataset < 0 || dataset > 255) return 0;
    return std::max(QVIimLimits::MaxBytes(uint8_t(record), uint8_t(dataset)), 0);
}

void QVEntryControl::AddEntry(QVEntryModel* entry) {
    if (entry && std::find(iEntries.begin(), iEntries.end(), entry) == iEntries.end())
        iEntries.push_back(entry);
}

void QVEntryControl::RemoveEntry(QVEntryModel* entry) {
    iEntries.erase(std::remove(iEntries.begin(), iEntries.end(), entry), iEntries.end());
}

NimbWString QVEntryControl::GetDisplayTitle() const {
    if (iFieldId >= 61 && iFieldId <= 98) return QStringLiteral("Exif ") + iTitle;
    return iTitle;
}

NimbWString QVEntryControl::GetListSeparator() const {
    return iListSepMode != 0 ? iSeparator : QStringLiteral("\r\n");
}

QVEntryValue::InsertShape QVEntryControl::GetInsertShape() const {
    QVEntryValue::InsertShape shape;
    shape.listLike = QVEntryValue::IsListLike(iFieldId, GetMultiSelPopup());
    // A date or a time holds one value: two never join. (The urgency joins
    // as text and keeps its first digit, QVEntryModel::InsertedText.)
    shape.singleValue = iFilter == kFilterDate || iFilter == kFilterTime;
    shape.listSeparator = GetListSeparator();
    shape.joiner = IsListMode() ? shape.listSeparator : NimbWString(QStringLiteral(" "));
    return shape;
}

bool QVEntryControl::SetSeparator(const NimbWString& separator) {
    if (separator.isEmpty()) return false;
    iSeparator = separator;
    return true;
}

void QVEntryControl::SetNoOfChars(int32_t count) {
    iNoOfChars = std::clamp(count, kMinChars, kMaxChars);
}

void QVEntryControl::ResetTextEditFont() {
    if (iTextEditFont && iDefaultFont) *iTextEditFont = *iDefaultFont;
}

// ---- defaults ----

void QVEntryControl::SetDefaults() {
    iTitle.clear();
    iListMode = true;
    iListSepMode = 1;
    iSeparator = QStringLiteral(", ");
    iNoOfCharEnabled = true;
    iNoOfChars = kDefaultChars;
    iCompulsory = iProtection = iHide = false;
    iFilter = kFilterNone;
    iFilterEnabled = true;
    iFixWithDefaultClip = false;
    iShowPopup = iEditablePopup = iHashPopup = true;
    iOnlyPopup = iMultiSelPopup = iRememberValues = false;
    iPopupItems.clear();
    iPopupItemsUnsaved = true;
    ApplyFieldDefaults();
}

void QVEntryControl::ApplyFieldDefaults() {
    const FieldDefaults* row = FindFieldDefaults(iFieldId);
    if (!row) return;
    if (row->title) {
        iTitle = L(row->title);
    } else {
        QVExifInfo::GetLocalizedTagName(iTitle, QVExifInfo::GetTagForFieldId(uint16_t(iFieldId)));
    }
    if (row->chars != 0) iNoOfChars = row->chars;
    iFilter = row->filter;
    if (row->limitsLocked) iNoOfCharEnabled = iFilterEnabled = false;
    switch (row->popup) {
        case PopupStyle::kUsual:
            break;
        case PopupStyle::kNone:
            iShowPopup = false;
            break;
        case PopupStyle::kBigText:
            iShowPopup = iEditablePopup = iHashPopup = false;
            break;
        case PopupStyle::kFixed:
            iEditablePopup = iHashPopup = false;
            iOnlyPopup = true;
            break;
    }
    iMultiSelPopup = row->multiSel;
    iRememberValues = row->remember;
    iHide = row->hidden;
    switch (row->items) {
        case PopupItems::kNone:
            break;
        case PopupItems::kAssetInfo:
            SetAssetInfoPopup();
            break;
        case PopupItems::kUrgency:
            SetUrgencyPopup();
            break;
        case PopupItems::kLabel:
            SetLabelPopup();
            break;
        case PopupItems::kRating:
            SetRatingPopup();
            break;
    }
}

void QVEntryControl::SetAssetInfoPopup() {
    iPopupItems.emplace_back(QVPopupItem::kKindToday, NimbWString());
    const QVAssetMgr* manager = QVAssetMgr::GetInstance();
    const int32_t count = manager ? manager->GetInfoColumnCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (const QVAssetInfoProvider* column = manager->GetInfoColumn(i))
            iPopupItems.emplace_back(QVPopupItem::kKindAssetInfo, NimbWString(),
                                     column->GetQualifiedName());
    }
}

void QVEntryControl::SetUrgencyPopup() {
    for (const char* text :
         {"$$$/1 - High=1 - High", "$$$/2=2", "$$$/3=3", "$$$/4=4", "$$$/5 - Normal=5 - Normal",
          "$$$/6=6", "$$$/7=7", "$$$/8 - Low=8 - Low"})
        iPopupItems.emplace_back(QVPopupItem::kKindText, L(text));
}

void QVEntryControl::SetLabelPopup() {
    for (int i = 0; i < 5; ++i) iPopupItems.emplace_back(QVPopupItem::kKindText, L(kLabelKeys[i]));
    iPopupItems.push_back(QVPopupItem::Separator());
    iPopupItems.emplace_back(QVPopupItem::kKindText, L(kLabelKeys[5]));
}

void QVEntryControl::SetRatingPopup() {
    for (int rating = 1; rating <= 5; ++rating)
        iPopupItems.emplace_back(QVPopupItem::kKindText, RatingText(rating));
    iPopupItems.push_back(QVPopupItem::Separator());
    iPopupItems.emplace_back(QVPopupItem::kKindText, RatingText(0));
    iPopupItems.emplace_back(QVPopupItem::kKindText, RatingText(-1));
}

bool QVEntryControl::MergeRemembered(const NimbWString& text) {
    // A value already remembered changes nothing: the list is not sorted
    // again, which over a long list costs far more than the save it follows.
    if (std::any_of(iPopupItems.begin(), iPopupItems.end(), [&text](const QVPopupItem& item) {
            return item.IsCustom() && item.GetText() == text;
        }))
        return false;
    std::set<NimbWString> values;
    QVPopupItemList kept;
    for (const QVPopupItem& item : iPopupItems) {
        if (item.IsCustom())
            values.insert(item.GetText());
        else
            kept.push_back(item);
    }
    const bool added = values.insert(text).second;
    if (!kept.empty() && kept.back().GetKind() != QVPopupItem::kKindSeparator)
        kept.push_back(QVPopupItem::Separator());
    std::vector<NimbWString> sorted(values.begin(), values.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const NimbWString& a, const NimbWString& b) {
        return a.localeAwareCompare(b) < 0;
    });
    for (const NimbWString& value : sorted) kept.emplace_back(QVPopupItem::kKindText, value);
    iPopupItems = std::move(kept);
    return added;
}

bool QVEntryControl::RememberValue(const NimbWString& rawText, bool& outChanged) {
    outChanged = false;
    const NimbWString text = QVPopupFile::CleanText(rawText);
    if (text.isEmpty()) return false;
    const NimbWString path = GetPopupFilePath();
    // Another writer may slip in between our read and our write; the save
    // then refuses (the file is not the version we read) and we merge again.
    for (int attempt = 0; attempt < kRememberAttempts; ++attempt) {
        if (!path.isEmpty() && FileChangedSince(path, iPopupFileIdentity)) {
            // Load gives the identity only of a file it read.
            iPopupFileIdentity = {};
            (void)QVPopupFile::Load(path, iPopupItems, &iPopupFileIdentity);
        }
        outChanged = MergeRemembered(text) || outChanged;
        if (!outChanged || path.isEmpty()) return false;
        QVFileIdentity written;
        const NimbErr err = QVPopupFile::Save(path, iPopupItems, &iPopupFileIdentity, &written);
        if (err == kNoErr) {
            iPopupFileIdentity = written;
            iPopupItemsUnsaved = false;
            return true;
        }
        if (err != kErrFileBusy) return false;
    }
    return false;
}

NimbWString QVEntryControl::GetPopupFilePath() const {
    if (iFieldId == kLabelFieldId || iFieldId == kRatingFieldId) return {};
    int32_t record = -1, dataset = -1;
    GetRecordAndDataset(record, dataset);
    return QVPopupFile::PathFor(iFieldId, record, dataset);
}

bool QVEntryControl::PopupFileChangedSince(const QVFileIdentity& identity) const {
    const NimbWString path = GetPopupFilePath();
    return !path.isEmpty() && FileChangedSince(path, identity);
}

void QVEntryControl::ReloadPopupFile() { ReadPopupFile(); }

void QVEntryControl::ReadPopupFile() {
    iPopupFileIdentity = {};
    // Read from disk, or the built-in items of a field without a file: either
    // way there is nothing to write back.
    iPopupItemsUnsaved = false;
    const NimbWString path = GetPopupFilePath();
    if (path.isEmpty()) return;
    (void)QVPopupFile::Load(path, iPopupItems, &iPopupFileIdentity);
}

NimbErr QVEntryControl::SavePopupFile() {
    const NimbWString path = GetPopupFilePath();
    if (path.isEmpty()) return kErrParam;
    if (iPopupItems.empty()) {
        NimbErr err = RemoveFile(NewFileFromPathW(path).get());
        if (err == kErrFileNotFound) err = kNoErr;
        iPopupFileIdentity = {};
        if (err == kNoErr) iPopupItemsUnsaved = false;
        return err;
    }
    QVFileIdentity written;
    const NimbErr err = QVPopupFile::Save(path, iPopupItems, nullptr, &written);
    if (err == kNoErr) {
        iPopupFileIdentity = written;
        iPopupItemsUnsaved = false;
    }
    return err;
}

// ---- preferences ----

NimbString QVEntryControl::PrefKey(const char* name) const {
    return "QVEntry_" + std::to_string(iFieldId) + name;
}

NimbString QVEntryControl::TitleKey() const {
    const bool german = L("$$$/Language=Language") == QLatin1String("Sprache");
    NimbString key = PrefKey(german ? "G" : "E");
    if (gCustomMaskCode != 0) key += std::to_string(gCustomMaskCode);
    return key + "Title";
}

void QVEntryControl::ReadPrefs() {
    NimbApplication* application = NimbApplication::GetApplication();
    NimbPrefSpace* prefs = application ? application->GetPrefSpace() : nullptr;
    if (prefs) {
        ReadPrefsFrom(*prefs);
    } else {
        SetDefaults();
        ReadPopupFile();
    }
}

void QVEntryControl::WritePrefs() const {
    NimbApplication* application = NimbApplication::GetApplication();
    if (NimbPrefSpace* prefs = application ? application->GetPrefSpace() : nullptr)
        WritePrefsTo(*prefs);
}

void QVEntryControl::ReadPrefsFrom(const NimbPrefSpace& prefs) {
    SetDefaults();
    if (prefs.GetInt(PrefKey("Version"), 0) == kVersion) {
        const NimbString titleKey = TitleKey();
        if (prefs.HasKey(titleKey + "W"))
            iTitle = prefs.GetWString(titleKey + "W", iTitle);
        else if (prefs.HasKey(titleKey))
            iTitle = QString::fromUtf8(prefs.GetString(titleKey, iTitle.toStdString()));
    }
    if (prefs.HasKey(PrefKey("ListSepLong")))
        iListSepMode = prefs.GetInt(PrefKey("ListSepLong"), iListSepMode);
    else if (prefs.HasKey(PrefKey("ListSep")))
        iListSepMode = prefs.GetInt(PrefKey("ListSep"), 0) != 0 ? 1 : 0;
    if (prefs.HasKey(PrefKey("ListSepStringW")))
        (void)SetSeparator(prefs.GetWString(PrefKey("ListSepStringW")));
    else if (prefs.HasKey(PrefKey("ListSepString")))
        (void)SetSeparator(QString::fromUtf8(prefs.GetString(PrefKey("ListSepString"))));
    iNoOfCharEnabled = prefs.GetBool(PrefKey("NoOfCharEnabled"), iNoOfCharEnabled);
    SetNoOfChars(prefs.GetInt(PrefKey("NoOfChars"), iNoOfChars));
    iCompulsory = prefs.GetBool(PrefKey("Compulsory"), iCompulsory);
    iProtection = prefs.GetBool(PrefKey("Protection"), iProtection);
    iHide = prefs.GetBool(PrefKey("Hide"), iHide);
    iFilterEnabled = prefs.GetBool(PrefKey("FilterEnabled"), iFilterEnabled);
    iFilter = prefs.GetInt(PrefKey("Filter"), iFilter);
    iShowPopup = prefs.GetBool(PrefKey("ShowPopup"), iShowPopup);
    iEditablePopup = prefs.GetBool(PrefKey("EditablePopup"), iEditablePopup);
    iHashPopup = prefs.GetBool(PrefKey("HashPopup"), iHashPopup);
    iOnlyPopup = prefs.GetBool(PrefKey("OnlyPopup"), iOnlyPopup);
    iMultiSelPopup = prefs.GetBool(PrefKey("MultiSelPopup"), iMultiSelPopup);
    iRememberValues = prefs.GetBool(PrefKey("RememberValues"), iRememberValues);
    ReadPopupFile();
    iFixWithDefaultClip = prefs.GetBool(PrefKey("FixWithDefaultClip"), iFixWithDefaultClip);
    ReadFont(prefs, "DefaultFontSize2", "DefaultFontData2", iDefaultFont);
    ReadFont(prefs, "TextEditFontSize", "TextEditFontData", iTextEditFont);
}

void QVEntryControl::WritePrefsTo(NimbPrefSpace& prefs) const {
    prefs.SetInt(PrefKey("Version"), kVersion);
    prefs.SetWString(TitleKey() + "W", iTitle);
    prefs.SetInt(PrefKey("ListSepLong"), iListSepMode);
    prefs.SetWString(PrefKey("ListSepStringW"), iSeparator);
    prefs.SetBool(PrefKey("NoOfCharEnabled"), iNoOfCharEnabled);
    prefs.SetInt(PrefKey("NoOfChars"), iNoOfChars);
    prefs.SetBool(PrefKey("Compulsory"), iCompulsory);
    prefs.SetBool(PrefKey("Protection"), iProtection);
    prefs.SetBool(PrefKey("Hide"), iHide);
    prefs.SetBool(PrefKey("FilterEnabled"), iFilterEnabled);
    prefs.SetInt(PrefKey("Filter"), iFilter);
    prefs.SetBool(PrefKey("ShowPopup"), iShowPopup);
    prefs.SetBool(PrefKey("EditablePopup"), iEditablePopup);
    prefs.SetBool(PrefKey("HashPopup"), iHashPopup);
    prefs.SetBool(PrefKey("OnlyPopup"), iOnlyPopup);
    prefs.SetBool(PrefKey("MultiSelPopup"), iMultiSelPopup);
    prefs.SetBool(PrefKey("RememberValues"), iRememberValues);
    prefs.SetBool(PrefKey("FixWithDefaultClip"), iFixWithDefaultClip);
    WriteFont(prefs, "DefaultFontSize2", "DefaultFontData2", iDefaultFont.get());
    WriteFont(prefs, "TextEditFontSize", "TextEditFontData", iTextEditFont.get());
}

void QVEntryControl::ReadFont(const NimbPrefSpace& prefs, const char* sizeKey, const char* dataKey,
                              std::unique_ptr<FieldFont>& font) {
    const QByteArray sizeBytes = prefs.GetBytes(PrefKey(sizeKey));
    if (sizeBytes.size() != 4) return;
    uint32_t size = 0;
    QVByteReader sizeReader(reinterpret_cast<const uint8_t*>(sizeBytes.constData()), 4);
    (void)sizeReader.ReadU32(size, false);
    const QByteArray record = prefs.GetBytes(PrefKey(dataKey));
    // The stored length must match the record that is really there.
    if (size > uint32_t(kMaxFontRecordSize) || qsizetype(size) != record.size()) return;
    FieldFont read;
    if (!FontFromRecord(record, read)) return;
    font = std::make_unique<FieldFont>(read);
}

void QVEntryControl::WriteFont(NimbPrefSpace& prefs, const char* sizeKey, const char* dataKey,
                               const FieldFont* font) const {
    if (!font) return;
    const QByteArray record = FontRecord(*font);
    std::vector<uint8_t> sizeBytes;
    QVByteWriter(sizeBytes).PutU32(uint32_t(record.size()), false);
    prefs.SetBytes(PrefKey(sizeKey),
                   QByteArray(reinterpret_cast<const char*>(sizeBytes.data()), 4));
    prefs.SetBytes(PrefKey(dataKey), record);
}

QByteArray QVEntryControl::FontRecord(const FieldFont& font) {
    std::vector<uint8_t> bytes;
    QVByteWriter writer(bytes);
    QByteArray name = font.font.GetFamily().toUtf8();
    name.truncate(kMaxFontNameBytes);
    writer.PutU32(uint32_t(name.size()), false);
    writer.PutBytes(name.constData(), size_t(name.size()));
    writer.PutU32(uint32_t(font.font.GetSize()), false);
    writer.PutU32(font.font.GetStyle(), false);
    writer.PutU8(font.charset);
    writer.PutU16(font.extra, false);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

bool QVEntryControl::FontFromRecord(const QByteArray& record, FieldFont& outFont) {
    QVByteReader reader(reinterpret_cast<const uint8_t*>(record.constData()),
                        size_t(record.size()));
    uint32_t nameSize = 0, size = 0, style = 0;
    uint8_t charset = 0;
    uint16_t extra = 0;
    if (!reader.ReadU32(nameSize, false) || nameSize > kMaxFontNameBytes || !reader.Need(nameSize))
        return false;
    const NimbWString name =
        QString::fromUtf8(reinterpret_cast<const char*>(reader.Current()), qsizetype(nameSize));
    (void)reader.Skip(nameSize);
    if (!reader.ReadU32(size, false) || !reader.ReadU32(style, false) || !reader.ReadU8(charset) ||
        !reader.ReadU16(extra, false) || !reader.AtEnd())
        return false;
    outFont.font = NimbFont(name, int32_t(size), style);
    outFont.charset = charset;
    outFont.extra = extra;
    return true;
}

// ---- statics ----

int32_t QVEntryControl::GetCustomMaskCode() { return gCustomMaskCode; }
void QVEntryControl::SetCustomMaskCode(int32_t code) { gCustomMaskCode = code; }

int32_t QVEntryControl::RecordOfField(int32_t id) {
    if (id == 24 || id == 25) return 1;
    if ((id >= 0 && id <= 19) || (id >= 21 && id <= 23) || (id >= 26 && id <= 29)) return 2;
    if ((id >= 30 && id <= 42) || id == 50) return 15;
    if (id == kLabelFieldId || id == kRatingFieldId) return 9998;
    if (id >= 61 && id <= 72) return kExifRecord;
    return -1;
}

int32_t QVEntryControl::DatasetOfField(int32_t id) {
    if (id >= 0 && id <= 29) return kDatasets[id];
    if ((id >= 30 && id <= 42) || id == 50 || id == kLabelFieldId || id == kRatingFieldId ||
        (id >= 61 && id <= 72))
        return id;
    return -1;
}

NimbWString QVEntryControl::RatingText(int32_t rating) {
    switch (rating) {
        case -1:
            return L("$$$/xmpRating_Reject=Reject");
        case 0:
            return L("$$$/xmpRating_No_Rating=No Rating");
        case 1:
            return L("$$$/xmpRating_1_Stars=*");
        case 2:
            return L("$$$/xmpRating_2_Stars=* *");
        case 3:
            return L("$$$/xmpRating_3_Stars=* * *");
        case 4:
            return L("$$$/xmpRating_4_Stars=* * * *");
        case 5:
            return L("$$$/xmpRating_5_Stars=* * * * *");
        default:
            return {};
    }
}

NimbWString QVEntryControl::RatingTextFromDigits(const NimbWString& digits) {
    bool ok = false;
    const int rating = digits.trimmed().toInt(&ok);
    return ok ? RatingText(rating) : NimbWString();
}

NimbWString QVEntryControl::RatingDigitsFromText(const NimbWString& text) {
    for (int32_t rating = -1; rating <= 5; ++rating) {
        if (text == RatingText(rating)) return QString::number(rating);
    }
    return {};
}

NimbWString QVEntryControl::RatingValueText(int32_t popupIndex) {
    if (popupIndex >= 0 && popupIndex <= 4) return QString::number(popupIndex + 1);
    if (popupIndex == 6) return QStringLiteral("0");
    if (popupIndex == 7) return QStringLiteral("-1");
    return {};
}

NimbWString QVEntryControl::LabelValueFromText(const NimbWString& text) {
    for (int i = 0; i < 6; ++i) {
        if (text == L(kLabelKeys[i])) return QString::fromLatin1(kLabelWords[i]);
    }
    return text;
}

NimbWString QVEntryControl::LabelTextAndColour(const NimbWString& word, uint32_t* outColour) {
    for (int i = 0; i < 6; ++i) {
        if (word == QLatin1String(kLabelWords[i])) {
            if (outColour) *outColour = kLabelColours[i];
            return L(kLabelKeys[i]);
        }
    }
    return word;
}

void QVEntryControl::UpdateEntries() {
    // Applying may make an entry leave or join; work on a copy.
    const std::vector<QVEntryModel*> entries = iEntries;
    for (QVEntryModel* entry : entries) entry->ApplyDefinition();
    for (QVEntryModel* entry : entries) entry->LinkKeyViews();
}
