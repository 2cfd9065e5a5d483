#pragma once
// The style's standard icons, each made once: a style decodes its icon
// anew on every request, and the file-browser pane asks once per row. The
// icons go with the application (never outliving it) and are made again
// when the application's style changes. User-interface thread only.

#include <QIcon>
#include <QStyle>

class QVStyleIconCache {
public:
    // The application style's icon of the kind; a null icon without a style.
    static QIcon Get(QStyle::StandardPixmap kind);
};
