/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "assets/QVAssetEditors.h"

QVAssetEditors::~QVAssetEditors() = default;
