#pragma once
// A growable memory stream that can start as a copy of another stream.

#include "nimb/NimbStream.h"

class QVStream : public NimbStream {
    NIMB_DECLARE_CLASS(QVStream)
public:
    QVStream();
    ~QVStream() override;

    // Replaces the content with a copy of the source's whole content (empty
    // for a null source); the position goes to 0.
    virtual NimbErr InitWithStream(const NimbStream* source);
};
