/*
 * Looks icons up by kind in a table owned by the application object, asking the style only on a
 * miss.
 */
#include "gallery/QVStyleIconCache.h"

#include <QApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

namespace {

// A child of the application, so that its icons go before the application does.
class IconStore : public QObject {
public:
    using QObject::QObject;
    QPointer<QStyle> style;
    QHash<int, QIcon> icons;
};

// Turns null when the application deletes the store, so no dangling pointer is left.
QPointer<IconStore> gStore;

}  // namespace

QIcon QVStyleIconCache::Get(QStyle::StandardPixmap kind) {
    QStyle* style = QApplication::style();
    QCoreApplication* app = QCoreApplication::instance();
    if (!style || !app) return {};
    if (!gStore) gStore = new IconStore(app);
    // A deleted style reads as null here, so a new one at the same address still empties the
    // table.
    if (gStore->style != style) {
        gStore->icons.clear();
        gStore->style = style;
    }
    auto found = gStore->icons.constFind(int(kind));
    if (found != gStore->icons.constEnd()) return *found;
    const QIcon icon = style->standardIcon(kind);
    gStore->icons.insert(int(kind), icon);
    return icon;
}
