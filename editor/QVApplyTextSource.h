#pragma once
// A source of text to insert into a caption field (the thesaurus, and later
// its search panel and selection dialog). The command 'ATdc' carries a
// pointer to one as its payload (type QVApplyTextSource*); the receiver asks
// it for the text with its own list separator and inserts the answer by its
// own list rules. The source outlives the command it sends; receivers never
// keep the pointer.

#include "nimb/NimbMessage.h"
#include "nimb/NimbTypes.h"

class QVApplyTextSource {
public:
    // The text to insert, its pieces joined with `separator`; empty: nothing.
    virtual NimbWString GetApplyText(const NimbWString& separator) = 0;
    // The text of the source `message` carries, asked with `separator`;
    // empty when it carries none.
    static NimbWString TextFrom(NimbMessage& message, const NimbWString& separator) {
        QVApplyTextSource** source = message.GetPayload<QVApplyTextSource*>();
        return source && *source ? (*source)->GetApplyText(separator) : NimbWString();
    }

protected:
    // Never deleted through this interface.
    ~QVApplyTextSource() = default;
};
