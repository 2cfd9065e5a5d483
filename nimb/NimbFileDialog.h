#pragma once
// File and folder choosers. Like alerts, they go through an answerer: a test's,
// else the GUI's default one (real dialogs), else none: then the request is
// logged and treated as cancelled. Each answers a new file object, null when
// cancelled.

#include <functional>

#include "nimb/NimbFile.h"

class NimbFileDialog {
public:
    enum class Kind { kOpenFile, kSaveFile, kFolder };
    struct Request {
        Kind kind;
        NimbWString prompt;
        NimbWString defaultName;  // save: the proposed name
        NimbWString startFolder;
        NimbWString filter;  // e.g. "Text files (*.txt)"; empty: all files
    };
    // Answers the chosen path; an empty path means cancelled.
    using Answerer = std::function<NimbWString(const Request&)>;

    static NimbPtr<NimbFile> ChooseOpenFile(const NimbWString& prompt,
                                            const NimbWString& startFolder = {},
                                            const NimbWString& filter = {});
    static NimbPtr<NimbFile> ChooseSaveFile(const NimbWString& prompt,
                                            const NimbWString& defaultName = {},
                                            const NimbWString& startFolder = {});
    static NimbPtr<NimbFile> ChooseFolder(const NimbWString& prompt,
                                          const NimbWString& startFolder = {});

    static void SetAnswerer(Answerer answerer);
    static void SetDefaultAnswerer(Answerer answerer);

private:
    static NimbPtr<NimbFile> Choose(const Request& request);
};
