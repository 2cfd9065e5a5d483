#pragma once
// What the file formats need from the program around them: the folder of the
// program's modules and a place for diagnostic dumps. The formats never reach
// up to the application; the application installs these at start-up, and tests
// install their own. Until then (or with empty functions) the formats do
// without: no modules folder and no dumps.

#include <functional>

#include "nimb/NimbTypes.h"

class NimbFile;
class NimbStream;

struct QVFormatSettings {
    // The folder beside a picture that holds its dumps.
    static constexpr const char* kDumpFolderName = "dumping";

    // The program's modules folder, created when missing; empty when there is none.
    std::function<NimbWString()> modulesFolder;
    // Keeps a dump of a file's structure beside the file; the name becomes the
    // dump's suffix ("JPEGInfo.txt").
    std::function<void(const NimbStream& dump, const NimbFile& file, const NimbString& name)>
        dumpObject;

    // The settings in force.
    static const QVFormatSettings& Get();
    static void Set(QVFormatSettings settings);

    // Convenience calls that do nothing while the function is missing.
    static NimbWString GetModulesFolder();
    static void DumpObject(const NimbStream& dump, const NimbFile& file, const NimbString& name);
};
