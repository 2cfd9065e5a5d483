#pragma once
// An interface that reaches a manager through a second header of its own.
#include "editor/QVEditorCodes.h"
#include "editor/QVEditorRunner.h"
