/*
 * Decides whether a file name is hidden by searching it for the texts of a program-wide filter
 * list, and lets a preference panel edit that list. The static functions work on one shared
 * vector, which the registered LoadPrefs and SavePrefs fill and store. The panel keeps no copy:
 * its commands change the vector at once, then refresh the list box, which gets its rows back
 * through HandleMessage. iSelectedRow ties the controls to a filter and must be refreshed through
 * ShowSelectedRow after the rows change.
 */
#include "assets/QVHFSFilterPrefs.h"

#include <algorithm>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbTextField.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVHFSFilterPrefs, KPPrefController)

namespace {

// LoadPrefs compares for equality, so raising this makes it drop a stored list and fall back to
// the default filter.
constexpr int32_t kFilterVersion = 0;
// A stored count beyond this is damage, not a list anyone typed.
constexpr int32_t kMaxStoredFilters = 1000;

// Built on the first call, so the list is ready whatever order static objects are initialised in.
// Callers share the one vector: appending or erasing can invalidate references to its elements.
std::vector<QVHFSFilterPrefs::Filter>& Filters() {
    static std::vector<QVHFSFilterPrefs::Filter> filters;
    return filters;
}

// Key(2, "_Case") gives "QVHFS_Filter2_Case". Loading and saving both build their names here, so a
// change to the pattern loses stored filters.
NimbString Key(int32_t index, const char* field) {
    return "QVHFS_Filter" + std::to_string(index) + field;
}

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kQVHFSFilterPrefsGroup(QVPrefManager::kOrderFileNameFilters,
                                                              "QVHFSFilterPrefs",
                                                              &QVHFSFilterPrefs::LoadPrefs,
                                                              &QVHFSFilterPrefs::SavePrefs);
}  // namespace

QVHFSFilterPrefs::QVHFSFilterPrefs() = default;
QVHFSFilterPrefs::~QVHFSFilterPrefs() = default;

// One matching active filter is enough, so the order of the list does not affect the answer.
bool QVHFSFilterPrefs::IsNameFiltered(const NimbWString& name) {
    for (const Filter& filter : Filters()) {
        // An empty text would hide every file; it stands for no filter.
        if (!filter.active || filter.extension.empty()) continue;
        const QString text = QString::fromUtf8(filter.extension);
        const Qt::CaseSensitivity cs =
            filter.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // The text may stand anywhere in the name, not just at its end; without case sensitivity
        // ".xmp" also matches "A.XMP".
        if (name.lastIndexOf(text, -1, cs) >= 0) return true;
    }
    return false;
}

// A null file counts as not filtered.
bool QVHFSFilterPrefs::IsFiltered(const NimbFile* file) {
    return file && IsNameFiltered(file->GetName());
}

void QVHFSFilterPrefs::LoadPrefs(NimbPrefSpace& store) {
    // Emptied first because both paths below append; a second load would otherwise double the
    // list.
    ClearFilters();
    // A missing version becomes -1, which cannot equal kFilterVersion, so a first run gets the
    // defaults. A stored version with a count of 0 keeps the list empty: a user who removed the
    // default does not get it back.
    const int32_t version =
        store.HasKey("QVHFS_Filter_Version") ? store.GetInt("QVHFS_Filter_Version", 0) : -1;
    if (version != kFilterVersion) {
        SetDefaults();
        return;
    }
    // Only the upper end needs a cap: a negative count just skips the loop.
    const int32_t count = std::min(store.GetInt("QVHFS_FilterCount", 0), kMaxStoredFilters);
    for (int32_t i = 0; i < count; ++i) {
        Filter filter;
        filter.active = store.GetBool(Key(i, "_Active"), false);
        filter.caseSensitive = store.GetBool(Key(i, "_Case"), false);
        const NimbString key = Key(i, "_Extension_String");
        if (!store.HasKey(key)) continue;  // a filter without its text is dropped
        filter.extension = store.GetString(key);
        // Appending closes gaps: if filter 1 has no text, stored filter 2 becomes row 1, and the
        // next save numbers it so.
        Filters().push_back(std::move(filter));
    }
}

