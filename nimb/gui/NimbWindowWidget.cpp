#include "nimb/gui/NimbWindowWidget.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

#include "nimb/gui/NimbViewWidget.h"
#include "nimb/gui/NimbWindow.h"

NimbWindowWidget::NimbWindowWidget(NimbWindow* window)
    : QWidget(nullptr, Qt::Window), iWindow(window), iContent(new NimbViewWidget(window, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(iContent);
}

void NimbWindowWidget::Detach() {
    iWindow = nullptr;
    iContent->Detach();
    EndModal(NimbWindow::kResultCancel);
}

QMenuBar* NimbWindowWidget::GetMenuBar() {
    if (!iMenuBar) {
        iMenuBar = new QMenuBar(this);
        // The bar belongs to this window on every desktop: a global menu
        // would show only the menus of whichever window was made last.
        iMenuBar->setNativeMenuBar(false);
        layout()->setMenuBar(iMenuBar);
    }
    return iMenuBar;
}

int NimbWindowWidget::RunModal() {
    if (iModalLoop) return NimbWindow::kResultCancel;
    QPointer<NimbWindowWidget> self = this;
    QEventLoop loop;
    iModalLoop = &loop;
    // Qt applies a change of modality when the window is shown next.
    if (isVisible()) hide();
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    const int result = loop.exec(QEventLoop::DialogExec);
    // The widget may have been deleted by what ran inside the loop.
    if (self) {
        iModalLoop = nullptr;
        hide();
        setWindowModality(Qt::NonModal);
    }
    return result;
}

void NimbWindowWidget::EndModal(int result) {
    if (!iModalLoop) return;
    QEventLoop* loop = iModalLoop;
    iModalLoop = nullptr;
    hide();
    loop->exit(result);
}

void NimbWindowWidget::closeEvent(QCloseEvent* event) {
    // The window decides (it may ask to save, or refuse); Close hides it when it agrees.
    event->ignore();
    if (iWindow)
        iWindow->Close();
    else
        EndModal(NimbWindow::kResultCancel);
}

void NimbWindowWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (iWindow && event->type() == QEvent::ActivationChange && isActiveWindow())
        iWindow->Activated();
}

void NimbWindowWidget::keyPressEvent(QKeyEvent* event) {
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (!escape || !iWindow) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (iWindow->IsRunningModal() || iWindow->ClosesOnEscape()) {
        event->accept();
        iWindow->Close();
        return;
    }
    event->ignore();
}
