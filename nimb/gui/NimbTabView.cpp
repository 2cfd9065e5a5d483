/*
 * Turns subviews into the pages of a QTabWidget. GetContainerWidget returns null, so AddSubview
 * leaves the placing to SubviewAdded, which adds the tab. Signals are blocked while pages come and
 * go or SetValue runs, so only a change of tab by the user or ChoosePage reaches UserChangedValue.
 */
#include "nimb/gui/NimbTabView.h"

#include <QSignalBlocker>
#include <QTabWidget>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbTabView, NimbControl)

NimbTabView::NimbTabView() = default;
NimbTabView::~NimbTabView() { FreeMembersOnce(); }

QWidget* NimbTabView::MakeWidget() {
    auto* tabs = new QTabWidget();
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                     [this](int index) { UserChangedValue(index); });
    return tabs;
}

QTabWidget* NimbTabView::GetTabs() { return static_cast<QTabWidget*>(GetWidget()); }

void NimbTabView::SubviewAdded(NimbView* view) {
    QTabWidget* tabs = GetTabs();
    if (!tabs || !view->GetWidget()) return;
    const QSignalBlocker blocker(tabs);
    tabs->addTab(view->GetWidget(), view->GetTitle());
    view->GetWidget()->show();
    // While pages load one by one, a resource value of 2 falls back to page 0 for the first two
    // and takes hold with the third.
    SetValue(iResourceValue);
}

void NimbTabView::SubviewRemoved(NimbView* view) {
    QTabWidget* tabs = GetTabs();
    if (!tabs || !view->GetWidget()) return;
    const QSignalBlocker blocker(tabs);
    const int index = tabs->indexOf(view->GetWidget());
    // removeTab does not delete the page's widget, which still belongs to its view.
    if (index >= 0) tabs->removeTab(index);
    SetValue(tabs->currentIndex());
}

int32_t NimbTabView::CountPages() { return GetTabs() ? GetTabs()->count() : 0; }

NimbView* NimbTabView::GetPage(int32_t index) const {
    return index >= 0 && size_t(index) < GetSubviews().size() ? GetSubviews()[size_t(index)]
                                                              : nullptr;
}

void NimbTabView::SetValue(int32_t index) {
    if (index < 0 || index >= CountPages()) index = CountPages() > 0 ? 0 : -1;
    NimbControl::SetValue(index);
    if (QTabWidget* tabs = GetTabs(); tabs && index >= 0) {
        const QSignalBlocker blocker(tabs);
        tabs->setCurrentIndex(index);
    }
}

void NimbTabView::ChoosePage(int32_t index) {
    // Signals stay on here, so currentChanged sends the command; choosing the page already shown
    // sends nothing.
    if (QTabWidget* tabs = GetTabs(); tabs && index >= 0 && index < tabs->count())
        tabs->setCurrentIndex(index);
}
