#include "assets/QVHFSFilterPrefs.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbPrefSpace.h"

NIMB_DEFINE_CLASS(QVHFSFilterPrefs, KPPrefController)

namespace {

constexpr int32_t kFilterVersion = 0;
// A stored count beyond this is damage, not a list anyone typed.
constexpr int32_t kMaxStoredFilters = 1000;

std::vector<QVHFSFilterPrefs::Filter>& Filters() {
    static std::vector<QVHFSFilterPrefs::Filter> filters;
    return filters;
}

NimbString Key(int32_t index, const char* field) {
    return "QVHFS_Filter" + std::to_string(index) + field;
}

}  // namespace

QVHFSFilterPrefs::QVHFSFilterPrefs() = default;
QVHFSFilterPrefs::~QVHFSFilterPrefs() = default;

bool QVHFSFilterPrefs::IsNameFiltered(const NimbWString& name) {
    for (const Filter& filter : Filters()) {
        // An empty text would hide every file; it stands for no filter.
        if (!filter.active || filter.extension.empty()) continue;
        const QString text = QString::fromUtf8(filter.extension);
        const Qt::CaseSensitivity cs = filter.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (name.lastIndexOf(text, -1, cs) >= 0) return true;
    }
    return false;
}

bool QVHFSFilterPrefs::IsFiltered(const NimbFile* file) {
    return file && IsNameFiltered(file->GetName());
}

void QVHFSFilterPrefs::LoadPrefs(NimbPrefSpace& store) {
    ClearFilters();
    const int32_t version =
        store.HasKey("QVHFS_Filter_Version") ? store.GetInt("QVHFS_Filter_Version", 0) : -1;
    if (version != kFilterVersion) {
        SetDefaults();
        return;
    }
    const int32_t count = std::min(store.GetInt("QVHFS_FilterCount", 0), kMaxStoredFilters);
    for (int32_t i = 0; i < count; ++i) {
        Filter filter;
        filter.active = store.GetBool(Key(i, "_Active"), false);
        filter.caseSensitive = store.GetBool(Key(i, "_Case"), false);
        const NimbString key = Key(i, "_Extension_String");
        if (!store.HasKey(key)) continue;  // a filter without its text is dropped
        filter.extension = store.GetString(key);
        Filters().push_back(std::move(filter));
    }
}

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

bool QVHFSFilterPrefs::ReplaceFilter(int32_t index, const Filter& filter) {
    if (index < 0 || size_t(index) >= Filters().size()) return false;
    Filters()[size_t(index)] = filter;
    return true;
}

bool QVHFSFilterPrefs::RemoveFilterAt(int32_t index) {
    if (index < 0 || size_t(index) >= Filters().size()) return false;
    Filters().erase(Filters().begin() + index);
    return true;
}

void QVHFSFilterPrefs::ApplyControls() {}
bool QVHFSFilterPrefs::MsgDefaults() { return false; }
