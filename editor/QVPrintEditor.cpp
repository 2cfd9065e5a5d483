/*
 * Turns a caption's entries and picture into one tall sheet and moves it past a page-high window
 * one page at a time. Texts grow to their full height first, because the picture area and the page
 * breaks are worked out from the text area's frame. LayoutPicture then sizes the picture area,
 * puts the texts below it, pushes them off page cuts and sets the page view's height. CountPages
 * divides that height into pages, and ShowPage relies on its count. The views belong to the
 * window; only a turned picture is held here.
 */
#include "editor/QVPrintEditor.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "assets/QVPictureRotation.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVEntry.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPrintMgr.h"

NIMB_DEFINE_CLASS(QVPrintEditor, QVEditor)

namespace {

// Taller than any caption a sheet can hold: the measure of a whole caption.
constexpr int kUnboundedHeight = 1 << 20;

// Equal sides count as not wide.
bool IsWide(const QSize& size) { return size.width() > size.height(); }

// Rounds up, and an empty sheet still takes one page: height 1700 on pages of 800 gives 2499 / 800
// = 3. Without a page height the answer is 0, which also keeps the division from failing.
int32_t PagesFor(int32_t height, int32_t pageHeight) {
    if (pageHeight <= 0) return 0;
    return std::max(1, (height + pageHeight - 1) / pageHeight);
}

}  // namespace

QVPrintEditor::QVPrintEditor() = default;

QVPrintEditor::~QVPrintEditor() = default;

// ---- life cycle -------------------------------------------------------------

NimbErr QVPrintEditor::InitFromStream(NimbObjStream& stream) {
    NimbErr err = QVEditor::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs("iFilenameStaticText", iFilenameStaticText);
    (void)stream.ReadReferenceAs("iPictureView", iPictureView);
    (void)stream.ReadReferenceAs("iPrintView", iPrintView);
    (void)stream.ReadReferenceAs("iTextSuperview", iTextSuperview);
    (void)stream.ReadReferenceAs("iPictureSuperview", iPictureSuperview);
    // The single reads are not checked; the stream's error after the last one is the answer.
    return stream.GetError();
}

// The state is reset after the base class has finished, so SetShowsPicture(false) has to come
// after this call or it is lost.
NimbErr QVPrintEditor::FinishCreate() {
    NimbErr err = QVEditor::FinishCreate();
    iPaged = false;
    iPageCount = 0;
    iCurrentPage = 0;
    iShowsPicture = true;
    return err;
}

void QVPrintEditor::FreeMembers() {
    // The views are the window's and go with it; the turned picture is ours,
    // and the picture view shows its own share of it.
    iTurnedPicture.reset();
    iFilenameStaticText = nullptr;
    iPictureView = nullptr;
    iPrintView = nullptr;
    iTextSuperview = nullptr;
    iPictureSuperview = nullptr;
    QVEditor::FreeMembers();
}

bool QVPrintEditor::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPlaceholder) return true;
    return QVEditor::HandleMessage(message);
}

// ---- the sheet ----------------------------------------------------------------

NimbView* QVPrintEditor::GetPageView() const {
    // Without a named page view the first subview of the window's content stands in; the result is
    // null when there is neither, and callers check for that.
    if (iPrintView) return iPrintView;
    NimbWindow* window = GetEditorWindow();
    return window && !window->GetSubviews().empty() ? window->GetSubviews().front() : nullptr;
}

// The picture entry is left out. The fit must follow the loop, since it measures the print texts
// made there.
void QVPrintEditor::MakePrintTexts() {
    for (QVEntry* entry : GetEntryList())
        if (entry->GetFieldId() != kPictureFieldId) entry->CreatePrintTextView();
    FitTextAreaToPrintTexts();
}

void QVPrintEditor::FormatTitles() {
    for (QVEntry* entry : GetEntryList())
        if (entry->GetFieldId() != kPictureFieldId) entry->FormatTitleForPrint();
}

