#pragma once
// The one QApplication of a test binary that needs real widgets. Offscreen
// unless a platform is set; it lives until the process ends, so every test
// of the binary shares it.

void QVEnsureTestApplication();
