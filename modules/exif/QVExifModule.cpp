/*
 * Adds the Exif columns to the asset manager, marks entries of an image for removal and gives a
 * loaded editor its Exif page. Two broadcast notifications drive the setup; later requests have an
 * asset as sender and go to GetColumnText or, with a QVAssetInfoApply payload, to ApplySaveOption.
 * An option that has something to mark runs MarkEntries over the image's directories, then
 * AfterMarking reloads the editor's matching fields and tells its sub-editors. The marks live in
 * the image's Exif record, and ClearRemovalMarks takes them back. The columns point at the module,
 * so FreeMembers must detach them.
 */
#include "modules/exif/QVExifModule.h"

#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVDate.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "formats/QVExifInfo.h"
#include "modules/exif/QVExifSubEditor.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjectResources.h"
#include "shell/QVAppGlobals.h"

NIMB_DEFINE_CLASS(QVExifModule, NimbModule)

namespace {
constexpr const char* kColumnKeyText = "Exif";

// One column the module adds, in the order it adds them.
struct ColumnRow {
    uint32_t code;
    const char* label;  // localised; null: the exposure time's tag name
    bool listed;        // offered in the gallery's column menu
    bool takesText;     // a description value carries a list of tags
};

constexpr ColumnRow kColumns[] = {
    {QVExifModule::kColumnExposureTime, nullptr, true, false},
    {QVExifModule::kOptionRemoveAll, "$$$/ExifSubeditor_RemoveAll=Delete All Exif Entries", false,
     false},
    {QVExifModule::kOptionRemoveListed,
     "$$$/ExifSubeditor_RemoveSpecial=Delete Special Exif Entries:", false, true},
    {QVExifModule::kOptionKeepListed,
     "$$$/ExifSubeditor_DeleteAllExceptSpecial=Remove all exif entries, except for:", false, true},
};

// The tags of the file's structure: image size and layout, compression,
// strips and tiles, sub-images, the directory pointers and the thumbnail's
// place. Sorted for the binary search.
constexpr uint16_t kStructuralTags[] = {
    254,    // NewSubfileType
    255,    // SubfileType
    256,    // ImageWidth
    257,    // ImageLength
    258,    // BitsPerSample
    259,    // Compression
    262,    // PhotometricInterpretation
    273,    // StripOffsets
    277,    // SamplesPerPixel
    278,    // RowsPerStrip
    279,    // StripByteCounts
    284,    // PlanarConfiguration
    317,    // Predictor
    322,    // TileWidth
    323,    // TileLength
    324,    // TileOffsets
    325,    // TileByteCounts
    330,    // SubIFDs
    338,    // ExtraSamples
    339,    // SampleFormat
    347,    // JPEGTables
    513,    // JPEGInterchangeFormat (thumbnail offset)
    514,    // JPEGInterchangeFormatLength
    530,    // YCbCrSubSampling
    34665,  // Exif pointer
    34853,  // GPS pointer
    40965,  // Interoperability pointer
};

// Marking and clearing both walk this list, so a mark set by MarkEntries can be found again by
// ClearRemovalMarks. A kind added here is covered by both.
constexpr int32_t kKinds[] = {QVExifInfo::kKindInfo, QVExifInfo::kKindExif, QVExifInfo::kKindGps,
                              QVExifInfo::kKindInterop};

QVAsset* AssetOf(const NimbMessage& message) { return dynamic_cast<QVAsset*>(message.GetSender()); }

// The asset's Exif record; none for a folder or a removed asset.
QVExifInfo* ExifOf(QVAsset* asset) {
    if (!asset || asset->IsFolder() || asset->IsRemoved()) return nullptr;
    return asset->GetExifInfo();
}

// Without an apply payload the list is empty, and with an empty list neither of the two list
// options marks anything.
std::vector<uint16_t> TagsOf(NimbMessage& message) {
    const QVAssetInfoApply* apply = message.GetPayload<QVAssetInfoApply>();
    return apply ? QVExifModule::ParseTagList(apply->addedText) : std::vector<uint16_t>();
}

bool Contains(const std::vector<uint16_t>& tags, uint16_t tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Marks every entry for which `mark` holds; answers the tags it marked.
template <class Pred>
std::vector<uint16_t> MarkEntries(QVExifInfo& exif, Pred mark) {
    // Holds a tag once, however many directories have it: tag 282 marked in two directories of a
    // chain gives one element, which is enough because fields are reloaded by tag.
    std::vector<uint16_t> marked;
    for (int32_t kind : kKinds) {
        for (int32_t index = 0; index < exif.GetDirectoryCount(kind); ++index) {
            const QVExifInfo::EntryMap* map = exif.GetDirectory(kind, index);
            if (!map) continue;
            for (const auto& [tag, entry] : *map) {
                // An entry that already has its mark is passed over and not answered, so the same
                // option applied twice in a row gives an empty list the second time and
                // AfterMarking does nothing. The structural test comes before the option's own
                // test, so no predicate can override it.
                if (entry->IsRemoved() || QVExifModule::IsStructuralTag(tag) || !mark(tag))
                    continue;
                entry->SetRemoved(true);
                if (!Contains(marked, tag)) marked.push_back(tag);
            }
        }
    }
    return marked;
}
}  // namespace

QVExifModule::QVExifModule() = default;

QVExifModule::~QVExifModule() { FreeMembersOnce(); }

// Undoes the two links that point at this object, the broadcaster's and the columns', before the
// base class frees its part. A later module's AddSaveOptions finds the columns by key and takes
// them over.
void QVExifModule::FreeMembers() {
    StopListening();
    // The columns stay with the asset manager; they must not lead to a freed module.
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) {
        for (int32_t i = 0; i < mgr->GetInfoColumnCount(); ++i) {
            QVAssetInfoProvider* column = mgr->GetInfoColumn(i);
            if (column && column->GetTarget() == this) column->SetTarget(nullptr);
        }
    }
    NimbModule::FreeMembers();
}