// The preference "Print complete caption" has nothing left to change: a
// caption is always printed whole (FitTextAreaToPrintTexts).
void QVPrintEditor::PrepareScale() {}

// Only a wrapping label is measured, at its present width, so the width must be final before this
// runs. The result is never below the height the text already has.
int32_t QVPrintEditor::PrintTextHeight(NimbStaticText& text) {
    const int32_t height = text.GetSize().height();
    QWidget* widget = text.GetWidget();
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label || !label->wordWrap()) return height;
    // A text that wraps (caption, keywords, supplementary categories) is
    // never cut: it takes the lines it needs.
    const QRect needed =
        QFontMetrics(widget->font())
            .boundingRect(QRect(0, 0, text.GetSize().width(), kUnboundedHeight),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.GetText());
    return std::max(height, needed.height());
}

void QVPrintEditor::FitTextAreaToPrintTexts() {
    if (!iTextSuperview) return;
    // Every entry grows to hold its print text; the views below it move down
    // by the largest growth of the row that ends there. All is worked out in
    // the old coordinates first, then applied.
    std::map<QVEntry*, int32_t> growth;
    std::map<int32_t, int32_t> growthBelow;  // old bottom of a row -> its growth
    for (QVEntry* entry : GetEntryList()) {
        NimbStaticText* text = entry->GetPrintText();
        if (!text || entry->GetSuperview() != iTextSuperview || !entry->IsVisible()) continue;
        const int32_t height = PrintTextHeight(*text);
        const QRect frame = text->GetFrame();
        if (height > frame.height()) text->SetSize(frame.width(), height);
        const QRect box = entry->GetFrame();
        // How far the text's bottom passes the entry's. A text at y 4 needing 40 in an entry 20
        // high gives 24; zero or less means it already fits.
        const int32_t dy = frame.y() + height - box.height();
        if (dy <= 0) continue;
        growth[entry] = dy;
        // Entries that end at the same bottom form one row and share its largest growth: 24 and 10
        // move what follows by 24, not 34.
        int32_t& row = growthBelow[box.y() + box.height()];
        row = std::max(row, dy);
    }
    if (growthBelow.empty()) return;
    for (NimbView* view : iTextSuperview->GetSubviews()) {
        const QRect frame = view->GetFrame();
        int32_t shift = 0;
        // Growths of different rows add up. With rows ending at 30 and 60 that grow by 24 and 10,
        // a view at 30 moves by 24 and one at 60 by 34. A view beside the growing entry starts
        // above its bottom and stays.
        for (const auto& [bottom, dy] : growthBelow)
            if (frame.y() >= bottom) shift += dy;
        view->MoveTo(frame.x(), frame.y() + shift);
        if (auto* entry = dynamic_cast<QVEntry*>(view); entry && growth.count(entry))
            entry->SetSize(frame.width(), frame.height() + growth[entry]);
    }
    int32_t total = 0;
    for (const auto& [bottom, dy] : growthBelow) total += dy;
    const QSize area = iTextSuperview->GetSize();
    iTextSuperview->SetSize(area.width(), area.height() + total);
}

void QVPrintEditor::SetFileName(const NimbWString& name) {
    if (!iFilenameStaticText) return;
    iFilenameStaticText->SetText(name);
    iFilenameStaticText->Refresh();
}

// The size stays 0 by 0 without a print manager, so callers test it before using it.
QSizeF QVPrintEditor::PageSize() {
    double width = 0, height = 0;
    if (QVPrintMgr* printer = QVPrintMgr::GetInstance()) printer->GetPageSize(width, height);
    return QSizeF(width, height);
}

