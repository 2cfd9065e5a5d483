/*
 * Gives an entry its printed look: a static text carrying the value takes the place of the editing
 * views, and the title becomes a black bold label with a colon. The two steps work on separate
 * views and can run in either order, since the print text takes the title's font without its bold
 * style. The first runs at most once per entry, while every call of FormatTitleForPrint adds
 * another colon and another shift of two pixels.
 */
#include <QFontMetrics>
#include <QLabel>

#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVDateView.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVFlagControl.h"
#include "editor/QVHashTextField.h"
#include "editor/QVTimeView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextView.h"

namespace {

constexpr uint32_t kIdentifierPrintText = FourCC("STXT");
constexpr int32_t kNoLineHeight = 12;

}  // namespace

// ---------------------------------------------------------------- printing

int32_t QVEntry::GetLineHeight(const NimbFont& font) const {
    const QFontMetrics metrics(font.ToQFont());
    return metrics.boundingRect(QStringLiteral("Hg")).height();
}

void QVEntry::CreatePrintTextView() {
    // iPrintText doubles as the mark that the swap is done; a second run would read the frames of
    // views already moved to 1000, 1000.
    if (iPrintText) return;
    NimbView* anchor = iTextField ? static_cast<NimbView*>(iTextField) : iTextView;
    NimbWString value = GetText();
    QRect frame = anchor ? anchor->GetFrame() : QRect();
    const bool dateField = iDateView && iDateView->GetSuperview() == this;
    if (dateField) {
        value = iDateView->GetDisplayText();
        frame = iDateView->GetFrame();
    }
    const int32_t lineHeight = iTitle ? GetLineHeight(iTitle->GetFont()) : kNoLineHeight;
    int32_t top = dateField ? -1 : 5;
    if (iFieldId == 1) top = 4;
    if (iFieldId == 17) top += 14;
    // Rounds the frame to the nearest whole number of lines, less 3: at a line height of 14, a
    // frame of 40 gives 14 * (47 / 14) - 3 = 39. A frame of 20 gives 11, which the max below lifts
    // to one full line.
    const int32_t height = lineHeight > 0
                               ? lineHeight * ((lineHeight / 2 + frame.height()) / lineHeight) - 3
                               : frame.height();
    auto text = MakeNimb<NimbStaticText>();
    text->SetFrame(QRect(frame.x(), top, frame.width(), std::max(lineHeight, height)));
    text->SetText(value);
    text->SetBackgroundColor(GetBackgroundColor());
    text->SetIdentifier(kIdentifierPrintText);
    if (iTitle) {
        NimbFont font = iTitle->GetFont();
        font.RemoveStyle(NimbFont::kStyleBold);
        text->SetFont(font);
    }
    if (auto* label = qobject_cast<QLabel*>(text->GetWidget()))
        label->setWordWrap(iFieldId == 1 || iFieldId == 17 || iFieldId == 19);
    iPrintText = text.get();
    AddSubview(NimbPtr<NimbView>(text.release()));
    for (NimbView* view : {static_cast<NimbView*>(iTextField), static_cast<NimbView*>(iTextView),
                           static_cast<NimbView*>(iDateView)})
        if (view) view->MoveTo(1000, 1000);
}

void QVEntry::FormatTitleForPrint() {
    if (!iTitle) return;
    iTitle->SetText(iTitle->GetText() + QLatin1Char(':'));
    iTitle->SetTextColor(Qt::black);
    NimbFont font = iTitle->GetFont();
    font.AddStyle(NimbFont::kStyleBold);
    iTitle->SetFont(font);
    const QRect frame = iTitle->GetFrame();
    iTitle->MoveTo(frame.x(), frame.y() - 2);
}
