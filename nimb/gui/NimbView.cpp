/*
 * Ties a tree of views to a tree of Qt widgets. Each view makes its widget on first use through
 * MakeWidget and enters it in a map, which leads from a widget back to its view. AddSubview joins
 * the view tree, the widget tree and the handler chain in one step, RemoveSubview undoes this, and
 * FreeMembers disposes of what is left. Messages climb the handler chain by SendUpChain and end at
 * the application. The stream helpers read members in a fixed order, skipping those left out.
 */
#include "nimb/gui/NimbView.h"

#include <QPainter>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbViewWidget.h"
#include "nimb/gui/NimbWindow.h"

NIMB_DEFINE_CLASS(NimbView, NimbMessageHandler)

namespace {
// Which view each widget belongs to (the GUI runs on one thread).
std::unordered_map<const QWidget*, NimbView*>& WidgetViews() {
    static std::unordered_map<const QWidget*, NimbView*> map;
    return map;
}
// A chain longer than this is broken, not deep.
constexpr int kMaxChainLength = 10000;
}  // namespace

NimbView::NimbView() = default;
NimbView::~NimbView() { FreeMembersOnce(); }

NimbErr NimbView::Init() {
    (void)GetWidget();
    return NimbMessageHandler::Init();
}

NimbErr NimbView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)GetWidget();
    QRect bounds;
    bool visible = iVisible;
    bool enabled = true;
    NimbWString title;
    (void)ReadOptionalCode(stream, "iIdentifier", iIdentifier);
    (void)stream.ReadRect("iBounds", bounds);
    (void)ReadOptionalWString(stream, "iTitle", title);
    (void)ReadOptionalBool(stream, "iVisible", visible);
    (void)ReadOptionalBool(stream, "iEnabled", enabled);
    (void)ReadOptionalBool(stream, "iResizeH", iResizeH);
    (void)ReadOptionalBool(stream, "iResizeV", iResizeV);
    (void)ReadOptionalBool(stream, "iMoveH", iMoveH);
    (void)ReadOptionalBool(stream, "iMoveV", iMoveV);
    std::vector<NimbPtr<NimbObject>> subviews;
    if (stream.NextMemberName() == "iSubviews") (void)stream.ReadObjectList("iSubviews", subviews);
    if (stream.GetError() != kNoErr) return stream.GetError();
    // The whole list is checked before any subview is handed over, so a wrong object fails the
    // load with none attached.
    for (const auto& object : subviews)
        if (!dynamic_cast<NimbView*>(object.get())) return kErrCorrupt;

    // The frame is set while there are no subviews yet, so HandleResize has none to shift and they
    // keep their stored places.
    SetFrame(bounds);
    if (!title.isEmpty()) SetTitle(NimbLocalizer::Localize(title));
    SetEnabled(enabled);
    SetVisible(visible);
    for (auto& object : subviews)
        AddSubview(NimbPtr<NimbView>(static_cast<NimbView*>(object.release())));
    return kNoErr;
}

// The list is emptied first, so nothing reached from a subview's Dispose finds a half-freed tree
// in it. Subviews go last to first, and before this view's widget, because deleting a widget also
// deletes its Qt children. Map entries go before the widget, so FromWidget cannot return a view
// that is being freed.
void NimbView::FreeMembers() {
    std::vector<NimbView*> subviews;
    subviews.swap(iSubviews);
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) (*it)->Dispose();
    auto& map = WidgetViews();
    for (QWidget* extra : iExtraWidgets) map.erase(extra);
    iExtraWidgets.clear();
    if (QWidget* widget = iWidget.data()) {
        map.erase(widget);
        if (auto* own = dynamic_cast<NimbViewWidget*>(widget)) own->Detach();
        delete widget;
    }
    iSuperview = nullptr;
    NimbMessageHandler::FreeMembers();
}

// Returns null once the view is freed rather than making a new widget, so callers test the result.
// iWidget is still null while MakeWidget runs: an override that called GetWidget would recurse
// without end.
QWidget* NimbView::GetWidget() {
    if (!iWidget && !IsFreed()) {
        iWidget = MakeWidget();
        WidgetViews()[iWidget.data()] = this;
    }
    return iWidget.data();
}

