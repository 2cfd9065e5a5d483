#pragma once
// Points a Qt image reader at a file by the bytes of its name. A reader
// given a path opens it through Qt's own text-to-name conversion, which
// cannot reach a name whose bytes are not UTF-8. Here the file is opened by
// its bytes (a regular file only, so nothing waits on a FIFO) and the reader
// takes the open file through the process's own descriptor folder, then the
// descriptor is closed: the reader keeps its own handle to the same file.

#include <QImageReader>
#include <QString>

#include "nimb/NimbTypes.h"

class QVDecodeEstimate;

class QVImageFileReader {
public:
    // kNoErr once the reader holds the file (it may still not read it as a
    // picture: ask canRead); the code of the open otherwise, or
    // kErrTooComplex for a file over the decode budget (QVDecodeBudget,
    // noted in the log), which no decoder is given. The header's facts go to
    // `outEstimate` when given, for the budget of the decode itself.
    [[nodiscard]] static NimbErr Open(const QString& path, QImageReader& reader,
                                      QVDecodeEstimate* outEstimate = nullptr);
};
