#pragma once
// Camera-like test images for the Exif plug-in's tests: a JPEG and a TIFF
// whose Exif (Make, Model, Artist, dates, exposure time, GPS and, in the
// JPEG, a thumbnail) is written by exiftool, and the independent tools that
// read back what the program wrote.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "tests/support/QVTestDir.h"

namespace exiftest {

// Output and exit code of a program (-1 when it could not run).
struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolResult RunTool(const QString& program, const QStringList& args);

// Whether exiftool, djpeg and tiffinfo are all there.
bool HaveTools();

// The files; empty when exiftool failed.
QString MakeCameraJpeg(QVTestDir& dir, const QString& name);
QString MakeCameraTiff(QVTestDir& dir, const QString& name);
// The thumbnail the JPEG carries.
QByteArray ThumbnailBytes();

// exiftool's tags of a file, "Group:Name" keys (-G1), numbers as numbers.
QJsonObject ReadTags(const QString& path);
// exiftool -validate: the warnings and errors, except the missing-tag
// warnings that removing tags the standard asks for is bound to give, and
// those about the IPTC record that a save writes beside the Exif.
QStringList StructureProblems(const QString& path);
// The decoded pixels (djpeg) of a JPEG, or the strips of a TIFF (tiffinfo -d).
QByteArray ImageData(const QString& path);

}  // namespace exiftest
