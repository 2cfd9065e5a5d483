/*
 * Stores kind, text and key as given, without checking them.
 */
#include "editor/QVPopupItem.h"

QVPopupItem::QVPopupItem(int32_t kind, const NimbWString& text, const NimbString& key)
    : iKind(kind), iText(text), iKey(key) {}
