#include "gallery/QVGalleryStatusLine.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "assets/QVAssetHandler.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/gui/NimbStaticText.h"

namespace {

// The help line empties once it has shown this long and the mouse moved.
constexpr int kHelpLineMilliseconds = 41 * 1000 / 60;

NimbWString Localized(const char* text) { return NimbLocalizer::Localize(text); }

// Empties the help line once it has shown for kHelpLineMilliseconds and the
// mouse has left the place where it was set: a single-shot timer started by
// the hover, then, while the mouse still rests there, the first move, enter
// or leave the program sees. Nothing runs while the line is empty.
class HelpLineTimeout : public QObject {
public:
    explicit HelpLineTimeout(std::function<void()> clear) : iClear(std::move(clear)) {
        iTimer.setSingleShot(true);
        iTimer.setInterval(kHelpLineMilliseconds);
        connect(&iTimer, &QTimer::timeout, this, [this] { Expired(); });
    }
    ~HelpLineTimeout() override { StopWatchingMoves(); }

    void Start() {
        StopWatchingMoves();
        iMouse = QCursor::pos();
        iTimer.start();
    }
    void Stop() {
        iTimer.stop();
        StopWatchingMoves();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QPoint mouse;
        switch (event->type()) {
            case QEvent::MouseMove:
                mouse = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                break;
            case QEvent::Enter:
                mouse = static_cast<QEnterEvent*>(event)->globalPosition().toPoint();
                break;
            case QEvent::Leave:
                mouse = QCursor::pos();
                break;
            default:
                return QObject::eventFilter(watched, event);
        }
        if (mouse != iMouse) {
            StopWatchingMoves();
            iClear();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Expired() {
        if (QCursor::pos() != iMouse) {
            iClear();
            return;
        }
        if (!iWatchingMoves) {
            QCoreApplication::instance()->installEventFilter(this);
            iWatchingMoves = true;
        }
    }
    void StopWatchingMoves() {
        if (!iWatchingMoves) return;
        iWatchingMoves = false;
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

    QTimer iTimer;
    QPoint iMouse;
    bool iWatchingMoves = false;
    std::function<void()> iClear;
};

}  // namespace

QVGalleryStatusLine::QVGalleryStatusLine(QVAssetHandler* const& handler) : iHandler(handler) {}
QVGalleryStatusLine::~QVGalleryStatusLine() = default;

void QVGalleryStatusLine::SetFields(NimbStaticText* count, NimbStaticText* selection,
                                    NimbStaticText* caption) {
    iCountField = count;
    iSelectionField = selection;
    iCaptionField = caption;
}

void QVGalleryStatusLine::DropHelpTimeout() { iHelpLineTimeout.reset(); }

void QVGalleryStatusLine::SetText(NimbStaticText* field, const NimbWString& text) {
    if (field && field->GetText() != text) field->SetText(text);
}

void QVGalleryStatusLine::UpdateCountText() {
    const QVAssetHandler* handler = iHandler;
    // A folder deleted while it is shown leaves an empty gallery: it says
    // why, in the place where the count would be, rather than "0 objects".
    NimbFile* folder = handler ? handler->GetFolder() : nullptr;
    if (folder && !folder->GetPath().isEmpty() && !folder->Exists()) {
        SetText(iCountField, Localized("$$$/QVGallery_FolderGone=The folder “^0” no longer exists.")
                                 .replace(QStringLiteral("^0"), folder->GetName()));
        if (iCountField) {
            if (QWidget* widget = iCountField->GetWidget()) widget->setToolTip(folder->GetPath());
            // Nothing can be selected any more: the notice takes the
            // selection's place too, so the folder's name is not cut off.
            if (iSelectionField) {
                SetText(iSelectionField, {});
                QRect frame = iCountField->GetFrame();
                frame.setRight(std::max(frame.right(), iSelectionField->GetFrame().right()));
                iCountField->SetFrame(frame);
            }
        }
        return;
    }
    const int32_t n = handler ? handler->GetCount() - handler->CountRemovedItems() : 0;
    const NimbWString unit =
        n != 1 ? Localized("$$$/objects=objects") : Localized("$$$/object=object");
    SetText(iCountField, QString::number(n) + QStringLiteral(" ") + unit);
}

void QVGalleryStatusLine::UpdateSelectionText() {
    const QVAssetHandler* handler = iHandler;
    const int32_t n = handler ? handler->GetSelectedCount() : 0;
    NimbWString text;
    if (n == 1)
        text = QStringLiteral("1 ") + Localized("$$$/selected object=selected object");
    else if (n > 1)
        text = QString::number(n) + QStringLiteral(" ") +
               Localized("$$$/selected objects=selected objects");
    SetText(iSelectionField, text);
}

void QVGalleryStatusLine::SetHelpText(const NimbWString& text) {
    auto* timeout = static_cast<HelpLineTimeout*>(iHelpLineTimeout.get());
    if (text.isEmpty()) {
        if (timeout) timeout->Stop();
    } else if (QCoreApplication::instance()) {
        if (!timeout) {
            iHelpLineTimeout = std::make_unique<HelpLineTimeout>([this] { SetHelpText({}); });
            timeout = static_cast<HelpLineTimeout*>(iHelpLineTimeout.get());
        }
        timeout->Start();
    }
    SetText(iCaptionField, text);
}
