#pragma once

// What the editor's source files share among themselves; no other class uses it.

#include <QDateTime>
#include <cstdint>

class NimbMessage;
class NimbPixMap;
class NimbView;
class NimbWindow;
class QVAsset;
class QVEditorMgr;
class QWidget;

namespace QVEditorInternal {

// The view's widget when widgets can exist (a GUI application runs); null
// otherwise, so headless callers never make one.
QWidget* WidgetOf(NimbView* view);

bool IsQuery(const NimbMessage& message);

// Whether the asset's format takes a caption at all.
bool AcceptsSave(QVAsset* asset);

// The manager at the time of the call: an editor may outlive the one that made it.
QVEditorMgr* Manager();
// The picture, or the manager's empty one when there is none.
NimbPixMap* OrEmptyPicture(NimbPixMap* picture);

// The view holding the keyboard focus inside the window, or null.
NimbView* FocusedViewIn(NimbWindow* window);
void RestoreFocus(NimbView* view);

// The modification time of the asset's file as the file system reports it now.
QDateTime FileTimeOf(QVAsset* asset);

// The reading types of the reload sources, and whether they need the XMP module.
struct ReloadSource {
    uint32_t code;
    int32_t readingType;
    bool needsXmp;
};

const ReloadSource* FindReloadSource(uint32_t code);

}  // namespace QVEditorInternal
