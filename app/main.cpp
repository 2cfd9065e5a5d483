// The program: a thin entry over the host library. The class library builds
// the application object ("QVApp", by class name) and runs the event loop.

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/QVApp.h"
#include "nimb/NimbApplication.h"
#include "nimb/gui/NimbGui.h"

int main(int argc, char** argv) {
    // Our own options are taken out here; everything else is a document.
    std::vector<char*> rest;
    rest.reserve(size_t(argc) + 1);
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quorvel %s\n", QVApp::kVersion);
            return 0;
        }
        if (i > 0 && std::strcmp(argv[i], "--quit-after-start") == 0) {
            QVApp::SetQuitAfterStart(true);
            continue;
        }
        rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);  // argv ends with a null pointer, as Qt expects
    NimbApplication::SetQtAppFactory(&NimbGui::MakeQtApplication);
    return NimbApplication::Run(int(rest.size()) - 1, rest.data(), "QVApp");
}
