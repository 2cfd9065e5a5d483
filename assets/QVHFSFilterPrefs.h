#pragma once
// File-name filters: companion files (sidecars, text files) that folder
// galleries do not show. A program-wide ordered list; a file is filtered when
// its name contains the text of an active filter (".xmp" also hides
// "a.xmp.jpg"). The same class is the "Filter" preference panel.

#include "app/KPPrefController.h"

#include <vector>

class NimbFile;
class NimbPrefSpace;

class QVHFSFilterPrefs : public KPPrefController {
    NIMB_DECLARE_CLASS(QVHFSFilterPrefs)
public:
    struct Filter {
        bool active = true;
        bool caseSensitive = false;
        NimbString extension;  // UTF-8
        bool operator==(const Filter&) const = default;
    };

    QVHFSFilterPrefs();
    ~QVHFSFilterPrefs() override;

    static bool IsFiltered(const NimbFile* file);
    // The same test on a bare name (what IsFiltered asks of a file).
    static bool IsNameFiltered(const NimbWString& name);

    static void LoadPrefs(NimbPrefSpace& store);
    static void SavePrefs(NimbPrefSpace& store);
    // Appends the default ".xmp" filter (callers empty the list first).
    static void SetDefaults();
    static void ClearFilters();
    // Appends the five companion-file filters, duplicates and all.
    static void AddPreset();

    static const std::vector<Filter>& GetFilters();
    static void AppendFilter(const Filter& filter);
    // False outside the list.
    static bool ReplaceFilter(int32_t index, const Filter& filter);
    static bool RemoveFilterAt(int32_t index);

    // Edits act on the list at once; nothing to apply.
    void ApplyControls() override;
    bool MsgDefaults() override;
};