// Keys of filters beyond the new count are not removed here; LoadPrefs ignores them because it
// stops at the stored count.
void QVHFSFilterPrefs::SavePrefs(NimbPrefSpace& store) {
    store.SetInt("QVHFS_Filter_Version", kFilterVersion);
    store.SetInt("QVHFS_FilterCount", int32_t(Filters().size()));
    for (size_t i = 0; i < Filters().size(); ++i) {
        const Filter& filter = Filters()[i];
        store.SetBool(Key(int32_t(i), "_Active"), filter.active);
        store.SetBool(Key(int32_t(i), "_Case"), filter.caseSensitive);
        store.SetString(Key(int32_t(i), "_Extension_String"), filter.extension);
    }
}

void QVHFSFilterPrefs::SetDefaults() { Filters().push_back({true, false, ".xmp"}); }
void QVHFSFilterPrefs::ClearFilters() { Filters().clear(); }

void QVHFSFilterPrefs::AddPreset() {
    for (const char* extension : {".jlh", ".jmh", ".jmv", ".jlv", ".txt"})
        Filters().push_back({true, false, extension});
}

const std::vector<QVHFSFilterPrefs::Filter>& QVHFSFilterPrefs::GetFilters() { return Filters(); }
void QVHFSFilterPrefs::AppendFilter(const Filter& filter) { Filters().push_back(filter); }

// A panel without a selection passes -1, which is refused here like an index past the end.
bool QVHFSFilterPrefs::ReplaceFilter(int32_t index, const Filter& filter) {
    if (index < 0 || size_t(index) >= Filters().size()) return false;
    Filters()[size_t(index)] = filter;
    return true;
}

// Later filters move down one row, so a row number held by the caller may be stale; RemoveFilter
// selects again for that reason.
bool QVHFSFilterPrefs::RemoveFilterAt(int32_t index) {
    if (index < 0 || size_t(index) >= Filters().size()) return false;
    Filters().erase(Filters().begin() + index);
    return true;
}

void QVHFSFilterPrefs::ApplyControls() {}
bool QVHFSFilterPrefs::MsgDefaults() { return false; }

// ---------------------------------------------------------------- the panel

NimbErr QVHFSFilterPrefs::InitFromStream(NimbObjStream& stream) {
    // The first failure skips the remaining reads and is returned. References not reached stay
    // null, which is why the panel's methods test their controls before use.
    NimbErr err = KPPrefController::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbListBox>("iListBox", iListBox);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbButton>("iAddButton", iAddButton);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbButton>("iRemoveButton", iRemoveButton);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbTextField>("iExtensionTextField", iExtensionTextField);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbCheckBox>("iActiveButton", iActiveButton);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbCheckBox>("iCaseButton", iCaseButton);
    return err;
}

// The pointers are only dropped, not disposed of, since the panel does not own these controls.
void QVHFSFilterPrefs::FreeMembers() {
    iListBox = nullptr;
    iAddButton = nullptr;
    iRemoveButton = nullptr;
    iExtensionTextField = nullptr;
    iActiveButton = nullptr;
    iCaseButton = nullptr;
    KPPrefController::FreeMembers();
}

void QVHFSFilterPrefs::UpdateControls() {
    // No rows are passed here; HandleMessage supplies the count and the cells when the list box
    // asks.
    if (iListBox) iListBox->Reload();
}

bool QVHFSFilterPrefs::IsPresetMode() {
    return (NimbApplication::GetModifiers() &
            (NimbApplication::kModShift | NimbApplication::kModControl)) != 0;
}

// A missing control reads as unchecked or as empty text.
QVHFSFilterPrefs::Filter QVHFSFilterPrefs::FilterFromControls() const {
    Filter filter;
    filter.active = iActiveButton && iActiveButton->IsChecked();
    filter.caseSensitive = iCaseButton && iCaseButton->IsChecked();
    if (iExtensionTextField) filter.extension = iExtensionTextField->GetText().toStdString();
    return filter;
}

void QVHFSFilterPrefs::FillRow(int32_t row) {
    if (!iListBox || row < 0 || size_t(row) >= Filters().size()) return;
    const Filter& filter = Filters()[size_t(row)];
    iListBox->SetCellText(row, 0, filter.active ? QStringLiteral("X") : QString());
    iListBox->SetCellText(row, 1, QString::fromStdString(filter.extension));
    iListBox->SetCellText(row, 2, filter.caseSensitive ? QStringLiteral("X") : QString());
}

