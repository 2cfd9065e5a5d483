/*
 * Wraps a QScrollArea around a separate content widget, which GetContainerWidget offers as the
 * parent for subviews' widgets. The content starts empty and gets its size from SetContentSize
 * alone. Both widgets are made together on the first GetWidget call, so the methods that use
 * iContent make that call first.
 */
#include "nimb/gui/NimbScrollView.h"

#include <QScrollArea>
#include <algorithm>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbScrollView, NimbView)

namespace {

Qt::ScrollBarPolicy PolicyOf(NimbScrollView::Bars bars) {
    return bars == NimbScrollView::Bars::kOff ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
}

}  // namespace

NimbScrollView::NimbScrollView() = default;

NimbScrollView::~NimbScrollView() { FreeMembersOnce(); }

QWidget* NimbScrollView::MakeWidget() {
    auto* area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    // The owner decides the content's size; the area only shows it.
    area->setWidgetResizable(false);
    auto* content = new QWidget();
    content->resize(0, 0);
    // The area deletes its content; the QPointer then reads as null instead of dangling.
    area->setWidget(content);
    iContent = content;
    return area;
}

QScrollArea* NimbScrollView::GetArea() { return qobject_cast<QScrollArea*>(GetWidget()); }

QWidget* NimbScrollView::GetContainerWidget() {
    (void)GetWidget();
    return iContent.data();
}

QSize NimbScrollView::GetVisibleSize() {
    QScrollArea* area = GetArea();
    if (!area) return {};
    // This size leaves scroll bars out of account: a frame 200 wide gives 200 even while a
    // vertical bar covers part of it.
    const QSize size = area->maximumViewportSize();
    return QSize(std::max(size.width(), 0), std::max(size.height(), 0));
}

QSize NimbScrollView::GetContentSize() {
    (void)GetWidget();
    return iContent ? iContent->size() : QSize();
}

void NimbScrollView::SetContentSize(const QSize& size) {
    (void)GetWidget();
    if (iContent) iContent->resize(std::max(size.width(), 0), std::max(size.height(), 0));
}

void NimbScrollView::SetScrollBars(Bars horizontal, Bars vertical) {
    QScrollArea* area = GetArea();
    if (!area) return;
    area->setHorizontalScrollBarPolicy(PolicyOf(horizontal));
    area->setVerticalScrollBarPolicy(PolicyOf(vertical));
}