void QVPrintEditor::LayoutPictureArea() {
    if (!iPictureSuperview || !iTextSuperview) return;
    QVEditorMgr* manager = GetManager();
    // Without a manager the picture counts as wanted, but iShowsPicture can still turn it off.
    const bool preview = (!manager || manager->GetPrintPreview()) && iShowsPicture;
    const QRect area = iPictureSuperview->GetFrame();
    QRect text = iTextSuperview->GetFrame();
    if (!preview) {
        iPictureSuperview->Hide();
        // The texts take over the hidden area's top, so no blank band is left on the paper.
        text.moveTop(area.top());
        iTextSuperview->SetFrame(text);
        FitPageViewToTexts();
        return;
    }
    const int32_t mode = manager ? manager->GetPrintPictureMode() : kPictureModeAsLaidOut;
    const QSizeF page = PageSize();
    if ((mode == kPictureModeMostOfPage || mode == kPictureModeWholePage) && page.width() >= 1 &&
        page.height() >= 1) {
        // Said so on purpose: the rest of the page is for the field texts.
        const double share = mode == kPictureModeMostOfPage ? kMostOfPageHeight : 1.0;
        const int32_t bottom = int32_t(std::floor(page.height() * share));
        const int32_t width = int32_t(std::floor(page.width()));
        // Taken from the old frames, before the area grows, so the laid-out distance between
        // picture and texts is kept. A negative gap from overlapping frames is raised to 0 below.
        const int32_t gap = text.top() - (area.y() + area.height());
        // The area keeps its top left corner and reaches to the chosen part of the page. On a page
        // 1000 high with the area at y 50, most of the page ends at 800, so the height is 750. The
        // lower limit of 1 covers an area starting beyond that.
        const QRect grown(area.x(), area.y(), std::max(width - area.x(), 1),
                          std::max(bottom - area.y(), 1));
        iPictureSuperview->SetFrame(grown);
        text.moveTop(grown.y() + grown.height() + std::max(gap, 0));
        iTextSuperview->SetFrame(text);
        if (iPrintView) {
            const QSize size = iPrintView->GetSize();
            iPrintView->SetSize(std::max(size.width(), width), size.height());
        }
    }
    iPictureSuperview->Show();
    // The entry must fill the area, because LayoutPicture centres the picture view by the area's
    // size.
    if (QVEntry* picture = FindEntry(kPictureFieldId))
        picture->SetFrame(QRect(QPoint(0, 0), iPictureSuperview->GetSize()));
    FitPageViewToTexts();
}

void QVPrintEditor::KeepTextsOffPageBreaks() {
    const int32_t pageHeight = int32_t(std::floor(PageSize().height()));
    if (!iTextSuperview || pageHeight <= 0) return;
    // Where the text area lies in the page view, which the pages cut.
    int32_t origin = 0;
    // Adds up the offsets of the text area and its parents below the page view, turning a text's y
    // into a position on the sheet.
    for (NimbView* view = iTextSuperview; view && view != GetPageView();
         view = view->GetSuperview())
        origin += view->GetFrame().y();
    std::vector<NimbView*> texts;
    for (NimbView* view : iTextSuperview->GetSubviews())
        if (view->GetFrame().height() > 0) texts.push_back(view);
    // Top to bottom order is needed because each push counts towards the position of the texts
    // after it.
    std::stable_sort(texts.begin(), texts.end(), [](NimbView* a, NimbView* b) {
        return a->GetFrame().y() < b->GetFrame().y();
    });
    // Each push moves every text from its old top down; worked out in the
    // old coordinates first, then applied.
    std::map<int32_t, int32_t> pushes;  // old top -> how far from there down
    int32_t pushed = 0;
    for (NimbView* view : texts) {
        const QRect frame = view->GetFrame();
        // A text taller than a page starts no push of its own, but still moves with those above
        // it.
        if (frame.height() > pageHeight) continue;
        const int32_t top = origin + frame.y() + pushed;
        // The first cut strictly below the top. With pages of 800, a text at 790 that is 30 high
        // ends at 820, past the cut at 800, and is pushed by 10. One ending exactly at 800 stays.
        const int32_t nextCut = (top / pageHeight + 1) * pageHeight;
        if (top + frame.height() <= nextCut) continue;
        pushes[frame.y()] += nextCut - top;
        pushed += nextCut - top;
    }
    if (pushes.empty()) return;
    for (NimbView* view : iTextSuperview->GetSubviews()) {
        const QRect frame = view->GetFrame();
        int32_t shift = 0;
        // Compared with old tops, so neighbours starting at the same y move together even if only
        // one of them crossed the cut.
        for (const auto& [from, by] : pushes)
            if (frame.y() >= from) shift += by;
        if (shift) view->MoveTo(frame.x(), frame.y() + shift);
    }
    const QSize area = iTextSuperview->GetSize();
    iTextSuperview->SetSize(area.width(), area.height() + pushed);
}