NimbErr QVExifModule::Init() {
    const NimbErr err = NimbModule::Init();
    if (err == kNoErr) StartListening();
    return err;
}

NimbErr QVExifModule::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbModule::InitFromStream(stream);
    if (err == kNoErr) StartListening();
    return err;
}

NimbErr QVExifModule::FinishCreate() {
    const NimbErr err = NimbModule::FinishCreate();
    // Definitions loaded before the plug-in's module existed: 'ReAs' has passed.
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance();
        editors && editors->AreDefinitionsLoaded())
        AddSaveOptions();
    return err;
}

// Asks before adding each listener, so a repeated call does not register the module twice.
void QVExifModule::StartListening() {
    NimbBroadcaster& broadcaster = NimbBroadcaster::GetBroadcaster();
    if (!broadcaster.IsListening(QVEditor::kMsgLoaded, this))
        broadcaster.AddListener(QVEditor::kMsgLoaded, this);
    if (!broadcaster.IsListening(QVEditorMgr::kMsgDefinitionsLoaded, this))
        broadcaster.AddListener(QVEditorMgr::kMsgDefinitionsLoaded, this);
}

void QVExifModule::StopListening() {
    NimbBroadcaster& broadcaster = NimbBroadcaster::GetBroadcaster();
    broadcaster.RemoveListener(QVEditor::kMsgLoaded, this);
    broadcaster.RemoveListener(QVEditorMgr::kMsgDefinitionsLoaded, this);
}

// The two notifications end here with false and do not reach the base class. A message from an
// asset goes on to it only when neither a column text nor a save option answered.
bool QVExifModule::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case QVEditor::kMsgLoaded:
            (void)OpenSubEditor(message);
            return false;
        case QVEditorMgr::kMsgDefinitionsLoaded:
            AddSaveOptions();
            return false;
        default:
            break;
    }
    // A column request always comes from an asset; anything else is no concern of ours.
    if (AssetOf(message)) {
        // The payload alone decides between changing and reading: code 1 marks entries when it
        // comes with QVAssetInfoApply and only names the option when it comes without.
        const bool answered = message.GetPayload<QVAssetInfoApply>() ? ApplySaveOption(message)
                                                                     : GetColumnText(message);
        if (answered) return true;
    }
    return NimbModule::HandleMessage(message);
}

