#pragma once
// One title line of a gallery cell: the text of one visible information
// column. Line 0 of a cell with an asset opens the path menu (the file and
// each folder above it) instead of taking part in selection.

#include "nimb/gui/NimbStaticText.h"

class NimbMenu;
class QVDiaView;
class QVGallery;

class QVDiaTitle : public NimbStaticText {
    NIMB_DECLARE_CLASS(QVDiaTitle)
public:
    // Pixels the mouse must travel before a press becomes a rubber band.
    static constexpr int32_t kDragThreshold = 10;

    QVDiaTitle();
    ~QVDiaTitle() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    void Draw(QPainter& painter, const QRect& area) override;
    bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount) override;
    bool MouseDrag(const QPoint& point, uint32_t modifiers) override;
    bool MouseUp(const QPoint& point, uint32_t modifiers) override;
    QCursor GetCursorAt(const QPoint& point) override;
    // The title draws its own text: its widget is a plain view, not a label.
    void SetTitle(const NimbWString& title) override;

    virtual QPoint ConvertToGalleryView(const QPoint& point);
    virtual void SetGallery(QVGallery* gallery) { iGallery = gallery; }
    virtual QVGallery* GetGallery() const { return iGallery; }
    virtual void SetDiaView(QVDiaView* view) { iDiaView = view; }
    virtual QVDiaView* GetDiaView() const { return iDiaView; }
    virtual void ShowPathMenu(const QPoint& point);
    // Width of the text in the title's font, at most the title's width - 2.
    virtual int32_t GetTextWidth();
    // The file's name, then each folder above it up to the root; the items'
    // commands are 'path' with this title as target. False without an asset.
    virtual bool FillPathMenu(NimbMenu& menu);
    // Opens the chosen level with the shell: the file's containing folder (a
    // folder asset itself), or the chosen parent folder. The level is the
    // item's position in the menu, never its text (two levels may share a
    // name). False when the position matches no level.
    virtual bool HandlePathChoice(int32_t level);

    // The level paths of the path menu: [0] the item itself, then its parents.
    static QStringList PathLevels(const NimbWString& path);
    // Whether this is line 0 of a cell with an asset.
    bool IsPathLine() const;

protected:
    QWidget* MakeWidget() override;

private:
    QVDiaView* iDiaView = nullptr;
    QVGallery* iGallery = nullptr;
    QPoint iPressPoint;
    bool iPressed = false;
};