void QVPrintEditor::FitPageViewToTexts() {
    if (!iPrintView || !iTextSuperview) return;
    KeepTextsOffPageBreaks();
    const QRect text = iTextSuperview->GetFrame();
    const QSize size = iPrintView->GetSize();
    // Read after the page breaks are settled, as these lengthen the text area. The width only
    // grows, while the height is set to the text area's bottom and may shrink.
    iPrintView->SetSize(std::max(size.width(), text.x() + text.width()), text.y() + text.height());
}

void QVPrintEditor::LayoutPicture(const QSize& naturalSize) {
    // Must come first: it decides whether the picture area is visible and gives it the size the
    // picture is fitted to.
    LayoutPictureArea();
    if (!iPictureView || !iPictureSuperview || !iPictureSuperview->IsVisible()) return;
    QVEditorMgr* manager = GetManager();
    const QSize area = iPictureSuperview->GetSize();
    QSize size = naturalSize;
    NimbPixMap* picture = iPictureView->GetPicture();
    const bool rotate = !manager || manager->GetPrintRotateToFit();
    if (rotate && picture && !picture->IsNull() && IsWide(size) != IsWide(area)) {
        if (NimbPtr<NimbPixMap> turned = RotatePicture90(picture, true)) {
            // The view gets the new picture before iTurnedPicture lets go of an earlier one. If
            // turning fails, the picture is fitted as it stands.
            iPictureView->SetPicture(turned.get());
            size = QSize(turned->GetWidth(), turned->GetHeight());
            iTurnedPicture = std::move(turned);
        }
    }
    // Reduced to fit the area, never enlarged, and centred in it.
    const QSize shown = QVEditorPictureView::FitSize(size, area);
    iPictureView->SetFrame(QRect((area.width() - shown.width()) / 2,
                                 (area.height() - shown.height()) / 2, shown.width(),
                                 shown.height()));
    // Paper is white around the picture, whatever the screen's colours.
    iPictureView->SetBackgroundColor(Qt::white);
}

// ---- page operations ------------------------------------------------------------

void QVPrintEditor::FitToPages(NimbView* view, int32_t pageHeight) {
    if (!view || pageHeight <= 0) return;
    const QSize size = view->GetSize();
    // Height 1700 with pages of 800 becomes 2400.
    view->SetSize(size.width(), PagesFor(size.height(), pageHeight) * pageHeight);
}

// Call it once the layout is done, since later growth would not be counted. It resets the current
// page number but does not move the page view.
int32_t QVPrintEditor::CountPages(int32_t pageHeight) {
    NimbView* page = GetPageView();
    iPageCount = page ? PagesFor(page->GetSize().height(), pageHeight) : 0;
    iCurrentPage = 0;
    iPaged = iPageCount > 0;
    return iPageCount;
}

bool QVPrintEditor::ShowPage(int32_t page, int32_t pageHeight) {
    NimbView* view = GetPageView();
    // Input that cannot be shown answers true, as the last page does, so a loop over the pages
    // ends.
    if (!view || pageHeight <= 0 || page < 0) return true;
    // Page 2 of height 800 puts the view's top at -1600, bringing the third page to the top of its
    // parent.
    view->MoveTo(view->GetFrame().x(), -page * pageHeight);
    iCurrentPage = page;
    return page + 1 >= iPageCount;
}

void QVPrintEditor::RemovePageContent(NimbView* view) {
    // An empty view is left alone; otherwise one subview goes per call.
    if (!view || view->GetSubviews().empty()) return;
    (void)view->RemoveSubview(view->GetSubviews().front());
}
