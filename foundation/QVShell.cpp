#include "foundation/QVShell.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

#include "nimb/NimbLocalizer.h"

namespace {
QVShell* gInstalled = nullptr;

QVShell& DesktopShell() {
    static QVShell shell;
    return shell;
}

// Whether opening the item would run something rather than show it.
bool IsLaunchable(const QFileInfo& info) {
    if (info.isDir()) return false;
    if (info.isExecutable()) return true;
    return info.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0;
}

NimbErr OpenPath(const NimbWString& path) {
    if (path.isEmpty()) return kErrParam;
    // A link is judged by what it points to.
    const QFileInfo info(QFileInfo(path).canonicalFilePath());
    if (!info.exists()) return kErrFileNotFound;
    if (IsLaunchable(info)) return kErrPermission;
    return QVShell::Get().OpenUrl(QUrl::fromLocalFile(info.filePath())) ? kNoErr : kErrIO;
}
}  // namespace

QVShell::~QVShell() = default;

bool QVShell::OpenUrl(const QUrl& url) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // Starting the handler can take a moment on a cold desktop.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const bool opened = QDesktopServices::openUrl(url);
    QGuiApplication::restoreOverrideCursor();
    return opened;
}

QVShell& QVShell::Get() { return gInstalled ? *gInstalled : DesktopShell(); }

QVShell* QVShell::Install(QVShell* shell) {
    QVShell* previous = gInstalled;
    gInstalled = shell;
    return previous;
}

NimbErr OpenWithShell(const NimbFile* file) {
    if (!file) return kErrParam;
    return OpenPath(file->GetPath());
}

NimbErr OpenContainingFolder(const NimbFile* file) {
    if (!file) return kErrParam;
    const NimbWString folder = file->GetParentPath();
    return OpenPath(folder.isEmpty() ? file->GetPath() : folder);
}

NimbWString OpenRefusalText(NimbErr err) {
    switch (err) {
        case kErrFileNotFound:
            return NimbLocalizer::Localize("$$$/QVShell_Gone=it no longer exists");
        case kErrPermission:
            return NimbLocalizer::Localize(
                "$$$/QVShell_Runs=it would run as a program, which is never started from here");
        case kErrIO:
            // The desktop answers no more than that it did not open the item,
            // and that is what it answers when nothing is set to open its kind.
            return NimbLocalizer::Localize(
                "$$$/QVShell_NoProgram=the desktop has no program for files of this kind");
        default:
            return {};
    }
}
