#pragma once
// Warnings of the image libraries (libtiff, and libjpeg through Qt's image
// reader) are the libraries' business with files they were handed: a camera's
// private tag, a JPEG ending early. The program reports what fails itself, so
// these go to the program's log at debug level ("quorvel.libraries", off
// unless QT_LOGGING_RULES turns it on), not to the terminal.
//
// Process-wide; call once at start, on the user-interface thread. The handlers
// themselves may run on any thread.

class QVLibraryMessages {
public:
    // Installs the handlers. Messages of other categories still reach the
    // handler that was installed before; called again after another handler
    // was installed, it goes in front of that one.
    static void RouteToLog();
    // The category the library messages go to.
    static const char* CategoryName();
};
