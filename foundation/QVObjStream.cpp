/*
 * Defines the class record and frees members on destruction; streaming itself is inherited.
 */
#include "foundation/QVObjStream.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVObjStream, NimbObjStream)

QVObjStream::QVObjStream() = default;

QVObjStream::~QVObjStream() { FreeMembersOnce(); }