bool QVExifModule::OpenSubEditor(NimbMessage& message) {
    if (message.IsEnableQuery()) return false;
    auto* editor = dynamic_cast<QVEditor*>(message.GetSender());
    if (!editor) return false;
    // One Exif page per editor, however often it announces itself.
    for (int32_t i = 0; i < editor->GetSubEditorCount(); ++i) {
        if (dynamic_cast<QVExifSubEditor*>(editor->GetSubEditor(i))) return false;
    }
    // Loads a sub-editor resource and hands it to the editor. Until the cast has succeeded the
    // module stays in the NimbPtr, which frees it on the early return; release must come before
    // the lambda ends, or the editor would be left with a freed sub-editor.
    auto load = [editor](const char* name, uint32_t code) {
        NimbPtr<NimbModule> module = NimbModule::Load(name, code, -1);
        auto* sub = dynamic_cast<QVExifSubEditor*>(module.get());
        if (!sub) return false;
        (void)module.release();
        editor->AddSubEditor(sub);
        return true;
    };
    const QVAppGlobals* globals = QVAppGlobals::GetInstance();
    // The value of GetDateMode serves as an editor size code here. Without the globals the size
    // counts as kSizeCode10, which picks the normal page.
    const uint32_t size = globals ? globals->GetDateMode() : QVAppGlobals::kSizeCode10;
    const bool large = size == QVAppGlobals::kSizeCode05 || size == QVAppGlobals::kSizeCode15;
    // When the large page cannot be loaded, control falls through to the normal one, so a large
    // editor can still get a page.
    if (large && load(kBigSubEditorName, kBigSubEditorCode)) return false;
    (void)load(kSubEditorName, kSubEditorCode);
    return false;
}

// May run more than once, from the notification and from FinishCreate. A column found by its key
// is kept, and only its target changes when it led elsewhere or nowhere.
void QVExifModule::AddSaveOptions() {
    QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    if (!mgr) return;
    bool changed = false;
    for (const ColumnRow& row : kColumns) {
        const NimbString key = GetColumnKey(row.code);
        // Columns of an earlier module object come back to this one.
        if (QVAssetInfoProvider* column = mgr->FindInfoColumnByKey(key)) {
            if (column->GetTarget() != this) {
                column->SetTarget(this);
                changed = true;
            }
            continue;
        }
        NimbWString label;
        if (row.label)
            label = NimbLocalizer::Localize(row.label);
        else
            QVExifInfo::GetLocalizedTagName(label, uint16_t(row.code));
        // These two texts joined by a colon are what GetColumnKey returns: "Exif" and "Exif: 2"
        // give "Exif:Exif: 2". Change them together, or the lookup above can miss a column that is
        // already there.
        mgr->AddInfoColumn(label, QString::fromLatin1(kColumnKeyText),
                           NimbString("Exif: ") + std::to_string(row.code), false, row.listed, this,
                           row.code);
        if (row.takesText) {
            if (QVAssetInfoProvider* added = mgr->GetInfoColumn(mgr->GetInfoColumnCount() - 1))
                added->SetTakesText(true);
        }
        changed = true;
    }
    if (changed) (void)NimbMessage::Send(this, mgr, QVAssetMgr::kMsgColumnsChanged);
}

