#pragma once
// A view: a rectangle of a window, over one Qt widget that it owns, with its
// subviews. Views are message handlers: a command a view does not take goes to
// its superview, then to the window, then to whatever the window's next
// handler is (its module), and last to the application. The focused view is
// where menu commands start (the application's target).
//
// Object resource members, in this order (all but iBounds may be left out):
//   iIdentifier  code    a name to find the view by (FindSubview)
//   iBounds      rect    [x, y, width, height] in the superview (windows: on screen)
//   iTitle       wstring the view's text: window title, label, button text,
//                        tab title; "$$$/key=default" texts are localised
//   iVisible     bool    default true
//   iEnabled     bool    default true
//   iResizeH     bool    width follows the superview's width; default false
//   iResizeV     bool    height follows the superview's height; default false
//   iMoveH       bool    keeps its distance to the superview's right edge; default false
//   iMoveV       bool    keeps its distance to the superview's bottom edge; default false
//   iSubviews    objects the subviews, in drawing order
// A derived class's members follow.

#include <QAbstractSlider>
#include <QColor>
#include <QCursor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "nimb/NimbMessageHandler.h"
#include "nimb/gui/NimbFont.h"

class NimbDragItem;
class NimbWindow;
class QPainter;

class NimbView : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(NimbView)
public:
    // A path: the identifier of a view that shows one (a popup's path button)
    // and the command that asks for one (a title's menu item).
    static constexpr uint32_t kPathCode = FourCC("path");
    // The Edit menu's commands. They start at the focused view: a text field
    // edits its text, a gallery its cells, an editor its undo history.
    static constexpr uint32_t kCmdUndo = FourCC("uMI+");
    static constexpr uint32_t kCmdRedo = FourCC("rMI+");
    // 'CUT ' ends in a blank, written \x20 so the code reads as one word.
    static constexpr uint32_t kCmdCut = FourCC("CUT\x20");
    static constexpr uint32_t kCmdCopy = FourCC("COPY");
    static constexpr uint32_t kCmdPaste = FourCC("PAST");
    static constexpr uint32_t kCmdClear = FourCC("DELE");
    static constexpr uint32_t kCmdSelectAll = FourCC("SSAL");

    NimbView();
    ~NimbView() override;

    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    // The view's widget, made on first use.
    QWidget* GetWidget();
    // The view a widget belongs to: the widget's own view or that of the
    // nearest parent widget that has one; null when none.
    static NimbView* FromWidget(const QWidget* widget);

    uint32_t GetIdentifier() const { return iIdentifier; }
    void SetIdentifier(uint32_t identifier) { iIdentifier = identifier; }
    // Depth-first search of the subviews (not this view); null when none.
    NimbView* FindSubview(uint32_t identifier) const;

    // Geometry, in the superview's coordinates.
    QRect GetFrame();
    virtual void SetFrame(const QRect& frame);
    virtual void MoveTo(int32_t x, int32_t y);
    virtual void SetSize(int32_t width, int32_t height);
    QSize GetSize();
    // Whether the view's size follows its superview's, per axis.
    void GetAutoResize(bool& outHorizontal, bool& outVertical) const;
    void SetAutoResize(bool horizontal, bool vertical);

    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Whether the view itself is shown (its window may be hidden).
    virtual bool IsVisible();
    virtual void SetEnabled(bool enabled);
    bool IsEnabled();
    // Redraws the view.
    void Refresh();
    // Suspends or resumes drawing; answers the previous state.
    bool SetUpdatesEnabled(bool enabled);
    // Gives the view the keyboard focus; it becomes the start of the target chain.
    void Focus();
    bool HasFocus();

    virtual NimbWString GetTitle() const { return iTitle; }
    virtual void SetTitle(const NimbWString& title);

    virtual QColor GetBackgroundColor() const { return iBackgroundColor; }
    void SetBackgroundColor(const QColor& color);
    virtual QColor GetTextColor() const { return iTextColor; }
    void SetTextColor(const QColor& color);
    NimbFont GetFont();
    void SetFont(const NimbFont& font);

    // Subviews: the view owns them.
    void AddSubview(NimbPtr<NimbView> view);
    // Takes a subview out; the caller owns it. Null when it is not a subview.
    NimbPtr<NimbView> RemoveSubview(NimbView* view);
    const std::vector<NimbView*>& GetSubviews() const { return iSubviews; }
    NimbView* GetSuperview() const { return iSuperview; }
    // The window the view lies in (itself for a window); null when none.
    NimbWindow* GetWindow();

    // Drawing and the mouse, for views that draw themselves. Points are in the
    // view's coordinates; modifiers are NimbApplication's bits.
    virtual void Draw(QPainter& painter, const QRect& area);
    virtual bool MouseDown(const QPoint& point, uint32_t modifiers, int32_t clickCount);
    virtual bool MouseDrag(const QPoint& point, uint32_t modifiers);
    virtual bool MouseUp(const QPoint& point, uint32_t modifiers);
    virtual QCursor GetCursorAt(const QPoint& point);
    // A key pressed while the view has the focus; true when taken.
    virtual bool HandleKeyDown(int32_t key, uint32_t modifiers, const NimbWString& text);
    // The view changed size: subviews follow by their automatic-resize settings.
    virtual void HandleResize(const QSize& oldSize, const QSize& newSize);
    // The scroll bar that scrolls what the view shows when it is no parent of
    // the view's widget (a bar beside the content): wheel turns along the
    // bar's direction that reach the view (a cell does not take them, a list
    // inside has reached its end) move it. Without one, or while the bar
    // cannot move any further, they go on to the superview. Views that draw
    // themselves only; the bar is not owned.
    void SetWheelScrollBar(QAbstractSlider* bar) { iWheelScrollBar = bar; }
    QAbstractSlider* GetWheelScrollBar() const { return iWheelScrollBar.data(); }

    // Drops: only views that said SetAcceptsDrops(true) are asked.
    void SetAcceptsDrops(bool accept);
    virtual bool CanAcceptDrag(const NimbDragItem& item);
    virtual bool ReceiveDrop(const NimbDragItem& item, const QPoint& point);
    // A drag the view accepts is over it (true) or has left or ended
    // (false); a view shows where the drop would go.
    virtual void DragHover(bool over);

    // Offers a message to the next handlers up the chain, then to the
    // application (each once); answers whether one took it.
    bool SendUpChain(NimbMessage& message);

