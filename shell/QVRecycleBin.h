#pragma once
// Moving a file or folder to the trash for a command the user gave. The
// foundation's TryMoveToTrash never asks anything; where there is no usable
// trash for the item, the choice to delete it for good is the user's, and
// these ask it (a question box) on the command's behalf. Only commands call
// them: nothing below the commands asks the user.

#include "nimb/NimbTypes.h"

class NimbFile;

// Moves the item to the trash; when there is none, asks the user whether to
// delete it for good (kErrUserCancelled when not). kErrParam without an item,
// kErrFileNotFound when it is gone. The code also goes to `outErr`.
NimbErr MoveToRecycleBin(const NimbFile* file, NimbErr* outErr = nullptr);
NimbErr MoveToRecycleBinW(const NimbWString& path);
