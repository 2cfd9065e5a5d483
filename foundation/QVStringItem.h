#pragma once
// A text as a list item, for sorted string lists (QVStringComparator): wide
// text for user-visible strings, 8-bit text for keys.

#include "nimb/NimbObject.h"

class QVStringItem : public NimbObject {
    NIMB_DECLARE_CLASS(QVStringItem)
public:
    QVStringItem();
    explicit QVStringItem(const NimbWString& text);
    explicit QVStringItem(const NimbString& text);
    ~QVStringItem() override;

    const NimbWString& GetWString() const { return iWide; }
    const NimbString& GetString() const { return iNarrow; }
    void SetWString(const NimbWString& text) { iWide = text; }
    void SetString(const NimbString& text) { iNarrow = text; }

private:
    NimbWString iWide;
    NimbString iNarrow;
};
