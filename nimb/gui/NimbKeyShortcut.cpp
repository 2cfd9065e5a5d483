/*
 * Keeps one flag that nested scopes set and then put back.
 */
#include "nimb/gui/NimbKeyShortcut.h"

namespace {
bool gFiring = false;
}  // namespace

bool NimbKeyShortcut::IsFiring() { return gFiring; }

NimbKeyShortcut::Firing::Firing() : iWas(gFiring) { gFiring = true; }

NimbKeyShortcut::Firing::~Firing() { gFiring = iWas; }
