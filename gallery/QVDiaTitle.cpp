/*
 * Draws one text line of a gallery cell and turns mouse input on it into selection, opening or a
 * path menu. IsPathLine splits the gestures: the path line pops up a menu whose choice comes back
 * through HandleMessage to HandlePathChoice, while other lines pass the gesture to the cell and,
 * in the grid view's coordinates, to the grid. PathLevels builds the list both for filling the
 * menu and for resolving the choice, so positions agree. All titles share the record of which line
 * the pointer was last over.
 */
#include "gallery/QVDiaTitle.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "foundation/QVFileUtils.h"
#include "foundation/QVShell.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryGrid.h"
#include "gallery/QVGallerySelectionModel.h"
#include "gallery/QVGalleryView.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"

NIMB_DEFINE_CLASS(QVDiaTitle, NimbStaticText)

namespace {
// The pointer rests over a path line this long before its cursor shows.
constexpr uint32_t kPathCursorDelayTicks = 1;
const QVDiaTitle* gLastTitleUnderPointer = nullptr;
uint32_t gLastTitleTick = 0;
}  // namespace

QVDiaTitle::QVDiaTitle() = default;
QVDiaTitle::~QVDiaTitle() { FreeMembersOnce(); }

NimbErr QVDiaTitle::InitFromStream(NimbObjStream& stream) {
    return NimbStaticText::InitFromStream(stream);
}

void QVDiaTitle::FreeMembers() {
    // The shared pointer is only compared, not followed; clearing it keeps a later title at the
    // same address from passing for this one.
    if (gLastTitleUnderPointer == this) gLastTitleUnderPointer = nullptr;
    iDiaView = nullptr;
    iGallery = nullptr;
    NimbStaticText::FreeMembers();
}

QWidget* QVDiaTitle::MakeWidget() { return NimbView::MakeWidget(); }

void QVDiaTitle::SetTitle(const NimbWString& title) {
    // The title draws its text itself (its widget is no label). Bytes of a
    // file name that are not UTF-8 show as the replacement character; the
    // tooltip spells them out, so two such names can be told apart.
    NimbView::SetTitle(NimbFileName::Display(title));
    if (QWidget* widget = GetWidget())
        widget->setToolTip(NimbFileName::HasRawBytes(title) ? NimbFileName::Escaped(title)
                                                            : QString());
    Refresh();
}

bool QVDiaTitle::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kPathCode) {
        // An enable query only asks whether the command is available, so it is answered before
        // anything is opened.
        if (message.IsEnableQuery()) return true;
        NimbMenuItem* item = NimbMenuItem::FromMessage(message);
        if (!item || !item->GetMenu()) return false;
        return HandlePathChoice(item->GetMenu()->IndexOf(item));
    }
    return NimbStaticText::HandleMessage(message);
}

bool QVDiaTitle::IsPathLine() const {
    return iDiaView && iDiaView->GetAsset() && iDiaView->GetTitleAt(0) == this;
}

// --- drawing -------------------------------------------------------------------------

void QVDiaTitle::Draw(QPainter& painter, const QRect& area) {
    QColor color = GetBackgroundColor();
    if (!color.isValid()) color = QColor(Qt::white);
    const bool printing = iGallery && iGallery->GetGrid().IsPrinting();
    if (printing) {
        color = QColor(255, 255, 255);
    } else if (iDiaView) {
        // The cell's colour includes the selection shade; on paper the line stays white whatever
        // is selected.
        color = iDiaView->GetCellColor();
    }
    painter.fillRect(area, color);
    const QRect bounds(QPoint(0, 0), GetSize());
    painter.save();
    painter.setPen(GetTextColor());
    // Measured on the device drawn on: on paper a name is as wide as the
    // printer sets it, which is not quite the screen's width.
    const QFontMetricsF metrics(painter.font(), painter.device());
    // The 2 pixels are the 1 pixel inset on each side of the text below. Cutting in the middle
    // keeps the end of a long name readable.
    const NimbWString text = metrics.elidedText(GetTitle(), Qt::ElideMiddle, bounds.width() - 2);
    painter.drawText(bounds.adjusted(1, 0, -1, 0), Qt::AlignHCenter | Qt::AlignVCenter, text);
    painter.restore();
}

int32_t QVDiaTitle::GetTextWidth() {
    const QFontMetrics metrics(GetFont().ToQFont());
    return std::min<int32_t>(metrics.horizontalAdvance(GetTitle()), GetSize().width() - 2);
}

// --- mouse ---------------------------------------------------------------------------

QPoint QVDiaTitle::ConvertToGalleryView(const QPoint& point) {
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    QWidget* mine = GetWidget();
    // Without both widgets there is nothing to map through, and the point comes back still in the
    // title's coordinates.
    if (!grid || !mine || !grid->GetWidget()) return point;
    return grid->GetWidget()->mapFromGlobal(mine->mapToGlobal(point));
}

QCursor QVDiaTitle::GetCursorAt(const QPoint& point) {
    if (iDiaView) iDiaView->ShowCaptionInHelpLine();
    const uint32_t now = NimbSystem::GetTicks();
    const bool cameFromOtherLine = gLastTitleUnderPointer != this;
    if (cameFromOtherLine) {
        gLastTitleUnderPointer = this;
        gLastTitleTick = now;
    }
    // Unsigned subtraction stays right when the tick counter wraps: entered at 0xFFFFFFFF and
    // asked again at 1 gives 2.
    if (IsPathLine() && now - gLastTitleTick >= kPathCursorDelayTicks)
        return QCursor(Qt::PointingHandCursor);
    return NimbStaticText::GetCursorAt(point);
}

