/*
 * Ties the Summary value of the editor to the list held by a QVExifFinderHandler, which shows
 * either an image's Exif entries or a fixed list of tags. Loading an image hands its asset to the
 * handler. Loading or choosing settings detaches the asset, and the handler then fills from its
 * tag list and calls back ApplySpecToList, which turns the value into marks. StoreToDescription
 * goes the other way and writes the marks as tag numbers before the base class stores the value. A
 * save option chosen while an image is shown goes through ApplyOptionToImage to the asset itself.
 */
#include "modules/exif/QVExifEntry.h"

#include <algorithm>
#include <vector>

#include "assets/QVAsset.h"
#include "assets/QVAssetInfoProvider.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVEditor.h"
#include "editor/QVHashTextField.h"
#include "editor/QVPopup.h"
#include "formats/QVExifInfo.h"
#include "gallery/QVGalleryWin.h"
#include "modules/exif/QVExifFinderHandler.h"
#include "modules/exif/QVExifFinderViewInfo.h"
#include "modules/exif/QVExifModule.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbView.h"

NIMB_DEFINE_CLASS(QVExifEntry, QVEntry)

namespace {
// The save option a value names: its column code, 0 when it names none.
uint32_t OptionOf(const QVEntryValueSpec& spec, bool* outTakesText = nullptr) {
    // Set before the early returns, so a caller's flag is defined even when the value names no
    // option.
    if (outTakesText) *outTakesText = false;
    if (spec.kind != QVExifEntry::kKindAssetInfo || spec.assetInfoKey.empty()) return 0;
    QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    QVAssetInfoProvider* column = mgr ? mgr->FindInfoColumnByKey(spec.assetInfoKey) : nullptr;
    if (!column) return 0;
    if (outTakesText) *outTakesText = column->TakesText();
    return column->GetColumnCode();
}

// Space between the list and the button row, and under the button row.
constexpr int kButtonRowGap = 6;
constexpr int kButtonRowMargin = 2;
// Space right of the popup button, and between the text field and it.
constexpr int kPopupMargin = 8;
constexpr int kPopupGap = 4;
}  // namespace

QVExifEntry::QVExifEntry() = default;

QVExifEntry::~QVExifEntry() { FreeMembersOnce(); }

// The handler is not owned here, so the pointer is dropped and nothing is disposed.
void QVExifEntry::FreeMembers() {
    iExifEntry = nullptr;
    QVEntry::FreeMembers();
}

NimbErr QVExifEntry::InitFromStream(NimbObjStream& stream) {
    // The base reads its members first because iExifEntry follows them in the resource. The result
    // of the reference read is dropped; the stream's own error decides whether the load succeeded.
    const NimbErr err = QVEntry::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<QVExifFinderHandler>("iExifEntry", iExifEntry);
    return stream.GetError();
}

bool QVExifEntry::HandleMessage(NimbMessage& message) {
    // Reported as handled with no action, so the base class does not get to see this command.
    if (message.GetCode() == kCmdPlaceholder) return true;
    return QVEntry::HandleMessage(message);
}

void QVExifEntry::LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif, NimbPixMap* picture) {
    QVEntry::LoadValue(iptc, exif, picture);
    QVEditor* editor = GetEditor();
    if (!editor || !iExifEntry) return;
    QVAsset* asset = editor->GetAsset();
    // SetAsset does nothing to the marks when the asset is unchanged, so that case is dealt with
    // here. When the asset differs, SetAsset itself clears the marks of the image being left.
    if (asset && asset == iExifEntry->GetAsset() && !asset->IsFolder() && !asset->IsRemoved()) {
        // The same image shown afresh (revert, reload): what was marked and
        // not saved is no longer wanted, and its fields show their values again.
        const std::vector<uint16_t> cleared = QVExifModule::ClearRemovalMarks(asset->GetExifInfo());
        QVExifModule::ReloadEntries(editor, asset, cleared);
    }
    // An editor nobody has seen gets its list when it first shows.
    iExifEntry->SetAsset(asset, editor->IsShown());
}

void QVExifEntry::ResetValue() {
    QVEntry::ResetValue();
    const QVEditor* editor = GetEditor();
    // With no asset the handler is in tag-list mode, so a shown editor gets the fixed tags here,
    // marked from the entry's value.
    if (iExifEntry) iExifEntry->SetAsset(nullptr, editor && editor->IsShown());
}

void QVExifEntry::LoadDescriptionSettings(const QVClipboard& description) {
    QVEntry::LoadDescriptionSettings(description);
    // Has to follow the base call: ClearAsset refills the list at once, shown or not, and the
    // refill reads this entry's value through ApplySpecToList.
    if (GetEditor() && iExifEntry) iExifEntry->ClearAsset();
}