protected:
    // Makes the view's widget (a widget that draws through Draw by default).
    virtual QWidget* MakeWidget();
    // Where subviews' widgets go.
    virtual QWidget* GetContainerWidget() { return GetWidget(); }
    virtual void SubviewAdded(NimbView* view);
    virtual void SubviewRemoved(NimbView* view);
    // The widget when it was made; null otherwise (clean-up must not make one).
    QWidget* PeekWidget() const { return iWidget.data(); }
    // Also maps a second widget (a window's content) to this view.
    void RegisterWidget(QWidget* widget);
    // Reads the optional member when it comes next; kNoErr when absent.
    static NimbErr ReadOptionalBool(NimbObjStream& stream, const char* name, bool& inOut);
    static NimbErr ReadOptionalInt32(NimbObjStream& stream, const char* name, int32_t& inOut);
    static NimbErr ReadOptionalWString(NimbObjStream& stream, const char* name, NimbWString& inOut);
    static NimbErr ReadOptionalString(NimbObjStream& stream, const char* name, NimbString& inOut);
    static NimbErr ReadOptionalCode(NimbObjStream& stream, const char* name, uint32_t& inOut);
    // Items of a list member written as one text, one item a line.
    static QStringList SplitLines(const NimbWString& text);

    // Whether the view shows once its superview does (windows start hidden).
    bool iVisible = true;

private:
    void ApplyWidgetColors();

    QPointer<QWidget> iWidget;
    std::vector<QWidget*> iExtraWidgets;
    uint32_t iIdentifier = 0;
    NimbWString iTitle;
    QColor iBackgroundColor;  // invalid: the widget's own
    QColor iTextColor = Qt::black;
    bool iResizeH = false;
    bool iResizeV = false;
    bool iMoveH = false;
    bool iMoveV = false;
    NimbView* iSuperview = nullptr;
    std::vector<NimbView*> iSubviews;  // owned
    QPointer<QAbstractSlider> iWheelScrollBar;
};
