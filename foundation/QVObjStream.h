#pragma once
// The program's object stream: the class library's, registered under the
// program's own class name so streams written by the program name it.

#include "nimb/NimbObjStream.h"

class QVObjStream : public NimbObjStream {
    NIMB_DECLARE_CLASS(QVObjStream)
public:
    QVObjStream();
    ~QVObjStream() override;
};
