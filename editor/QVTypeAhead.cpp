#include "editor/QVTypeAhead.h"

QVTypeAhead::Completion QVTypeAhead::Find(const QStringList& menuTexts, const NimbWString& typed,
                                          qsizetype selectionEnd) {
    Completion completion;
    if (typed.isEmpty() || selectionEnd != typed.size()) return completion;
    for (qsizetype i = 0; i < menuTexts.size(); ++i) {
        const NimbWString& item = menuTexts.at(i);
        if (item.size() <= typed.size()) continue;
        // Case folding keeps the length of these letters, so the rest is cut
        // at the typed length of the item itself.
        if (item.startsWith(typed, Qt::CaseInsensitive)) {
            completion.index = int32_t(i);
            completion.rest = item.mid(typed.size());
            return completion;
        }
    }
    return completion;
}
