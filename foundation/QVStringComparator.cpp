/*
 * Compares two list items by the text and option the settings select; Init puts both settings back
 * to their defaults, so setters must follow it.
 */
#include "foundation/QVStringComparator.h"

#include "foundation/QVStringItem.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbText.h"

NIMB_DEFINE_CLASS(QVStringComparator, NimbComparator)

QVStringComparator::QVStringComparator() = default;
QVStringComparator::~QVStringComparator() = default;

NimbErr QVStringComparator::Init() {
    const NimbErr err = NimbComparator::Init();
    iCompareOption = 0;
    iWideStrings = true;
    return err;
}

int32_t QVStringComparator::Compare(const void* first, const void* second) const {
    // A dynamic_cast cannot start from void, hence the step through NimbObject; null and foreign
    // objects come out null.
    const auto* a = dynamic_cast<const QVStringItem*>(static_cast<const NimbObject*>(first));
    const auto* b = dynamic_cast<const QVStringItem*>(static_cast<const NimbObject*>(second));
    // A null first and a valid second give 0 - 1 = -1.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return iWideStrings
               ? NimbText::CompareWithOption(a->GetWString(), b->GetWString(), iCompareOption)
               : NimbText::CompareWithOption(a->GetString(), b->GetString(), iCompareOption);
}
