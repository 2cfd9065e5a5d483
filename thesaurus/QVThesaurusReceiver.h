#pragma once
// Where the thesaurus's texts go ('ATdc'): down the application's target
// chain, as every command goes, but never from the thesaurus's own windows.
// Choosing a term in the thesaurus window, its search panel or its selection
// dialog makes that window the application's target, while the text is
// meant for the field the user was in before. So the route remembers the
// last view outside those windows that had the focus or was the target, and
// starts the chain there while the target lies in them.
//
// The view is held through its widget: a view that is freed (an editor
// closed) is forgotten, and then nothing receives the text.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class NimbMessage;
class NimbMessageHandler;

class QVThesaurusReceiver {
public:
    // Whether a handler belongs to the thesaurus (its module, panels and
    // the views of its windows).
    using OwnTest = std::function<bool(const NimbMessageHandler*)>;
    explicit QVThesaurusReceiver(OwnTest isOwn);
    ~QVThesaurusReceiver();
    QVThesaurusReceiver(const QVThesaurusReceiver&) = delete;
    QVThesaurusReceiver& operator=(const QVThesaurusReceiver&) = delete;

    // Sends the message down the chain from where the text is meant to go;
    // answers whether a handler took it (for a query: would take it).
    bool Send(NimbMessage& message);

private:
    bool IsOwn(const NimbMessageHandler* handler) const;
    void Note(QWidget* widget);

    OwnTest iIsOwn;
    QPointer<QWidget> iLastOutside;
    std::unique_ptr<QObject> iContext;  // ends the focus connection with the route
};
