#pragma once
// The context menu of a gallery: for the grid when nothing is marked (print,
// cell size, sort order, information lines, text encodings), for the marked
// items otherwise (descriptions, opening, thumbnails), and the recursive
// scan in both.
//
// Functions, not a part: nothing is kept between menus. Each works on the
// gallery it is given and reaches its parts (grid, selection) directly.

#include <QPoint>

class NimbMenu;
class NimbMessage;
class QVGallery;

namespace QVGalleryContextMenu {

// Lets a right-click on the grid pop up the gallery's menu.
void Install(QVGallery& gallery);
// 'cMMS': appends the gallery's items to the menu the message carries.
bool Fill(QVGallery& gallery, NimbMessage& message);
void Build(QVGallery& gallery, NimbMenu& menu);
// A cell under the point that is not selected becomes the selection, then
// the menu pops up.
void ShowAt(QVGallery& gallery, const QPoint& pointInGrid);

}  // namespace QVGalleryContextMenu
