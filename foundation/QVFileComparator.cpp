/*
 * Supplies the ordering behind sorted file lists: NewSortedFileList hands a list its comparator,
 * and Compare leaves the order of two files to ComparePaths.
 */
#include "foundation/QVFileComparator.h"

#include "foundation/FQSortedList.h"
#include "foundation/QVFileUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"

NIMB_DEFINE_CLASS(QVFileComparator, NimbComparator)

QVFileComparator::QVFileComparator() = default;
QVFileComparator::~QVFileComparator() = default;

int32_t QVFileComparator::Compare(const void* first, const void* second) const {
    // The untyped pointer must have been made from a NimbObject pointer; the dynamic cast then
    // gives null for null or another class.
    const auto* a = dynamic_cast<const NimbFile*>(static_cast<const NimbObject*>(first));
    const auto* b = dynamic_cast<const NimbFile*>(static_cast<const NimbObject*>(second));
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return ComparePaths(a->GetPath(), b->GetPath());
}

FQSortedList* NewSortedFileList() {
    NimbPtr<FQSortedList> list(new FQSortedList());
    NimbPtr<NimbComparator> comparator(new QVFileComparator());
    (void)comparator->Init();
    if (list->InitWithComparator(comparator.release()) != kNoErr) return nullptr;
    return list.release();
}

int32_t CompareFileTime(const QDateTime& a, const QDateTime& b) {
    if (!a.isValid() || !b.isValid()) return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);
    const qint64 ma = a.toMSecsSinceEpoch();
    const qint64 mb = b.toMSecsSinceEpoch();
    // Compared, not subtracted: a 64-bit difference of milliseconds need not fit the 32-bit
    // result.
    return ma < mb ? -1 : (ma > mb ? 1 : 0);
}
