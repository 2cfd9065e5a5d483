#pragma once
// Points a Qt image reader at a file by the bytes of its name. A reader
// given a path opens it through Qt's own text-to-name conversion, which
// cannot reach a name whose bytes are not UTF-8. Here the file is opened by
// its bytes (a regular file only, so nothing waits on a FIFO) and the reader
// takes the open file through the process's own descriptor folder, then the
// descriptor is closed: the reader keeps its own handle to the same file.
//
// It also remembers the versions of files their decoder failed on. The image
// libraries print their own errors (libpng to the terminal), once per
// attempt: a gallery, an editor and the picture's facts would ask for the
// same broken picture again and again. A version the decoder failed on is
// not handed to it again, and the program notes it once in the log; a file
// written since is a new version and is tried again.

#include <QImageReader>
#include <QString>

#include "foundation/QVFileIdentity.h"
#include "nimb/NimbTypes.h"

class QVDecodeEstimate;

class QVImageFileReader {
public:
    // kNoErr once the reader holds the file (it may still not read it as a
    // picture: ask canRead); the code of the open otherwise, or
    // kErrTooComplex for a file over the decode budget (QVDecodeBudget,
    // noted in the log), which no decoder is given. The header's facts go to
    // `outEstimate` when given, for the budget of the decode itself, and the
    // version opened to `outIdentity`, for the notes below.
    [[nodiscard]] static NimbErr Open(const QString& path, QImageReader& reader,
                                      QVDecodeEstimate* outEstimate = nullptr,
                                      QVFileIdentity* outIdentity = nullptr);

    // How far a decoder got before it failed: a picture whose header cannot
    // be read has no pixels either.
    enum class Stage { kHeader, kPixels };
    // Whether the decoder failed on this version of a file by `stage`.
    // Thread-safe.
    static bool FailedBefore(const QVFileIdentity& identity, Stage stage);
    // The decoder failed on the version `identity` of `path` at `stage`:
    // noted in the log the first time. Thread-safe.
    static void NoteFailed(const QString& path, const QVFileIdentity& identity, Stage stage);
};
