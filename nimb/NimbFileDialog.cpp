/*
 * Turns each chooser call into a Request and hands it to Choose, which asks the test's answerer,
 * else the default one, and wraps the answered path in a new NimbFile. Both answerers are shared
 * by the whole program and stay in place until set again.
 */
#include "nimb/NimbFileDialog.h"

#include <QDebug>

namespace {
// A static inside the function is built on first use, so an answerer can be set even while other
// files' statics are still being initialised.
NimbFileDialog::Answerer& TestAnswerer() {
    static NimbFileDialog::Answerer answerer;
    return answerer;
}
NimbFileDialog::Answerer& DefaultAnswerer() {
    static NimbFileDialog::Answerer answerer;
    return answerer;
}
}  // namespace

// Setting an empty answerer removes the test's one, and Choose falls back to the default.
void NimbFileDialog::SetAnswerer(Answerer answerer) { TestAnswerer() = std::move(answerer); }
void NimbFileDialog::SetDefaultAnswerer(Answerer answerer) {
    DefaultAnswerer() = std::move(answerer);
}

NimbPtr<NimbFile> NimbFileDialog::Choose(const Request& request) {
    NimbWString path;
    if (TestAnswerer()) {
        path = TestAnswerer()(request);
    } else if (DefaultAnswerer()) {
        path = DefaultAnswerer()(request);
    } else {
        qWarning().noquote() << "File dialog (no one to answer), cancelled:" << request.prompt;
    }
    // A cancelled dialog and a request nobody answered both arrive here as an empty path.
    if (path.isEmpty()) return nullptr;
    auto file = MakeNimb<NimbFile>();
    if (file->InitWithPath(path) != kNoErr) return nullptr;
    return file;
}

NimbPtr<NimbFile> NimbFileDialog::ChooseOpenFile(const NimbWString& prompt,
                                                 const NimbWString& startFolder,
                                                 const NimbWString& filter) {
    return Choose({Kind::kOpenFile, prompt, {}, startFolder, filter});
}

NimbPtr<NimbFile> NimbFileDialog::ChooseSaveFile(const NimbWString& prompt,
                                                 const NimbWString& defaultName,
                                                 const NimbWString& startFolder) {
    return Choose({Kind::kSaveFile, prompt, defaultName, startFolder, {}});
}

NimbPtr<NimbFile> NimbFileDialog::ChooseFolder(const NimbWString& prompt,
                                               const NimbWString& startFolder) {
    return Choose({Kind::kFolder, prompt, {}, startFolder, {}});
}
