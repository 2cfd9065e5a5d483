#pragma once
// The program object a harness needs when what it reads depends on the
// program's classes and field definitions: made once, offscreen, with its
// settings and data in a temporary folder, and never freed: at exit the
// process goes, and Qt's own clean-up must not meet a program half taken down.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/QVApp.h"
#include "nimb/NimbAlert.h"

// The started program, or null when it could not start.
inline QVApp* StartFuzzProgram(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* qtApp = new QApplication(*argc, *argv);
    (void)qtApp;
    // No alert may wait for an answer.
    NimbAlert::SetAnswerer([](const NimbAlert::Request& request) {
        return NimbAlert::DismissedAnswer(request.buttons);
    });
    static QTemporaryDir* dir = new QTemporaryDir();
    if (!dir->isValid()) return nullptr;
    std::atexit([] { QDir(dir->path()).removeRecursively(); });
    qputenv("HOME", QFile::encodeName(dir->filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir->filePath(QStringLiteral("data"))));
    QDir().mkpath(dir->filePath(QStringLiteral("install/bin")));
    auto* app = new QVApp();
    app->SetApplicationFolder(dir->filePath(QStringLiteral("install/bin")));
    app->SetDataFolder(dir->filePath(QStringLiteral("config/Quorvel")));
    return app->FinishCreate() == kNoErr ? app : nullptr;
}
