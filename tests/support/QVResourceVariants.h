#pragma once
// Damaged copies of an object resource, for tests that build each one and
// expect an error and nothing else (no crash, no sanitizer report).

#include <QByteArray>
#include <QString>
#include <vector>

#include "nimb/NimbModule.h"

struct QVResourceVariant {
    QString what;  // which member of which object was changed
    QByteArray json;
};

// One copy per member of every object in the document, that member's name
// misspelt (an "x" appended), under `moduleName`: a misspelt name is never
// read, so every copy must fail to build.
std::vector<QVResourceVariant> QVMisspeltMembers(const QByteArray& json,
                                                 const NimbString& moduleName);

// Registers the document under its module name and code, builds it with
// NimbModule::CreateModule, takes the registration away again and answers
// the build's code (the module, if one was made, is freed).
NimbErr QVBuildResource(const QByteArray& json);