// The result says whether there is a value, while the text itself travels through the manager's
// extra info text. An enable query returns before that text is touched.
bool QVExifModule::GetColumnText(NimbMessage& message) {
    QVAsset* asset = AssetOf(message);
    const QVExifInfo* exif = ExifOf(asset);
    if (message.IsEnableQuery()) return false;
    const uint32_t code = message.GetCode();
    NimbWString text;
    bool answer = false;
    switch (code) {
        case kOptionRemoveAll:
        case kOptionRemoveListed:
        case kOptionKeepListed:
            // Asking for the text of an option only names it; applying it is its own request.
            text = QString::fromLatin1(kIgnoreText);
            answer = true;
            break;
        case 306:
        case kColumnExposureTime:
        case 36867:
        case 36868:
            answer = exif && exif->GetEntryTextW(uint16_t(code), QVExifInfo::kKindExif, &text);
            // An Exif date such as "2024:05:01 10:20:30" has 19 characters. With long labels, tag
            // 36867 turns it into "Exif O: 2024:05:01", the first ten characters behind a letter;
            // otherwise the whole text goes through ExifToIptcDate.
            if (text.size() >= 11) {
                QVAssetMgr* mgr = QVAssetMgr::GetInstance();
                if (mgr && mgr->UsesLongLabels()) {
                    const char letter = code == kColumnExposureTime ? 'E'
                                        : code == 36867             ? 'O'
                                                                    : 'D';
                    text = QStringLiteral("Exif ") + QLatin1Char(letter) + QStringLiteral(": ") +
                           text.left(10);
                } else {
                    text = QVDate::ExifToIptcDate(text);
                }
            }
            break;
        default:
            // Four-character codes of other columns are no tags.
            if (code <= 0xFFFF)
                answer = exif && exif->GetEntryTextW(uint16_t(code), QVExifInfo::kKindExif, &text);
            break;
    }
    if (QVAssetMgr* mgr = QVAssetMgr::GetInstance()) mgr->SetExtraInfoText(text);
    return answer;
}

bool QVExifModule::ApplySaveOption(NimbMessage& message) {
    const uint32_t code = message.GetCode();
    const bool isOption =
        code == kOptionRemoveAll || code == kOptionRemoveListed || code == kOptionKeepListed;
    // An enable query learns whether the code is a save option and marks nothing. Any other code
    // answers false, which lets HandleMessage pass the message to the base class. Past this line
    // the default case can only be kOptionKeepListed.
    if (message.IsEnableQuery() || !isOption) return isOption;
    switch (code) {
        case kOptionRemoveAll:
            return DeleteAllEntries(message);
        case kOptionRemoveListed:
            return DeleteSpecialEntries(message);
        default:
            return DeleteAllEntriesExcept(message);
    }
}

bool QVExifModule::DeleteAllEntries(NimbMessage& message) {
    QVAsset* asset = AssetOf(message);
    QVExifInfo* exif = ExifOf(asset);
    if (!exif) return true;
    AfterMarking(asset, MarkEntries(*exif, [](uint16_t) { return true; }));
    return true;
}

bool QVExifModule::DeleteSpecialEntries(NimbMessage& message) {
    QVAsset* asset = AssetOf(message);
    QVExifInfo* exif = ExifOf(asset);
    if (!exif) return true;
    const std::vector<uint16_t> tags = TagsOf(message);
    // An empty list needs no check of its own here: it contains no tag, so nothing is marked.
    AfterMarking(asset, MarkEntries(*exif, [&tags](uint16_t tag) { return Contains(tags, tag); }));
    return true;
}

bool QVExifModule::DeleteAllEntriesExcept(NimbMessage& message) {
    QVAsset* asset = AssetOf(message);
    QVExifInfo* exif = ExifOf(asset);
    const std::vector<uint16_t> keep = TagsOf(message);
    // No tags to keep is no request to remove everything.
    if (!exif || keep.empty()) return true;
    // With "282 283" as the list, tag 306 is marked while 282 and 283 stay; structural tags stay
    // too, though the list does not name them.
    AfterMarking(asset, MarkEntries(*exif, [&keep](uint16_t tag) { return !Contains(keep, tag); }));
    return true;
}

