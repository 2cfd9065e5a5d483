#pragma once
// A temporary folder for one test, with the environment pointed into it so
// nothing a test does touches the user's real settings, data or trash.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

class QVTestDir {
public:
    QVTestDir();
    ~QVTestDir();
    QVTestDir(const QVTestDir&) = delete;
    QVTestDir& operator=(const QVTestDir&) = delete;

    bool IsValid() const { return iDir.isValid(); }
    const QString& Path() const { return iPath; }
    // Absolute path of a name inside the folder.
    QString File(const QString& name) const;
    // Writes a file (creating parent folders); answers its path.
    QString Write(const QString& name, const std::vector<uint8_t>& bytes) const;
    QString Write(const QString& name, const QByteArray& bytes) const;
    // Names of the entries in the folder (hidden ones too), sorted.
    QStringList Entries(const QString& subFolder = {}) const;

    static std::vector<uint8_t> ReadBytes(const QString& path);
    // Whether a program is on the PATH (tests of independent tools skip without it).
    static bool HasTool(const char* program);

private:
    QTemporaryDir iDir;
    QString iPath;
    QByteArray iOldConfig, iOldData, iOldCache;
    bool iHadConfig = false, iHadData = false, iHadCache = false;
};
