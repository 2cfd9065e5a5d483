#include "nimb/gui/NimbWindowWidget.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include "nimb/gui/NimbViewWidget.h"
#include "nimb/gui/NimbWindow.h"

NimbWindowWidget::NimbWindowWidget(NimbWindow* window)
    : QDialog(nullptr, Qt::Window), iWindow(window), iContent(new NimbViewWidget(window, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(iContent);
}

void NimbWindowWidget::Detach() {
    iWindow = nullptr;
    iContent->Detach();
}

QMenuBar* NimbWindowWidget::GetMenuBar() {
    if (!iMenuBar) {
        iMenuBar = new QMenuBar(this);
        layout()->setMenuBar(iMenuBar);
    }
    return iMenuBar;
}

void NimbWindowWidget::reject() {
    if (iWindow)
        iWindow->Close();
    else
        QDialog::reject();
}

void NimbWindowWidget::closeEvent(QCloseEvent* event) {
    // The window decides (it may ask to save, or refuse); Close hides it when it agrees.
    event->ignore();
    if (iWindow) iWindow->Close();
}

void NimbWindowWidget::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (iWindow && event->type() == QEvent::ActivationChange && isActiveWindow())
        iWindow->Activated();
}
