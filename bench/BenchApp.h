#pragma once
// The program's start for the benchmark tools, offscreen unless a platform is
// set: the application object made from its resource as the program makes
// it, its start-up (preferences, managers, main window, the plug-ins of the
// Modules folder, Exif and XMP among them) and the messages start-up posted
// (the module objects).
// A tool then takes the road of a user's action on top of it, so its process,
// timed from launch by the script, pays what the program's start pays.

#include <QApplication>
#include <memory>

#include "nimb/NimbObject.h"

class NimbApplication;

class BenchApp {
public:
    // The plug-ins come from the Modules folder beside the program
    // (BUILD/bin/Modules for the tools in BUILD/bench).
    BenchApp(int& argc, char** argv);
    ~BenchApp();
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    // Whether start-up ran and the Exif and XMP module objects exist;
    // otherwise the reason went to standard error.
    bool IsReady() const { return iReady; }

private:
    std::unique_ptr<QApplication> iQt;
    NimbPtr<NimbApplication> iApp;
    bool iReady = false;
};
