/*
 * Gives a test its own temporary folder and, for the object's lifetime, redirects the XDG config,
 * data and cache variables into it. The constructor saves the old values and the destructor puts
 * them back, before the member iDir removes the folder. The environment belongs to the whole
 * process, so objects that overlap must be destroyed in reverse order.
 */
#include "tests/support/QVTestDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
void SetEnv(const char* name, const QString& value) { qputenv(name, value.toLocal8Bit()); }
}  // namespace

QVTestDir::QVTestDir() : iDir(QDir::tempPath() + QStringLiteral("/qvtest-XXXXXX")) {
    iPath = iDir.path();
    // An unset variable and an empty one both read back as an empty array, so these flags tell the
    // destructor which to unset.
    iHadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    iHadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    iHadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    iOldConfig = qgetenv("XDG_CONFIG_HOME");
    iOldData = qgetenv("XDG_DATA_HOME");
    iOldCache = qgetenv("XDG_CACHE_HOME");
    SetEnv("XDG_CONFIG_HOME", iPath + QStringLiteral("/.config"));
    SetEnv("XDG_DATA_HOME", iPath + QStringLiteral("/.local/share"));
    SetEnv("XDG_CACHE_HOME", iPath + QStringLiteral("/.cache"));
}

QVTestDir::~QVTestDir() {
    auto restore = [](const char* name, bool had, const QByteArray& old) {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    };
    restore("XDG_CONFIG_HOME", iHadConfig, iOldConfig);
    restore("XDG_DATA_HOME", iHadData, iOldData);
    restore("XDG_CACHE_HOME", iHadCache, iOldCache);
}

QString QVTestDir::File(const QString& name) const { return iPath + QLatin1Char('/') + name; }

QString QVTestDir::Write(const QString& name, const QByteArray& bytes) const {
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Failure gives an empty path; an existing file is replaced.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    if (file.write(bytes) != bytes.size()) return {};
    return path;
}

QString QVTestDir::Write(const QString& name, const std::vector<uint8_t>& bytes) const {
    return Write(name,
                 QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

QStringList QVTestDir::Entries(const QString& subFolder) const {
    QDir dir(subFolder.isEmpty() ? iPath : File(subFolder));
    // System adds what the other filters skip, such as FIFOs, sockets and broken links.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDir::Name);
}

std::vector<uint8_t> QVTestDir::ReadBytes(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

bool QVTestDir::HasTool(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}
