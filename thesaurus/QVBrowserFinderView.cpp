/*
 * Sets up the tree widget of one column and sorts the messages sent to it. Font messages go
 * through the column's handler to the browser, which changes all its columns together; other
 * codes, apart from the empty one, go to the base class.
 */
#include "thesaurus/QVBrowserFinderView.h"

#include <QTreeWidget>

#include "editor/QVEditor.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "thesaurus/QVBrowserColumnHandler.h"
#include "thesaurus/QVBrowserView.h"

NIMB_DEFINE_CLASS(QVBrowserFinderView, NimbFinderView)

QVBrowserFinderView::QVBrowserFinderView() = default;
QVBrowserFinderView::~QVBrowserFinderView() { FreeMembersOnce(); }

QWidget* QVBrowserFinderView::MakeWidget() {
    QWidget* widget = NimbFinderView::MakeWidget();
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        // Tab reaches the column's handler (it moves to the search field)
        // instead of moving the focus to the next widget.
        tree->setTabKeyNavigation(true);
        // Rows are flat, one level per column, so no branch marks are needed.
        tree->setRootIsDecorated(false);
        tree->setUniformRowHeights(true);
        // Sideways movement belongs to the browser's own slider, which moves whole columns.
        tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return widget;
}

NimbErr QVBrowserFinderView::InitFromStream(NimbObjStream& stream) {
    const NimbErr err = NimbFinderView::InitFromStream(stream);
    iUpdates = true;
    return err;
}

bool QVBrowserFinderView::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case QVEditor::kMsgNothing:
            return true;
        case QVEditor::kMsgFontChange:
        case QVEditor::kMsgDefaultFont: {
            auto* handler = dynamic_cast<QVBrowserColumnHandler*>(GetHandler());
            QVBrowserView* browser = handler ? handler->GetBrowserView() : nullptr;
            // Without a handler or browser, as after the browser has detached its lists, the
            // message counts as not handled.
            return browser && browser->HandleMessage(message);
        }
        default:
            return NimbFinderView::HandleMessage(message);
    }
}

void QVBrowserFinderView::SetUpdates(bool updates) {
    iUpdates = updates;
    (void)SetUpdatesEnabled(updates);
    // Only switching on redraws, so all changes made meanwhile appear in one go.
    if (updates) Refresh();
}
