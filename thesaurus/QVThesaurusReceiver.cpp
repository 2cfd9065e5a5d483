/*
 * Keeps iLastOutside fresh from two sources, focus changes and the target found by Send, and lends
 * that view the target for one message while the current target is the thesaurus's own.
 */
#include "thesaurus/QVThesaurusReceiver.h"

#include <QApplication>

#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbView.h"

QVThesaurusReceiver::QVThesaurusReceiver(OwnTest isOwn)
    : iIsOwn(std::move(isOwn)), iContext(std::make_unique<QObject>()) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, iContext.get(),
                         [this](QWidget*, QWidget* now) { Note(now); });
}

QVThesaurusReceiver::~QVThesaurusReceiver() = default;

// The application counts as own, so a target that has fallen back to it still leads to the
// remembered view.
bool QVThesaurusReceiver::IsOwn(const NimbMessageHandler* handler) const {
    return handler == NimbApplication::GetApplication() || (iIsOwn && iIsOwn(handler));
}

void QVThesaurusReceiver::Note(QWidget* widget) {
    NimbView* view = widget ? NimbView::FromWidget(widget) : nullptr;
    // Losing focus altogether (null widget) or moving into a thesaurus view keeps the earlier
    // outside view.
    if (view && !IsOwn(view)) iLastOutside = view->GetWidget();
}

bool QVThesaurusReceiver::Send(NimbMessage& message) {
    NimbApplication* app = NimbApplication::GetApplication();
    if (!app) return false;
    NimbMessageHandler* target = app->GetTarget();
    if (!IsOwn(target)) {
        if (auto* view = dynamic_cast<NimbView*>(target)) iLastOutside = view->GetWidget();
        return app->SendToTarget(message);
    }
    NimbView* outside = iLastOutside ? NimbView::FromWidget(iLastOutside) : nullptr;
    if (!outside) return app->SendToTarget(message);
    app->SetTarget(outside);
    // The answer is kept before the target is put back.
    const bool taken = app->SendToTarget(message);
    // The thesaurus window stays the target, unless the receiver moved it.
    if (app->GetTarget() == outside) app->SetTarget(target == app ? nullptr : target);
    return taken;
}
