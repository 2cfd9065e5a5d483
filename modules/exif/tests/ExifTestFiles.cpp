/*
 * Builds small JPEG and TIFF files, has exiftool tag them, and reads files back through outside
 * programs, so a test does not judge the program's output with its own code. Every outside call
 * goes through RunTool, and each caller turns a failed run into its own failure value: an empty
 * path, object or byte array, or an extra entry in the problem list. The builders must run first,
 * since the readers take a path on disk.
 */
#include "modules/exif/tests/ExifTestFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTiffBuilder.h"

namespace exiftest {

namespace {
const QStringList kCameraTags = {
    "-EXIF:Make=Canon",
    "-EXIF:Model=EOS 5D",
    "-EXIF:Artist=Ana",
    "-EXIF:ModifyDate=2021:06:16 11:00:00",
    "-EXIF:DateTimeOriginal=2021:06:15 10:20:30",
    "-EXIF:ExposureTime=1/250",
    "-GPSLatitude=48.1",
    "-GPSLatitudeRef=N",
    "-GPSLongitude=11.5",
    "-GPSLongitudeRef=E",
    "-GPSMapDatum=WGS-84",
};

// The file is tagged in place. The path goes last, after the fixed camera tags and the caller's
// extra arguments.
QString WriteTags(const QString& path, QStringList extra) {
    QStringList args = {"-q", "-overwrite_original"};
    args << kCameraTags << extra << path;
    return RunTool("exiftool", args).exitCode == 0 ? path : QString();
}
}  // namespace

ToolResult RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ToolResult result;
    // A program that does not start, crashes or runs past 60 seconds leaves the result untouched,
    // with exit code -1 and no output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool HaveTools() {
    return QVTestDir::HasTool("exiftool") && QVTestDir::HasTool("djpeg") &&
           QVTestDir::HasTool("tiffinfo");
}

QByteArray ThumbnailBytes() {
    const std::vector<uint8_t> bytes = QVJpegBuilder().SetImage(16, 12, 85, 7).Build();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString MakeCameraJpeg(QVTestDir& dir, const QString& name) {
    const QString path = dir.Write(name, QVJpegBuilder().SetImage(64, 48).Build());
    const QString thumb = dir.Write(name + ".thumb", ThumbnailBytes());
    // In exiftool's syntax "<=" reads a tag's value from a file, so the thumbnail must be on disk
    // before this call.
    return WriteTags(path, {"-ThumbnailImage<=" + thumb});
}

QString MakeCameraTiff(QVTestDir& dir, const QString& name) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 64, 48, 16);
    return WriteTags(dir.Write(name, tiff.Build()), {});
}

QJsonObject ReadTags(const QString& path) {
    const ToolResult tool = RunTool("exiftool", {"-j", "-n", "-G1", "-a", path});
    // exiftool prints one array element per file, so the only row is the first. Output that is no
    // JSON parses to an empty array and ends as an empty object.
    const QJsonArray rows = QJsonDocument::fromJson(tool.out).array();
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

QStringList StructureProblems(const QString& path) {
    const ToolResult tool =
        RunTool("exiftool", {"-validate", "-warning", "-error", "-a", "-s", path});
    QStringList problems;
    for (const QByteArray& line : tool.out.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith("Warning") && !text.startsWith("Error")) continue;
        if (text.contains("Missing required")) continue;
        // The caption's own records are not the Exif writer's business.
        if (text.contains("IPTC")) continue;
        problems << text;
    }
    // Without this entry a run that printed nothing would look like a file without problems.
    if (tool.exitCode != 0) problems << "exiftool failed";
    return problems;
}

QByteArray ImageData(const QString& path) {
    if (path.endsWith(".jpg")) {
        const ToolResult tool = RunTool("djpeg", {"-pnm", path});
        // Any message on the error stream counts as failure, even with exit code 0. Two failed
        // reads compare equal, so a comparison also needs a check for empty.
        return tool.exitCode == 0 && tool.err.isEmpty() ? tool.out : QByteArray();
    }
    const ToolResult tool = RunTool("tiffinfo", {"-d", path});
    if (tool.exitCode != 0 || !tool.err.isEmpty()) return {};
    // The strips are dumped as lines of hexadecimal bytes.
    static const QRegularExpression hexLine(QStringLiteral("^( [0-9a-f]{2})+$"));
    QByteArray data;
    // Only the dump lines are kept: " 00 1f a0" stays, while a line naming a tag is dropped, so
    // changed tags do not change the result.
    for (const QByteArray& line : tool.out.split('\n'))
        if (hexLine.match(QString::fromLatin1(line)).hasMatch()) data += line + '\n';
    return data;
}

}  // namespace exiftest
