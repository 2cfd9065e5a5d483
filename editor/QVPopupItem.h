#pragma once
// One item of a field's popup list: what it inserts (its kind), its text and,
// for an asset-information item, the persistent name of the info column.

#include <vector>

#include "nimb/NimbTypes.h"

class QVPopupItem {
public:
    static constexpr int32_t kKindText = 0;
    static constexpr int32_t kKindSeparator = 1;
    static constexpr int32_t kKindToday = 3;
    static constexpr int32_t kKindTodayShort = 4;
    static constexpr int32_t kKindEdit = 5;
    static constexpr int32_t kKindAssetInfo = 6;

    QVPopupItem() = default;
    QVPopupItem(int32_t kind, const NimbWString& text, const NimbString& key = {});

    static QVPopupItem Separator() { return QVPopupItem(kKindSeparator, {}); }

    int32_t GetKind() const { return iKind; }
    const NimbWString& GetText() const { return iText; }
    const NimbString& GetKey() const { return iKey; }
    bool IsCustom() const { return iKind == kKindText; }

    bool operator==(const QVPopupItem& other) const = default;

private:
    int32_t iKind = kKindText;
    NimbWString iText;
    NimbString iKey;
};

using QVPopupItemList = std::vector<QVPopupItem>;
