#include "editor/QVEditorStatusLine.h"

#include <QLabel>
#include <algorithm>

#include "editor/QVPopupWindow.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"

namespace {
// Room between the last toolbar button and the line, and at its right end.
constexpr int kGap = 12;
constexpr int kMinWidth = 120;
constexpr int kLineHeight = 18;
}  // namespace

NimbStaticText* QVEditorStatusLine::Find(const NimbWindow* window) {
    return window ? dynamic_cast<NimbStaticText*>(window->FindSubview(kIdentifier)) : nullptr;
}

NimbStaticText* QVEditorStatusLine::Make(NimbWindow* window) {
    // The line belongs to the window, laid over the free end of the toolbar:
    // the toolbar rebuilds its own buttons and would drop a view put into it.
    NimbView* toolbar = window->FindSubview(kToolbarIdentifier);
    const QSize size = window->GetSize();
    QRect frame;
    if (toolbar) {
        const QRect bar = toolbar->GetFrame();
        int left = 0;
        for (NimbView* view : toolbar->GetSubviews())
            left = std::max(left, view->GetFrame().right() + 1);
        left += bar.left() + kGap;
        // Clear of the path button in the window's top right corner.
        int right = bar.right() - kGap;
        if (auto* popup = dynamic_cast<QVPopupWindow*>(window); popup && popup->GetPathButton())
            right = std::min(right, popup->GetPathButton()->GetFrame().left() - kGap);
        // Two lines high, so a long note wraps in place.
        frame = QRect(left, bar.top() + 2, std::max(right - left, kMinWidth),
                      std::max(bar.height() - 4, kLineHeight));
    } else {
        frame = QRect(kGap, std::max(size.height() - kLineHeight - 2, 0),
                      std::max(size.width() - 2 * kGap, kMinWidth), kLineHeight);
    }
    auto made = MakeNimb<NimbStaticText>();
    made->SetIdentifier(kIdentifier);
    made->SetFrame(frame);
    made->SetAutoResize(true, false);
    if (auto* label = qobject_cast<QLabel*>(made->GetWidget())) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFocusPolicy(Qt::NoFocus);
    }
    NimbStaticText* line = made.get();
    window->AddSubview(NimbPtr<NimbView>(made.release()));
    return line;
}

void QVEditorStatusLine::Show(NimbWindow* window, const NimbWString& text) {
    if (!window) return;
    NimbStaticText* line = Find(window);
    if (!line) {
        if (text.isEmpty()) return;
        line = Make(window);
    }
    line->SetText(text);
    if (QWidget* widget = line->GetWidget()) {
        widget->setToolTip(text);
        widget->setVisible(!text.isEmpty());
        widget->raise();
    }
}

NimbWString QVEditorStatusLine::Text(const NimbWindow* window) {
    NimbStaticText* line = Find(window);
    return line ? line->GetText() : NimbWString();
}
