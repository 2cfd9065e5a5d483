#pragma once
// Orders QVStringItem objects by their wide or 8-bit text with the class
// library's text comparison and a compare option (NimbText::kCaseInsensitive,
// NimbText::kCaseSensitive). Items must be QVStringItem objects; anything else
// sorts before them and equal to each other.

#include "nimb/NimbComparator.h"

class QVStringComparator : public NimbComparator {
    NIMB_DECLARE_CLASS(QVStringComparator)
public:
    QVStringComparator();
    ~QVStringComparator() override;

    // Option 0 (case-insensitive), wide strings.
    NimbErr Init() override;
    // The items are `const NimbObject*`. Negative, 0 or positive.
    int32_t Compare(const void* first, const void* second) const override;

    virtual void SetCompareOption(uint8_t option) { iCompareOption = option; }
    virtual void SetWideStrings(bool wide) { iWideStrings = wide; }
    uint8_t GetCompareOption() const { return iCompareOption; }
    bool HasWideStrings() const { return iWideStrings; }

private:
    uint8_t iCompareOption = 0;
    bool iWideStrings = true;
};
