#pragma once
// The XMP plug-in's tests: the plug-in loaded from a Modules folder by the
// program's own loader and reached only as the host reaches it
// (QVxmpWrapper::GetInstance), and exiftool's reading of what was written.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <map>

#include "app/tests/QVAppFixture.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVxmpWrapper.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbObjectResources.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

inline bool RunTool(const char* program, const QStringList& arguments,
                    QByteArray* output = nullptr) {
    QProcess process;
    process.start(QString::fromLatin1(program), arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) return false;
    if (output) *output = process.readAllStandardOutput();
    return true;
}

inline bool ExifTool(const QStringList& arguments, QByteArray* output = nullptr) {
    return RunTool("exiftool", arguments, output);
}

// exiftool's tags of one file by group and name, lists joined with "|".
inline QJsonObject Tags(const QString& path, const QStringList& groups = {}) {
    QByteArray json;
    if (!ExifTool(QStringList{"-j", "-a", "-G1", "-sep", "|"} + groups + QStringList{path}, &json))
        return {};
    return QJsonDocument::fromJson(json).array().first().toObject();
}

// What MWG readers show as caption, creators and copyright (group and name
// to value, lists joined with "|"); false when exiftool fails.
inline bool MwgTags(const QString& path, QJsonObject& out) {
    QByteArray json;
    if (!ExifTool({"-j", "-G1", "-sep", "|", "-use", "MWG", "-MWG:Description", "-MWG:Creator",
                   "-MWG:Copyright", path},
                  &json))
        return false;
    out = QJsonDocument::fromJson(json).array().first().toObject();
    return true;
}

inline QString Value(const QJsonObject& tags, const char* key) {
    return tags.value(QLatin1String(key)).toVariant().toString();
}

// exiftool's warnings for the file, without the file name.
inline QSet<QString> Warnings(const QString& path) {
    QSet<QString> warnings;
    const QJsonObject tags = Tags(path, {"-validate", "-warning"});
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        const QString text = it.value().toVariant().toString();
        // The summary counts the warnings; "OK" is none.
        if ((it.key().contains(QLatin1String("Warning")) ||
             it.key().endsWith(QLatin1String("Validate"))) &&
            text != QLatin1String("OK"))
            warnings.insert(text);
    }
    return warnings;
}

// The XMP tags of the file (group and name to value) without the mapped ones
// in the given list.
inline std::map<QString, QString> XmpTags(const QString& path, const QStringList& leaveOut) {
    std::map<QString, QString> result;
    const QJsonObject tags = Tags(path, {"-XMP:all"});
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().startsWith(QLatin1String("XMP")) && !leaveOut.contains(it.key()))
            result[it.key()] = it.value().toVariant().toString();
    return result;
}

// The strips of a TIFF's IFD0 as exiftool locates them; empty when it cannot.
inline QByteArray TiffImageData(const QString& path) {
    QByteArray json;
    if (!ExifTool({"-j", "-n", "-IFD0:StripOffsets", "-IFD0:StripByteCounts", path}, &json))
        return {};
    const QJsonObject tags = QJsonDocument::fromJson(json).array().first().toObject();
    const QStringList offsets = tags.value("StripOffsets").toVariant().toString().split(u' ');
    const QStringList counts = tags.value("StripByteCounts").toVariant().toString().split(u' ');
    QFile file(path);
    if (offsets.size() != counts.size() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    QByteArray data;
    for (qsizetype i = 0; i < offsets.size(); ++i)
        data += bytes.mid(offsets[i].toLongLong(), counts[i].toLongLong());
    return data;
}

class XmpPlugin : public QVAppFixture {
protected:
    void SetUp() override {
        QVAppFixture::SetUp();
        const QString modules = iDir.File(QStringLiteral("Modules"));
        ASSERT_TRUE(QDir().mkpath(modules));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(QV_XMP_PLUGIN_PATH), modules + "/Xmp.Module"));
        iApp->SetModulesFolder(modules);
        iApp->LoadPlugins();
        iApp->CreateModules(0);
        InitXmpToolkit();
        iModule = QVxmpWrapper::GetInstance();
        ASSERT_NE(iModule, nullptr);
    }
    void TearDown() override {
        QVAppFixture::TearDown();  // unloads the plug-in
        NimbObjectResources::Get().RemoveResource("XmpModule", FourCC("xmpM"));
    }
    bool NeedsExifTool() {
        if (QVTestDir::HasTool("exiftool")) return true;
        return false;
    }
    static NimbPtr<QVHFSSupplier> Supplier(const QString& path) {
        const NimbFile file(path);
        return QVSupplierCreator::CreateSupplier(&file);
    }
    QString Jpeg(const QString& name) {
        return iDir.Write(name, QVJpegBuilder().SetImage(64, 48).Build());
    }
    QString Tiff(const QString& name) {
        QVTiffBuilder builder(false);
        builder.GrayStrips(builder.AddDirectory(), 16, 16, 16);
        return iDir.Write(name, builder.Build());
    }

    QVxmpWrapper* iModule = nullptr;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

// The Exif plug-in counts as loaded while one lives.
struct ExifModuleOn {
    ExifModuleOn() { QVMetaStreams::SetExifModuleOverride(true); }
    ~ExifModuleOn() { QVMetaStreams::SetExifModuleOverride(std::nullopt); }
    ExifModuleOn(const ExifModuleOn&) = delete;
    ExifModuleOn& operator=(const ExifModuleOn&) = delete;
};
