/*
 * Carries a wide and an 8-bit text; each text constructor leaves the other one empty.
 */
#include "foundation/QVStringItem.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVStringItem, NimbObject)

QVStringItem::QVStringItem() = default;
QVStringItem::QVStringItem(const NimbWString& text) : iWide(text) {}
QVStringItem::QVStringItem(const NimbString& text) : iNarrow(text) {}
QVStringItem::~QVStringItem() = default;
