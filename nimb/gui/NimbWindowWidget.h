#pragma once
// The top-level widget of a window: a dialog (so that a window can run
// modally) with an optional menu bar above the content the views lie in.
// Closing by the title bar or Escape asks the window, which may refuse.

#include <QDialog>

class NimbWindow;
class NimbViewWidget;
class QMenuBar;

class NimbWindowWidget : public QDialog {
public:
    explicit NimbWindowWidget(NimbWindow* window);
    void Detach();

    NimbViewWidget* GetContent() const { return iContent; }
    // A menu bar of its own (made on first use); menus are shared between windows.
    QMenuBar* GetMenuBar();
    bool HasMenuBar() const { return iMenuBar != nullptr; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    NimbWindow* iWindow;
    NimbViewWidget* iContent;
    QMenuBar* iMenuBar = nullptr;
};
