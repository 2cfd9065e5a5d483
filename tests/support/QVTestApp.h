#pragma once
// The program as it starts for a test: built from its object resource, with
// its application folder "install/bin" and its data folder (by default
// "config/Quorvel") inside the test's folder, not yet started.

#include "app/QVApp.h"
#include "nimb/NimbObject.h"
#include "tests/support/QVTestDir.h"

// Null when the resource does not make the program's application object.
NimbPtr<QVApp> QVMakeTestApp(const QVTestDir& dir, const char* dataFolder = "config/Quorvel");

// Copies the bundled sample pictures into the folder `pics` of the test's
// folder, for the gallery and editor windows to open.
void QVCopySamplePictures(const QVTestDir& dir);