bool QVExifEntry::HandlePopupSelectSettings(NimbMessage& message) {
    const bool result = QVEntry::HandlePopupSelectSettings(message);
    if (iExifEntry) iExifEntry->ClearAsset();
    return result;
}

bool QVExifEntry::UpdatePopup() {
    QRect frame;
    if (iExifEntry && iExifEntry->GetContainerView())
        frame = iExifEntry->GetContainerView()->GetFrame();
    // A default QRect is invalid, so without a container view the layout gets a null frame rather
    // than an empty rectangle.
    LayoutPopup(true, false, true, frame.isValid() ? &frame : nullptr);
    return true;
}

bool QVExifEntry::HandlePopupSelect(NimbMessage& message) {
    const bool result = QVEntry::HandlePopupSelect(message);
    // An enable query just asks whether the command is available, so it must leave the image
    // unchanged.
    if (!message.IsEnableQuery()) ApplyOptionToImage();
    return result;
}

void QVExifEntry::InsertFromDescription(const QVClipboard& description) {
    QVEntry::InsertFromDescription(description);
    // ApplyOptionToImage works from the entry's current value, which may be an option left from
    // earlier. Checking the description's own kind keeps that option from being applied again when
    // the description brings none for this field.
    if (description.GetValueKind(GetFieldId()) == kKindAssetInfo) ApplyOptionToImage();
}

void QVExifEntry::ApplyOptionToImage() {
    QVEditor* editor = GetEditor();
    // No asset is taken when either the entry or its editor is in settings mode: there the option
    // is a value to store, not an action on an image.
    QVAsset* asset =
        editor && !IsSettingsMode() && !editor->IsSettingsMode() ? editor->GetAsset() : nullptr;
    const QVEntryValueSpec spec = GetValueSpec();
    const uint32_t option = OptionOf(spec);
    if (!asset ||
        (option != QVExifModule::kOptionRemoveAll && option != QVExifModule::kOptionRemoveListed &&
         option != QVExifModule::kOptionKeepListed))
        return;
    QVAssetMgr* mgr = QVAssetMgr::GetInstance();
    if (QVAssetInfoProvider* column = mgr ? mgr->FindInfoColumnByKey(spec.assetInfoKey) : nullptr) {
        // The editor counts as modified only if the column reports that it applied the option.
        if (column->ApplyToAsset(asset, spec.kindText)) editor->SetModified(true);
    }
}

void QVExifEntry::StoreToDescription(QVClipboard& description, bool withInsertMode) {
    QVEntryValueSpec spec = GetValueSpec();
    bool takesText = false;
    const uint32_t option = OptionOf(spec, &takesText);
    if (takesText && iExifEntry &&
        (option == QVExifModule::kOptionRemoveListed ||
         option == QVExifModule::kOptionKeepListed)) {
        // The handler builds its list on first use, so it may not exist yet. It is then built and
        // marked from the value, as otherwise the loop below would replace the value's tags with
        // those of an unmarked list.
        if (!iExifEntry->GetTagList()) {
            iExifEntry->BuildTagList();
            ApplySpecToList(iExifEntry->GetTagList());
        }
        // Option 2 lists the marked tags, option 3 those to keep.
        const bool wantMarked = option == QVExifModule::kOptionRemoveListed;
        spec.kindText.clear();
        for (NimbObject* item : *iExifEntry->GetTagList()) {
            const auto* info = dynamic_cast<QVExifFinderViewInfo*>(item);
            if (!info || info->IsRemoved() != wantMarked) continue;
            // The separator goes between numbers: with 271 and 306 marked, option 2 gives "271
            // ,306".
            if (!spec.kindText.isEmpty()) spec.kindText += QStringLiteral(" ,");
            spec.kindText += QString::number(info->GetTag());
        }
        SetValueSpec(spec);
    }
    // Comes last so that the base class stores the value with its rewritten tag text.
    QVEntry::StoreToDescription(description, withInsertMode);
}

