#pragma once
// Orders NimbFile items by path: files before folders, then by name without
// regard to case (ComparePaths). Identity stays exact: two paths that differ
// only in case are two items, in a fixed order.

#include <QDateTime>

#include "nimb/NimbComparator.h"

class FQSortedList;

class QVFileComparator : public NimbComparator {
    NIMB_DECLARE_CLASS(QVFileComparator)
public:
    QVFileComparator();
    ~QVFileComparator() override;
    // The items are `const NimbObject*` naming NimbFile objects; anything else
    // sorts first. -1, 0 or 1.
    int32_t Compare(const void* first, const void* second) const override;
};

// A new sorted list of NimbFile items ordered by a QVFileComparator. The
// caller owns the list; the list owns the comparator, not the items.
FQSortedList* NewSortedFileList();

// -1 when `a` is earlier, 1 when later, 0 when the same instant. An invalid
// time counts as earlier than any valid one.
int32_t CompareFileTime(const QDateTime& a, const QDateTime& b);