// Reads the selection back from the list box and copies that filter into the controls. With no
// valid row iSelectedRow becomes -1, which disables Update and Remove, and the controls keep what
// they showed.
void QVHFSFilterPrefs::ShowSelectedRow() {
    iSelectedRow = iListBox ? iListBox->GetSelectedRow() : -1;
    if (iSelectedRow < 0 || size_t(iSelectedRow) >= Filters().size()) {
        iSelectedRow = -1;
        return;
    }
    const Filter& filter = Filters()[size_t(iSelectedRow)];
    if (iActiveButton) iActiveButton->SetChecked(filter.active);
    if (iCaseButton) iCaseButton->SetChecked(filter.caseSensitive);
    if (iExtensionTextField) iExtensionTextField->SetText(QString::fromStdString(filter.extension));
}

void QVHFSFilterPrefs::SelectAndShow(int32_t row) {
    if (iListBox) iListBox->SetValue(row);
    // Called directly so that iSelectedRow is current on return, without relying on a selection
    // message from the list box.
    ShowSelectedRow();
}

bool QVHFSFilterPrefs::AddFilter(NimbMessage& message) {
    // The keys are read on each call, so the enable query and the command itself decide
    // separately.
    const bool preset = IsPresetMode();
    if (message.IsEnableQuery()) {
        if (iAddButton) {
            const NimbWString title =
                NimbLocalizer::Localize(preset ? "$$$/Korrin Filter=Korrin Filter" : "$$$/Add=Add");
            // The enable query also keeps the button's title in step with the held keys; comparing
            // first avoids a redraw when nothing changed.
            if (iAddButton->GetTitle() != title) {
                iAddButton->SetTitle(title);
                iAddButton->Refresh();
            }
        }
        return preset || (iExtensionTextField && !iExtensionTextField->GetText().isEmpty());
    }
    if (preset) {
        AddPreset();
    } else {
        const Filter filter = FilterFromControls();
        // An empty text would hide nothing and only clutter the list.
        if (filter.extension.empty()) return false;
        AppendFilter(filter);
    }
    UpdateControls();
    // Selects the last filter added: a preset appended to one existing filter makes six, so row 5
    // is selected.
    SelectAndShow(int32_t(Filters().size()) - 1);
    return true;
}

bool QVHFSFilterPrefs::UpdateFilter(NimbMessage& message) {
    if (message.IsEnableQuery()) return iSelectedRow >= 0;
    if (!ReplaceFilter(iSelectedRow, FilterFromControls())) return false;
    // The row count is unchanged, so refilling this one row is enough and the list is not
    // reloaded.
    FillRow(iSelectedRow);
    ShowSelectedRow();
    return true;
}

bool QVHFSFilterPrefs::RemoveFilter(NimbMessage& message) {
    if (message.IsEnableQuery()) return iSelectedRow >= 0;
    if (!RemoveFilterAt(iSelectedRow)) return false;
    // Moves to the row above, within what is left: removing row 2 of 3 selects 1, removing row 0
    // of 3 stays at 0, and removing the only row gives -1, no selection.
    const int32_t next = std::min(std::max(iSelectedRow - 1, 0), int32_t(Filters().size()) - 1);
    UpdateControls();
    SelectAndShow(next);
    return true;
}

bool QVHFSFilterPrefs::HandleMessage(NimbMessage& message) {
    // Count and fill messages are answered for the panel's own list box only; from another sender
    // they return false without reaching the base class.
    const bool fromList = iListBox && message.GetSender() == iListBox;
    switch (message.GetCode()) {
        case NimbListBox::kMsgCountItems:
            if (fromList) iListBox->SetRowCount(int32_t(Filters().size()));
            return fromList;
        case NimbListBox::kMsgFillItem:
            if (fromList)
                if (const int32_t* row = message.GetPayload<int32_t>()) FillRow(*row);
            return fromList;
        case NimbListBox::kCmdSelect:
            // An enable query must not reload the controls, which would overwrite text the user is
            // typing.
            if (!message.IsEnableQuery()) ShowSelectedRow();
            return true;
        case kCmdAdd:
            return AddFilter(message);
        case kCmdRemove:
            return RemoveFilter(message);
        case kCmdUpdate:
            return UpdateFilter(message);
        default:
            return KPPrefController::HandleMessage(message);
    }
}