void QVExifEntry::ApplySpecToList(NimbList* rows) {
    if (!rows) return;
    const QVEntryValueSpec spec = GetValueSpec();
    bool takesText = false;
    const uint32_t option = OptionOf(spec, &takesText);
    if (option == 0) return;
    auto setMark = [](QVExifFinderViewInfo& info, bool removed) {
        // The file's structure is never marked.
        info.SetRemoved(removed && !QVExifModule::IsStructuralTag(uint32_t(info.GetTag())));
    };
    if (option == QVExifModule::kOptionRemoveAll) {
        for (NimbObject* item : *rows)
            if (auto* info = dynamic_cast<QVExifFinderViewInfo*>(item)) setMark(*info, true);
        return;
    }
    if (option != QVExifModule::kOptionRemoveListed && option != QVExifModule::kOptionKeepListed)
        return;
    const std::vector<uint16_t> tags =
        takesText ? QVExifModule::ParseTagList(spec.kindText) : std::vector<uint16_t>();
    // The mark given to rows that the value does not list. Keeping "271" makes base true: the rows
    // are marked, then 271 is unmarked. Removing "271" makes it false, and 271 alone gets marked.
    // An empty list gives false for both options, so a keep option without tags marks nothing.
    const bool base = !tags.empty() && option == QVExifModule::kOptionKeepListed;
    for (NimbObject* item : *rows)
        if (auto* info = dynamic_cast<QVExifFinderViewInfo*>(item)) setMark(*info, base);
    for (uint16_t tag : tags) {
        auto it = std::find_if(rows->begin(), rows->end(), [tag](NimbObject* item) {
            const auto* info = dynamic_cast<QVExifFinderViewInfo*>(item);
            return info && info->GetTag() == tag;
        });
        if (it != rows->end()) {
            // The search accepted this item through a dynamic_cast, so the static_cast cannot meet
            // another type.
            setMark(*static_cast<QVExifFinderViewInfo*>(*it), !base);
            continue;
        }
        // A tag outside the fixed list gets its own row, or StoreToDescription, which writes what
        // the rows say, would lose it. The released row belongs to the handler's tag list from
        // here on.
        auto info = MakeNimb<QVExifFinderViewInfo>();
        (void)info->Init();
        info->InitWith(tag, QVExifInfo::kKindExif, false);
        setMark(*info, !base);
        rows->Append(info.release());
    }
}

// --- layout ------------------------------------------------------------------------

NimbErr QVExifEntry::FinishCreate() {
    const NimbErr err = QVEntry::FinishCreate();
    // The resource's own frames already overlap by a few pixels.
    LayOutListAndButtons();
    return err;
}

void QVExifEntry::HandleResize(const QSize& oldSize, const QSize& newSize) {
    // The layout below works from the present size and not from the difference, so running it
    // again at the same size moves nothing.
    QVEntry::HandleResize(oldSize, newSize);
    LayOutListAndButtons();
}

void QVExifEntry::LayOutListAndButtons() {
    NimbView* list = nullptr;
    std::vector<NimbView*> buttons;
    int rowHeight = 0;
    for (NimbView* view : GetSubviews()) {
        if (auto* button = dynamic_cast<NimbButton*>(view)) {
            const uint32_t command = button->GetCommand();
            if (command != QVGalleryWin::kCmdClear && command != QVExifFinderHandler::kMsgUnmark)
                continue;
            buttons.push_back(view);
            rowHeight = std::max(rowHeight, view->GetFrame().height());
            continue;
        }
        bool followsWidth = false;
        bool followsHeight = false;
        view->GetAutoResize(followsWidth, followsHeight);
        if (followsHeight && !list) list = view;
    }
    // Done before the early return, so the popup is placed even in a box without a list or
    // buttons.
    KeepPopupAtTheRight();
    if (!list || buttons.empty()) return;
    QRect listFrame = list->GetFrame();
    // In a box 200 high with buttons 20 high and the list at 30, the row goes to 178 and the list
    // becomes 142 high. In a box 40 high the row stops at 36, under the list's top, and the list
    // shrinks to 0 instead of getting a negative height.
    const int rowTop = std::max(listFrame.top() + kButtonRowGap,
                                GetSize().height() - kButtonRowMargin - rowHeight);
    for (NimbView* button : buttons) button->MoveTo(button->GetFrame().left(), rowTop);
    listFrame.setHeight(std::max(rowTop - kButtonRowGap - listFrame.top(), 0));
    if (listFrame != list->GetFrame()) list->SetFrame(listFrame);
}

void QVExifEntry::KeepPopupAtTheRight() {
    QVHashTextField* field = GetTextField();
    QVPopup* popup = nullptr;
    for (NimbView* view : GetSubviews())
        if (!popup) popup = dynamic_cast<QVPopup*>(view);
    if (!field || !popup) return;
    const QRect fieldFrame = field->GetFrame();
    QRect popupFrame = popup->GetFrame();
    // The field grows with the box; the popup button stays beside its end.
    popupFrame.moveLeft(
        std::max(fieldFrame.left(), GetSize().width() - kPopupMargin - popupFrame.width()));
    if (popupFrame != popup->GetFrame()) popup->SetFrame(popupFrame);
    // In a box 300 wide with a popup 20 wide and the field at 10, the popup goes to 272 and the
    // field becomes 258 wide. In a very narrow box the popup stops at the field's left edge and
    // the field's width is held at 0.
    const int fieldWidth = std::max(popupFrame.left() - kPopupGap - fieldFrame.left(), 0);
    if (fieldWidth != fieldFrame.width()) field->SetSize(fieldWidth, fieldFrame.height());
}
