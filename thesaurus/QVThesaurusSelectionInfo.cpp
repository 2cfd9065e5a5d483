/*
 * Holds what a row stands for and lets a rebuild find it again: an old info is matched by entry,
 * kind, folder flag and synonym index, and brings its row state along, while a new one starts as
 * never shown.
 */
#include "thesaurus/QVThesaurusSelectionInfo.h"

#include <algorithm>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVThesaurusSelectionInfo, NimbObject)

QVThesaurusSelectionInfo::QVThesaurusSelectionInfo() = default;
QVThesaurusSelectionInfo::~QVThesaurusSelectionInfo() { FreeMembersOnce(); }

NimbErr QVThesaurusSelectionInfo::Init() {
    Set(nullptr, kKindEntry, false, -1);
    return kNoErr;
}

void QVThesaurusSelectionInfo::Set(QVThesaurusObj* entry, Kind kind, bool folder,
                                   int32_t synonymIndex) {
    iEntry = entry;
    iKind = kind;
    iFolder = folder;
    iSynonymIndex = synonymIndex;
    iRowState = kStateNeverShown;
}

NimbPtr<QVThesaurusSelectionInfo> QVThesaurusSelectionInfo::FindOrCreate(ReuseList& reuse,
                                                                         QVThesaurusObj* entry,
                                                                         Kind kind, bool folder,
                                                                         int32_t synonymIndex) {
    const auto found = std::find_if(reuse.begin(), reuse.end(), [&](const auto& info) {
        // The row state is not compared, as it is what the match is meant to recover.
        return info->iEntry == entry && info->iKind == kind && info->iFolder == folder &&
               info->iSynonymIndex == synonymIndex;
    });
    if (found != reuse.end()) {
        NimbPtr<QVThesaurusSelectionInfo> info = std::move(*found);
        // Taking the info out keeps duplicates apart: two equal infos serve two equal rows, and a
        // third request gets a new one.
        reuse.erase(found);
        return info;
    }
    auto info = MakeNimb<QVThesaurusSelectionInfo>();
    info->Set(entry, kind, folder, synonymIndex);
    return info;
}
