#include "shell/QVLibraryMessages.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcLibraries, "quorvel.libraries", QtInfoMsg)

std::atomic<QtMessageHandler> gPrevious{nullptr};

// Qt's image plug-ins report what their libraries say under these categories.
bool IsImageLibraryCategory(const char* category) {
    if (!category) return false;
    const QByteArray name(category);
    return name.startsWith("qt.gui.imageio") || name.startsWith("qt.imageformats");
}

void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QtMessageHandler previous = gPrevious.load();
    if (!previous) return;
    if ((type == QtWarningMsg || type == QtInfoMsg) && IsImageLibraryCategory(context.category)) {
        // Handed on directly: a message logged from inside a handler would
        // go to the terminal by Qt's own guard against recursion.
        if (!lcLibraries().isDebugEnabled()) return;
        const QMessageLogContext ours(context.file, context.line, context.function,
                                      lcLibraries().categoryName());
        previous(QtDebugMsg, ours, QString::fromUtf8(context.category) + QLatin1Char(' ') + text);
        return;
    }
    previous(type, context, text);
}

// libtiff's own handlers print to standard error; they are process-wide, so
// setting them here also covers the copy of libtiff Qt's TIFF plug-in uses.
using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);
using SetTiffHandler = TiffHandler (*)(TiffHandler);

void HandleTiffMessage(const char* module, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    qCDebug(lcLibraries).noquote() << "libtiff" << (module ? module : "") << text;
}

void RouteTiffMessages() {
    // The library is loaded (or found loaded) once and kept: the plug-in that
    // loads it later gets this very copy, handlers included.
    void* library = ::dlopen("libtiff.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!library) library = ::dlopen("libtiff.so.5", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;  // no TIFF plug-in can use it either
    for (const char* name : {"TIFFSetWarningHandler", "TIFFSetErrorHandler"})
        if (auto set = reinterpret_cast<SetTiffHandler>(::dlsym(library, name)))
            (void)set(&HandleTiffMessage);
}

}  // namespace

void QVLibraryMessages::RouteToLog() {
    // Ours goes in front of whichever handler is there now, once.
    const QtMessageHandler current = qInstallMessageHandler(&HandleQtMessage);
    if (current != &HandleQtMessage) gPrevious.store(current);
    static std::once_flag once;
    std::call_once(once, &RouteTiffMessages);
}

const char* QVLibraryMessages::CategoryName() { return lcLibraries().categoryName(); }