bool QVDiaTitle::MouseDown(const QPoint& point, uint32_t modifiers, int32_t) {
    iPressed = true;
    iPressPoint = point;
    // Asked exactly once per press, and before the path line returns, because the cell records the
    // click as a side effect.
    const bool doubleClick = iDiaView && iDiaView->IsDoubleClick(point);
    if (iGallery) iGallery->FocusGalleryView();
    if (IsPathLine()) {
        ShowPathMenu(point);
        return true;
    }
    QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr;
    if (doubleClick && iDiaView) {
        QVAsset* asset = iDiaView->GetAsset();
        // Opening works on the selection, so the asset must be in it first; an asset already
        // selected keeps the rest of the selection with it.
        if (iGallery && asset && !iGallery->GetSelection().IsSelected(asset))
            iGallery->GetSelection().ClickSelect(asset, false);
        iDiaView->OpenOnDoubleClick(modifiers);
        return true;
    }
    if (grid) {
        const QPoint inGrid = ConvertToGalleryView(point);
        grid->SetAnchor(true, inGrid);
        // A cell without an asset counts as bare grid, so the grid gets the press too.
        if (!iDiaView || !iDiaView->GetAsset()) (void)grid->MouseDown(inGrid, modifiers, 1);
    }
    return true;
}

bool QVDiaTitle::MouseDrag(const QPoint& point, uint32_t modifiers) {
    if (IsPathLine()) return true;
    // Travel is judged per axis: 10 pixels both ways is still a press, 11 on either axis starts
    // the band.
    if (std::abs(point.x() - iPressPoint.x()) <= kDragThreshold &&
        std::abs(point.y() - iPressPoint.y()) <= kDragThreshold)
        return true;
    if (QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr)
        (void)grid->MouseDrag(ConvertToGalleryView(point), modifiers);
    return true;
}

bool QVDiaTitle::MouseUp(const QPoint& point, uint32_t modifiers) {
    iPressed = false;
    if (IsPathLine()) return true;
    // With an asset, a single click selects here and not at the press.
    if (iDiaView) iDiaView->SelectOnRelease(modifiers);
    if (QVGalleryView* grid = iGallery ? iGallery->GetGalleryView() : nullptr) {
        (void)grid->MouseUp(ConvertToGalleryView(point), modifiers);
        grid->SetAnchor(false, QPoint());
    }
    return true;
}

// --- the path menu ----------------------------------------------------------------------

QStringList QVDiaTitle::PathLevels(const NimbWString& path) {
    QStringList levels;
    // Cleaning drops a trailing slash, which would otherwise yield the same folder twice.
    // "/home/a.jpg" gives "/home/a.jpg", "/home" and "/"; the relative "photos/a.jpg" gives itself
    // and "photos".
    QString current = QDir::cleanPath(path);
    if (current.isEmpty()) return levels;
    levels << current;
    for (;;) {
        const int slash = current.lastIndexOf(u'/');
        if (slash < 0) break;
        const QString parent = slash == 0 ? QStringLiteral("/") : current.left(slash);
        // The root is its own parent, which ends the loop for absolute paths.
        if (parent == current) break;
        levels << parent;
        current = parent;
    }
    return levels;
}

bool QVDiaTitle::FillPathMenu(NimbMenu& menu) {
    QVAsset* asset = iDiaView ? iDiaView->GetAsset() : nullptr;
    if (!asset || !asset->GetFile()) return false;
    menu.DeleteAllItems();
    for (const QString& level : PathLevels(asset->GetFile()->GetPath())) {
        // A root without a name shows its whole path.
        QString name = level.section(u'/', -1);
        if (name.isEmpty()) name = level;
        // Appended in level order, so an item's index is its level.
        menu.AppendItem(name, kPathCode, this);
    }
    return menu.CountItems() > 0;
}

void QVDiaTitle::ShowPathMenu(const QPoint& point) {
    auto menu = MakeNimb<NimbMenu>();
    (void)menu->InitMenu(NimbWString());
    if (!FillPathMenu(*menu) || !GetWidget()) return;
    // Starts from the left edge of the centred text: width 202 and text 60 give 71 - 29 = 42. A
    // result below 0 is raised to 0 when the menu pops up.
    const int32_t x = (GetSize().width() - GetTextWidth() + 1) / 2 - 29;
    (void)point;
    (void)menu->PopUp(GetWidget()->mapToGlobal(QPoint(std::max(0, x), -2)));
}

bool QVDiaTitle::HandlePathChoice(int32_t level) {
    QVAsset* asset = iDiaView ? iDiaView->GetAsset() : nullptr;
    if (!asset || !asset->GetFile()) return false;
    const QStringList levels = PathLevels(asset->GetFile()->GetPath());
    // The levels are built anew from the asset's present path, so the position is checked against
    // that list and not against the menu.
    if (level < 0 || level >= levels.size()) return false;
    NimbPtr<NimbFile> file = NewFileFromPathW(levels[level]);
    if (!file) return false;
    // The file itself shows in its folder; a folder asset and every parent
    // level open as folders.
    if (level == 0 && !asset->IsFolder()) return OpenContainingFolder(file.get()) == kNoErr;
    return OpenWithShell(file.get()) == kNoErr;
}