// Fields are reloaded before the sub-editors are told, so a page that refreshes on kMsgSyncValues
// meets current values. When no editor shows the asset, the marks stay set and there is nothing to
// redraw.
void QVExifModule::AfterMarking(QVAsset* asset, const std::vector<uint16_t>& tags) {
    if (tags.empty()) return;
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    QVEditor* editor = editors ? editors->FindEditorForAsset(asset) : nullptr;
    if (!editor) return;
    ReloadEntries(editor, asset, tags);
    editor->NotifySubEditors(kMsgSyncValues, false);
}

void QVExifModule::ReloadEntries(QVEditor* editor, QVAsset* asset,
                                 const std::vector<uint16_t>& tags) {
    if (!editor || !asset || tags.empty()) return;
    for (int32_t i = 0; i < editor->GetEntryCount(); ++i) {
        QVEntry* entry = editor->GetEntry(i);
        if (!entry) continue;
        const uint16_t tag = GetTagForField(entry->GetFieldId());
        if (tag != 0 && Contains(tags, tag))
            entry->LoadValue(asset->GetAnpaInfo(), asset->GetExifInfo(), nullptr);
    }
}

// Takes back marks whoever set them. The answered tags have no duplicates and can go straight to
// ReloadEntries, so that the fields show the restored values.
std::vector<uint16_t> QVExifModule::ClearRemovalMarks(QVExifInfo* exif) {
    std::vector<uint16_t> cleared;
    if (!exif) return cleared;
    for (int32_t kind : kKinds) {
        for (int32_t index = 0; index < exif->GetDirectoryCount(kind); ++index) {
            const QVExifInfo::EntryMap* map = exif->GetDirectory(kind, index);
            if (!map) continue;
            for (const auto& [tag, entry] : *map) {
                if (!entry->IsRemoved()) continue;
                entry->SetRemoved(false);
                if (!Contains(cleared, tag)) cleared.push_back(tag);
            }
        }
    }
    return cleared;
}

// Anything but the digits 0 to 9 separates numbers, letters and signs included: "282, 283;70000"
// gives 282 and 283, and "0x9003" gives 0 and 9003. Order and duplicates are kept.
std::vector<uint16_t> QVExifModule::ParseTagList(const NimbWString& text) {
    std::vector<uint16_t> tags;
    uint32_t value = 0;
    bool inNumber = false;
    bool tooLarge = false;
    auto finish = [&]() {
        if (inNumber && !tooLarge) tags.push_back(uint16_t(value));
        value = 0;
        inNumber = tooLarge = false;
    };
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            inNumber = true;
            // Stop counting once past the largest tag: a long run never overflows.
            if (!tooLarge) {
                // The value is at most 65535 before this step, so the result is at most 655359 and
                // fits. Once set, tooLarge holds until the run of digits ends, so the rest of a
                // long number is not taken for a new one.
                value = value * 10 + uint32_t(c.unicode() - '0');
                tooLarge = value > 0xFFFF;
            }
        } else {
            finish();
        }
    }
    finish();
    return tags;
}

bool QVExifModule::IsStructuralTag(uint32_t tag) {
    // The range test must come before the cast: 65792 cut to 16 bits would be 256 and pass for
    // ImageWidth.
    return tag <= 0xFFFF && std::binary_search(std::begin(kStructuralTags),
                                               std::end(kStructuralTags), uint16_t(tag));
}

NimbString QVExifModule::GetColumnKey(uint32_t code) {
    return NimbString(kColumnKeyText) + ":Exif: " + std::to_string(code);
}

uint16_t QVExifModule::GetTagForField(int32_t fieldId) {
    // QVExifInfo's table also maps tags back to fields: only field ids may go in.
    if (fieldId < 60 || fieldId > 99) return 0;
    return QVExifInfo::GetTagForFieldId(uint16_t(fieldId));
}

NimbErr QVExifModule::AddResources() {
    return NimbObjectResources::Get().AddQtResourceFolder(QStringLiteral(":/exif"));
}
