/*
 * Hands a drag to the runner when one is set, else to a QDrag, and returns the action that came
 * back.
 */
#include "nimb/gui/NimbDrag.h"

#include <QDrag>
#include <memory>

#include "nimb/gui/NimbDragItem.h"

namespace {
NimbDrag::Runner& CurrentRunner() {
    static NimbDrag::Runner runner;
    return runner;
}
}  // namespace

Qt::DropAction NimbDrag::Run(QWidget* source, const NimbDragItem& item, Qt::DropActions allowed,
                             Qt::DropAction preferred) {
    if (!source || item.IsEmpty()) return Qt::IgnoreAction;
    // Works on a copy, so a runner that calls SetRunner while it runs does not destroy itself.
    if (const Runner runner = CurrentRunner()) {
        // The runner only borrows the data, which is freed on return.
        const std::unique_ptr<QMimeData> data(item.ToMimeData());
        return runner(source, *data, allowed, preferred);
    }
    // The drag deletes itself once it has ended; it owns the data.
    auto* drag = new QDrag(source);
    drag->setMimeData(item.ToMimeData());
    return drag->exec(allowed, preferred);
}

void NimbDrag::SetRunner(Runner runner) { CurrentRunner() = std::move(runner); }
