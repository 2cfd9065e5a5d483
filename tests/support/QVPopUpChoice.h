#pragma once
// Works the pop-up menu a user's action opens (a flyout button's click, a
// right click): the texts it lists, and the item chosen with the keyboard
// (Return on it), as the user does. Header only, like QVButtonSearch.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

class QVPopUpChoice {
public:
    // While `open` runs, the pop-up menu it opens is read into `outTexts`
    // (a separator as "-") and the item named `choose` is chosen; with
    // none of that name (or an empty name) the menu is closed. False when
    // no menu came or nothing was chosen.
    static bool Choose(const std::function<void()>& open, const QString& choose,
                       QStringList* outTexts = nullptr) {
        bool chosen = false;
        int polls = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                if (++polls > 500) poll.stop();
                return;
            }
            poll.stop();
            QAction* wanted = nullptr;
            for (QAction* action : menu->actions()) {
                if (outTexts) outTexts->append(action->isSeparator() ? "-" : action->text());
                if (!wanted && !choose.isEmpty() && action->text() == choose) wanted = action;
            }
            if (!wanted) {
                menu->close();
                return;
            }
            menu->setActiveAction(wanted);
            QTest::keyClick(menu, Qt::Key_Return);
            chosen = true;
        });
        poll.start();
        open();
        return chosen;
    }
};
