#pragma once
// The context menu of a gallery: for the grid when nothing is marked (print,
// cell size, sort order, information lines, text encodings), for the marked
// items otherwise (descriptions, opening, thumbnails), and the recursive
// scan in both. Holds nothing between uses: the gallery makes one whenever
// its menu is wanted.

#include <QPoint>

class NimbMenu;
class NimbMessage;
class NimbMessageHandler;
class QVGallery;

class QVGalleryContextMenu {
public:
    explicit QVGalleryContextMenu(QVGallery& gallery) : iGallery(gallery) {}

    // Lets a right-click on the grid ask the gallery for its menu.
    void Install();
    // 'cMMS': appends the gallery's items to the menu the message carries.
    bool Fill(NimbMessage& message);
    void Build(NimbMenu& menu);
    // A cell under the point that is not selected becomes the selection,
    // then the menu pops up.
    void ShowAt(const QPoint& pointInGrid);

private:
    void AddGridItems(NimbMenu& menu, NimbMessageHandler* chain);
    void AddMarkedItems(NimbMenu& menu, NimbMessageHandler* chain);

    QVGallery& iGallery;
};
