#pragma once
// The top-level widget of a window: an ordinary window (not a QDialog, so no
// key closes it behind the user's back) with an optional menu bar above the
// content the views lie in. Closing by the title bar asks the window, which
// may refuse. Escape reaches the window only when it wants it: a window
// running modally takes it as Cancel, and a window that closes on Escape
// (ClosesOnEscape) is asked to close; every other window lets it pass.
// A modal run is a local event loop the window ends with EndModal.

#include <QWidget>

class NimbWindow;
class NimbViewWidget;
class QEventLoop;
class QMenuBar;

class NimbWindowWidget : public QWidget {
public:
    explicit NimbWindowWidget(NimbWindow* window);
    void Detach();

    NimbViewWidget* GetContent() const { return iContent; }
    // A menu bar of its own (made on first use); menus are shared between windows.
    QMenuBar* GetMenuBar();
    bool HasMenuBar() const { return iMenuBar != nullptr; }

    // Shows the widget application-modal and runs until EndModal; answers its result.
    int RunModal();
    void EndModal(int result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    NimbWindow* iWindow;
    NimbViewWidget* iContent;
    QMenuBar* iMenuBar = nullptr;
    QEventLoop* iModalLoop = nullptr;  // the running modal loop; on the stack of RunModal
};