QWidget* NimbView::MakeWidget() { return new NimbViewWidget(this); }

void NimbView::RegisterWidget(QWidget* widget) {
    if (!widget) return;
    WidgetViews()[widget] = this;
    // Remembered so that FreeMembers can erase the map entry; it does so by address and does not
    // touch the widget.
    iExtraWidgets.push_back(widget);
}

NimbView* NimbView::FromWidget(const QWidget* widget) {
    const auto& map = WidgetViews();
    // Climbs to the nearest registered ancestor, so an inner widget of a compound control, such as
    // a scroll area's viewport, leads to the view that made the control.
    for (; widget; widget = widget->parentWidget()) {
        auto it = map.find(widget);
        if (it != map.end()) return it->second;
    }
    return nullptr;
}

// Searches depth first and leaves this view itself out. Where identifiers repeat, the first match
// wins, and a subview's whole branch comes before its next sibling.
NimbView* NimbView::FindSubview(uint32_t identifier) const {
    for (NimbView* view : iSubviews) {
        if (view->GetIdentifier() == identifier) return view;
        if (NimbView* found = view->FindSubview(identifier)) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------- geometry

QRect NimbView::GetFrame() { return GetWidget() ? GetWidget()->geometry() : QRect(); }

void NimbView::SetFrame(const QRect& frame) {
    if (QWidget* widget = GetWidget()) widget->setGeometry(frame);
}

void NimbView::MoveTo(int32_t x, int32_t y) {
    QRect frame = GetFrame();
    frame.moveTo(x, y);
    SetFrame(frame);
}

void NimbView::SetSize(int32_t width, int32_t height) {
    QRect frame = GetFrame();
    frame.setSize(QSize(std::max(width, 0), std::max(height, 0)));
    SetFrame(frame);
}

QSize NimbView::GetSize() { return GetFrame().size(); }

void NimbView::GetAutoResize(bool& outHorizontal, bool& outVertical) const {
    outHorizontal = iResizeH;
    outVertical = iResizeV;
}

void NimbView::SetAutoResize(bool horizontal, bool vertical) {
    iResizeH = horizontal;
    iResizeV = vertical;
}

// Passes the change in size on to subviews by their flags. When the width goes from 200 to 260, dx
// is 60: a subview with iResizeH grows from 80 to 140, and one with iMoveH at x 120 goes to 180.
// Widths and heights stop at 0, so one that shrank past that does not get its old size back when
// the view grows again.
void NimbView::HandleResize(const QSize& oldSize, const QSize& newSize) {
    // The first resize of a new widget has no old size to follow.
    if (!oldSize.isValid()) return;
    const int dx = newSize.width() - oldSize.width();
    const int dy = newSize.height() - oldSize.height();
    if (dx == 0 && dy == 0) return;
    for (NimbView* view : iSubviews) {
        if (!view->iResizeH && !view->iResizeV && !view->iMoveH && !view->iMoveV) continue;
        QRect frame = view->GetFrame();
        if (view->iResizeH) frame.setWidth(std::max(frame.width() + dx, 0));
        if (view->iResizeV) frame.setHeight(std::max(frame.height() + dy, 0));
        if (view->iMoveH) frame.translate(dx, 0);
        if (view->iMoveV) frame.translate(0, dy);
        view->SetFrame(frame);
    }
}

// ---------------------------------------------------------------- state

namespace {
// A view's widget that no superview holds (yet, or any more): shown, Qt
// would make it a window of its own. Windows keep their own SetVisible.
bool IsLooseChild(const QWidget& widget) { return !widget.parentWidget(); }
}  // namespace

void NimbView::SetVisible(bool visible) {
    iVisible = visible;
    QWidget* widget = GetWidget();
    if (!widget) return;
    // It shows once a superview takes it (AddSubview applies the flag).
    if (visible && IsLooseChild(*widget)) return;
    widget->setVisible(visible);
}

bool NimbView::IsVisible() {
    QWidget* widget = GetWidget();
    if (!widget) return false;
    // isHidden tells the widget's own state even when a parent is not on screen. A loose widget
    // was held back by SetVisible, so the flag answers for it.
    return IsLooseChild(*widget) ? iVisible : !widget->isHidden();
}

void NimbView::SetEnabled(bool enabled) {
    if (QWidget* widget = GetWidget()) widget->setEnabled(enabled);
}

bool NimbView::IsEnabled() { return GetWidget() && GetWidget()->isEnabled(); }

void NimbView::Refresh() {
    if (QWidget* widget = GetWidget()) widget->update();
}

bool NimbView::SetUpdatesEnabled(bool enabled) {
    QWidget* widget = GetWidget();
    if (!widget) return true;
    const bool previous = widget->updatesEnabled();
    widget->setUpdatesEnabled(enabled);
    // The previous state lets nested callers put back what they found.
    return previous;
}

void NimbView::Focus() {
    if (QWidget* widget = GetWidget()) widget->setFocus(Qt::OtherFocusReason);
    // Offscreen and unmapped windows get no focus events; the chain starts here anyway.
    if (NimbApplication* app = NimbApplication::GetApplication()) app->SetTarget(this);
}

bool NimbView::HasFocus() { return GetWidget() && GetWidget()->hasFocus(); }

void NimbView::SetTitle(const NimbWString& title) { iTitle = title; }

void NimbView::SetBackgroundColor(const QColor& color) {
    iBackgroundColor = color;
    ApplyWidgetColors();
}

void NimbView::SetTextColor(const QColor& color) {
    iTextColor = color;
    ApplyWidgetColors();
}

void NimbView::ApplyWidgetColors() {
    QWidget* widget = GetWidget();
    if (!widget) return;
    QPalette palette = widget->palette();
    if (iBackgroundColor.isValid()) {
        palette.setColor(QPalette::Window, iBackgroundColor);
        // Without this Qt would not paint the Window colour behind a child widget.
        widget->setAutoFillBackground(true);
    }
    palette.setColor(QPalette::WindowText, iTextColor);
    palette.setColor(QPalette::Text, iTextColor);
    widget->setPalette(palette);
    widget->update();
}

NimbFont NimbView::GetFont() {
    return GetWidget() ? NimbFont::FromQFont(GetWidget()->font()) : NimbFont();
}

void NimbView::SetFont(const NimbFont& font) {
    if (QWidget* widget = GetWidget()) widget->setFont(font.ToQFont());
}

// ---------------------------------------------------------------- subviews

void NimbView::AddSubview(NimbPtr<NimbView> view) {
    // A view has one superview at a time; to move it, take it out with RemoveSubview first.
    if (!view || view.get() == this || view->iSuperview) return;
    NimbView* added = view.release();
    added->iSuperview = this;
    added->SetNextHandler(this);
    iSubviews.push_back(added);
    QWidget* widget = added->GetWidget();
    QWidget* container = GetContainerWidget();
    // A null container means the subclass places the widget itself in SubviewAdded, as the tab
    // view does.
    if (widget && container) {
        // setParent moves the widget to (0, 0), so its place is saved and set again.
        const QRect frame = widget->geometry();
        // Reparenting hides a widget; the view's own flag says whether it shows.
        widget->setParent(container);
        widget->setGeometry(frame);
        widget->setVisible(added->iVisible);
    }
    SubviewAdded(added);
}

NimbPtr<NimbView> NimbView::RemoveSubview(NimbView* view) {
    auto it = std::find(iSubviews.begin(), iSubviews.end(), view);
    if (it == iSubviews.end()) return nullptr;
    iSubviews.erase(it);
    // The hook runs with the view already out of iSubviews but its widget still in place, so the
    // tab view can find the tab to remove.
    SubviewRemoved(view);
    view->iSuperview = nullptr;
    // A next handler set to something other than this view is left alone.
    if (view->GetNextHandler() == this) view->SetNextHandler(nullptr);
    // This hides the widget but leaves iVisible as it was, so adding the view again restores it.
    // Ownership goes to the caller.
    if (QWidget* widget = view->GetWidget()) widget->setParent(nullptr);
    return NimbPtr<NimbView>(view);
}

void NimbView::SubviewAdded(NimbView*) {}
void NimbView::SubviewRemoved(NimbView*) {}

NimbWindow* NimbView::GetWindow() {
    for (NimbView* view = this; view; view = view->iSuperview)
        if (auto* window = dynamic_cast<NimbWindow*>(view)) return window;
    return nullptr;
}

// ---------------------------------------------------------------- events

void NimbView::Draw(QPainter& painter, const QRect& area) {
    if (iBackgroundColor.isValid()) painter.fillRect(area, iBackgroundColor);
}

bool NimbView::MouseDown(const QPoint&, uint32_t, int32_t) { return false; }
bool NimbView::MouseDrag(const QPoint&, uint32_t) { return false; }
bool NimbView::MouseUp(const QPoint&, uint32_t) { return false; }
QCursor NimbView::GetCursorAt(const QPoint&) { return QCursor(Qt::ArrowCursor); }
bool NimbView::HandleKeyDown(int32_t, uint32_t, const NimbWString&) { return false; }

void NimbView::SetAcceptsDrops(bool accept) {
    if (QWidget* widget = GetWidget()) widget->setAcceptDrops(accept);
}

bool NimbView::CanAcceptDrag(const NimbDragItem&) { return false; }
bool NimbView::ReceiveDrop(const NimbDragItem&, const QPoint&) { return false; }
void NimbView::DragHover(bool) {}

// Starts at the next handler, not at this view, and stops at the first that returns true. A
// handler met twice means the chain runs in a circle, which ends the climb. The application is
// asked last, unless it was already part of the chain.
bool NimbView::SendUpChain(NimbMessage& message) {
    std::unordered_set<const NimbMessageHandler*> visited;
    int steps = 0;
    for (NimbMessageHandler* handler = GetNextHandler(); handler && steps < kMaxChainLength;
         handler = handler->GetNextHandler(), ++steps) {
        if (!visited.insert(handler).second) break;
        message.SetTarget(handler);
        if (handler->HandleMessage(message)) return true;
    }
    NimbApplication* app = NimbApplication::GetApplication();
    if (!app || visited.count(app)) return false;
    message.SetTarget(app);
    return app->HandleMessage(message);
}

// ---------------------------------------------------------------- stream helpers

NimbErr NimbView::ReadOptionalBool(NimbObjStream& stream, const char* name, bool& inOut) {
    if (stream.NextMemberName() != name) return kNoErr;
    bool value = false;
    const NimbErr err = stream.ReadBool(name, value);
    if (err == kNoErr) inOut = value;
    return err;
}

NimbErr NimbView::ReadOptionalInt32(NimbObjStream& stream, const char* name, int32_t& inOut) {
    if (stream.NextMemberName() != name) return kNoErr;
    int32_t value = 0;
    const NimbErr err = stream.ReadInt32(name, value);
    if (err == kNoErr) inOut = value;
    return err;
}

NimbErr NimbView::ReadOptionalWString(NimbObjStream& stream, const char* name, NimbWString& inOut) {
    if (stream.NextMemberName() != name) return kNoErr;
    NimbWString value;
    const NimbErr err = stream.ReadWString(name, value);
    if (err == kNoErr) inOut = value;
    return err;
}

NimbErr NimbView::ReadOptionalString(NimbObjStream& stream, const char* name, NimbString& inOut) {
    if (stream.NextMemberName() != name) return kNoErr;
    NimbString value;
    const NimbErr err = stream.ReadString(name, value);
    if (err == kNoErr) inOut = value;
    return err;
}

NimbErr NimbView::ReadOptionalCode(NimbObjStream& stream, const char* name, uint32_t& inOut) {
    if (stream.NextMemberName() != name) return kNoErr;
    uint32_t value = 0;
    const NimbErr err = stream.ReadCode(name, value);
    if (err == kNoErr) inOut = value;
    return err;
}

QStringList NimbView::SplitLines(const NimbWString& text) {
    // split would turn an empty text into one empty line, which would show as a blank choice.
    // Empty lines inside a text are kept, so they count in the indexes.
    if (text.isEmpty()) return {};
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) line = NimbLocalizer::Localize(line);
    return lines;
}
