/*
 * Fills a stream through SetData with another stream's bytes, or with none for null.
 */
#include "foundation/QVStream.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVStream, NimbStream)

QVStream::QVStream() = default;
QVStream::~QVStream() = default;

NimbErr QVStream::InitWithStream(const NimbStream* source) {
    SetData(source ? source->GetData() : QByteArray());
    return kNoErr;
}
