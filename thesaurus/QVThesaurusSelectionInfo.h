#pragma once
// What one row of the selection dialog or of the search results stands for:
// an entry (not owned) and which of its texts the row shows, or a folder row
// of the dialog's structured layout. Before the dialog rebuilds its rows it
// keeps each row's tick and open state here, so a row that comes back gets
// them again.

#include <vector>

#include "nimb/NimbObject.h"

class QVThesaurusObj;

class QVThesaurusSelectionInfo : public NimbObject {
    NIMB_DECLARE_CLASS(QVThesaurusSelectionInfo)
public:
    // What the row shows of its entry.
    enum Kind : int32_t {
        kKindEntry = 0,    // the entry itself
        kKindPath = 1,     // an entry of its path
        kKindChild = 2,    // a child
        kKindSynonym = 3,  // a synonym, by index
    };
    // Row state flags; kStateNeverShown for a row not shown yet.
    static constexpr int32_t kStateNeverShown = -1;
    static constexpr int32_t kStateTicked = 0x1;
    static constexpr int32_t kStateOpen = 0x2;

    QVThesaurusSelectionInfo();
    ~QVThesaurusSelectionInfo() override;

    // No entry, the entry kind, no folder, no synonym, never shown.
    NimbErr Init() override;
    // The row state becomes "never shown".
    void Set(QVThesaurusObj* entry, Kind kind, bool folder, int32_t synonymIndex);

    int32_t GetSynonymIndex() const { return iSynonymIndex; }
    void SetSynonymIndex(int32_t index) { iSynonymIndex = index; }
    QVThesaurusObj* GetEntry() const { return iEntry; }
    int32_t GetRowState() const { return iRowState; }
    void SetRowState(int32_t state) { iRowState = state; }
    Kind GetKind() const { return iKind; }
    bool IsFolder() const { return iFolder; }

    using ReuseList = std::vector<NimbPtr<QVThesaurusSelectionInfo>>;
    // Takes the first info of the list equal in all four out of it, else
    // makes a new one; the caller owns the answer.
    static NimbPtr<QVThesaurusSelectionInfo> FindOrCreate(ReuseList& reuse, QVThesaurusObj* entry,
                                                          Kind kind, bool folder,
                                                          int32_t synonymIndex);

private:
    QVThesaurusObj* iEntry = nullptr;  // not owned; null for folder rows
    Kind iKind = kKindEntry;
    bool iFolder = false;
    int32_t iSynonymIndex = -1;
    int32_t iRowState = kStateNeverShown;
};
