#pragma once
// A test's desk put away as it ends: every editor closed without asking to
// save it (its changes are dropped), then every gallery. Header-only, as the
// guide's picture tool, built without the test libraries, uses it too.

#include <cstdint>

#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "gallery/QVGallery.h"

inline void QVCloseWindowsUnasked() {
    if (QVEditorMgr* editors = QVEditorMgr::GetInstance()) {
        for (int32_t i = 0; i < editors->GetEditorCount(); ++i)
            editors->GetEditor(i)->SetModified(false);
        editors->DeleteAllEditors();
    }
    QVGallery::CloseAllGalleries();
}
