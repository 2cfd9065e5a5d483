#pragma once
// Tabs: each subview is one page, its title the tab's text. The value is the
// index of the page shown; choosing a tab sends the command.

#include "nimb/gui/NimbControl.h"

class QTabWidget;

class NimbTabView : public NimbControl {
    NIMB_DECLARE_CLASS(NimbTabView)
public:
    NimbTabView();
    ~NimbTabView() override;

    int32_t CountPages();
    NimbView* GetPage(int32_t index) const;
    void SetValue(int32_t index) override;
    // Shows a page as the user would (sends the command).
    void ChoosePage(int32_t index);

protected:
    QWidget* MakeWidget() override;
    QWidget* GetContainerWidget() override { return nullptr; }
    void SubviewAdded(NimbView* view) override;
    void SubviewRemoved(NimbView* view) override;

private:
    QTabWidget* GetTabs();
};
