/*
 * Prints views onto paper through one lazily created QPrinter, which the two dialogs, the page
 * measurements and the print job share. GetPrintableArea turns paper size and margins into an area
 * in screen pixels, and stores the scales and paper size that drawing later relies on, so it has
 * to run before pages are printed. A job then goes from BeginDocument through PrintPageOf, once
 * for a page, to EndDocument. PrintPageOf shifts the content so that the wanted part lies at the
 * origin, and DrawView walks the view tree recursively with a QPainter.
 */
#include "shell/QVPageSetupDialog.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbBoxView.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPrintMgr.h"

NIMB_DEFINE_CLASS(QVPageSetupDialog, NimbMessageHandler)

namespace {

constexpr double kCmPerInch = 2.54;
constexpr double kFallbackScreenDpi = 96.0;

// A function-local static is built on first use, so an answerer can be installed even during
// static initialisation.
QVPageSetupDialog::DialogAnswerer& Answerer() {
    static QVPageSetupDialog::DialogAnswerer answerer;
    return answerer;
}

double gScreenDpi = 0;

QWidget* DialogParent() {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    return front ? front->GetWidget() : nullptr;
}

}  // namespace

void QVPageSetupDialog::SetDialogAnswerer(DialogAnswerer answerer) {
    Answerer() = std::move(answerer);
}

// Zero or a negative value drops the override, and GetScreenDpi asks the screen again.
void QVPageSetupDialog::SetScreenDpi(double dpi) { gScreenDpi = dpi; }

double QVPageSetupDialog::GetScreenDpi() {
    if (gScreenDpi > 0) return gScreenDpi;
    // primaryScreen needs a QGuiApplication; without one, or with no usable screen, the fixed
    // fallback applies.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchX();
            if (dpi > 0) return dpi;
        }
    return kFallbackScreenDpi;
}

QVPageSetupDialog::QVPageSetupDialog() = default;
QVPageSetupDialog::~QVPageSetupDialog() = default;

NimbErr QVPageSetupDialog::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    // The member is optional in the stream. Without it iPrintMgr is not set here, and PrintPageOf
    // refuses to print while it is null.
    if (err == kNoErr && stream.NextMemberName() == "iPrintMgr")
        err = stream.ReadReferenceAs<QVPrintMgr>("iPrintMgr", iPrintMgr);
    return err;
}

void QVPageSetupDialog::FreeMembers() {
    // A job still open at this point is cancelled, not completed, so no half-printed document is
    // left as if it were whole.
    if (iJobOpen) {
        iAborted = true;
        (void)EndDocument();
    }
    // The painter goes before the printer because it paints on that device.
    iPainter.reset();
    iPrinter.reset();
    iPrintMgr = nullptr;
    NimbMessageHandler::FreeMembers();
}

bool QVPageSetupDialog::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == NimbMessageHandler::kCmdPlaceholder) return true;
    return NimbMessageHandler::HandleMessage(message);
}

QPrinter* QVPageSetupDialog::GetPrinter() {
    if (!iPrinter) {
        iPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Margins are ours: the painter's origin is the paper's corner.
        iPrinter->setFullPage(true);
    }
    return iPrinter.get();
}

bool QVPageSetupDialog::RunDialog(Dialog dialog) {
    QPrinter* printer = GetPrinter();
    // An installed answerer replaces the real dialog entirely and may change the printer just as
    // the user would.
    if (Answerer()) return Answerer()(dialog, *printer);
    // Widget dialogs need a QApplication. Without one the answer is the same as a cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // The parent window may go away while the dialog runs.
    if (dialog == Dialog::kPageSetup) {
        // If the parent is destroyed during exec it takes the box with it; the QPointer then
        // becomes null and the delete below does nothing.
        QPointer<QPageSetupDialog> box = new QPageSetupDialog(printer, DialogParent());
        const bool accepted = box->exec() == QDialog::Accepted;
        delete box.data();
        return accepted;
    }
    QPointer<QPrintDialog> box = new QPrintDialog(printer, DialogParent());
    box->setOption(QAbstractPrintDialog::PrintSelection, false);
    const bool accepted = box->exec() == QDialog::Accepted;
    delete box.data();
    return accepted;
}

bool QVPageSetupDialog::ShowPageSetup() {
    QPrinter* printer = GetPrinter();
    const QMarginsF before = printer->pageLayout().margins(QPageLayout::Millimeter);
    // iMargins holds centimetres and the printer is given millimetres: 2.5 becomes 25 here, and is
    // divided back by 10 once the dialog is accepted.
    printer->setPageMargins(iMargins * 10.0, QPageLayout::Millimeter);
    if (!RunDialog(Dialog::kPageSetup)) {
        // A cancel puts the printer's own earlier margins back; iMargins was not touched.
        printer->setPageMargins(before, QPageLayout::Millimeter);
        return false;
    }
    iMargins = printer->pageLayout().margins(QPageLayout::Millimeter) / 10.0;
    return true;
}

bool QVPageSetupDialog::ChoosePrinter(bool showDialog) {
    // The printer must not change under a running job.
    if (iJobOpen) return false;
    QPrinter* printer = GetPrinter();
    if (showDialog && !RunDialog(Dialog::kPrint)) return false;
    return printer->isValid();
}

bool QVPageSetupDialog::BeginDocument(const NimbWString& name) {
    // Beginning again while a job is open joins that job; the new name is ignored.
    if (iJobOpen) return true;
    QPrinter* printer = GetPrinter();
    printer->setDocName(name);
    printer->setFullPage(true);
    iPainter = std::make_unique<QPainter>();
    if (!iPainter->begin(printer)) {
        iPainter.reset();
        return false;
    }
    iJobOpen = true;
    // Starting the painter already opens the first sheet, so the first PrintPageOf must not ask
    // for another one.
    iPageOpen = true;
    iAborted = false;
    return true;
}

bool QVPageSetupDialog::EndDocument() {
    bool finished = true;
    if (iJobOpen && iPainter) {
        const bool aborted = iAborted;
        // The abort has to come before the painter ends, while there is still a job to cancel.
        if (aborted) (void)iPrinter->abort();
        // A cancelled job counts as finished whatever end() answers; only a failed normal job
        // returns false.
        finished = iPainter->end() || aborted;
        // A printer that cannot abort (a PDF file) still wrote its pages:
        // a cancelled job leaves no document behind.
        if (aborted && iPrinter->outputFormat() == QPrinter::PdfFormat &&
            !iPrinter->outputFileName().isEmpty())
            QFile::remove(iPrinter->outputFileName());
    }
    iPainter.reset();
    iJobOpen = false;
    iPageOpen = false;
    iAborted = false;
    return finished;
}

// On failure outArea and the stored measurements keep their earlier values.
bool QVPageSetupDialog::GetPrintableArea(QRectF& outArea) {
    QPrinter* printer = GetPrinter();
    if (!printer->isValid()) return false;
    const int resolution = printer->resolution();
    if (resolution <= 0 || resolution > kMaxResolution) return false;
    // In inches, not whole dots: rounding the paper would shave a pixel off the page.
    const QRectF paper = printer->pageLayout().fullRect(QPageLayout::Inch);  // orientation applied
    const double screenDpi = GetScreenDpi();
    iXResolution = iYResolution = resolution;
    iPaperWidth = paper.width() * resolution;
    iPaperHeight = paper.height() * resolution;
    // Printer dots for one screen pixel: 1200 dpi against a 96 dpi screen gives 12.5.
    iXScale = iXResolution / screenDpi;
    iYScale = iYResolution / screenDpi;
    // Paper less both margins, in dots, then scaled to screen pixels. Paper 8.5 inches wide at
    // 1200 dpi is 10200 dots; margins of 2.54 cm take 1200 each, and 7800 / 12.5 leaves 624
    // pixels, which is 6.5 inches at 96 dpi.
    const double width = (iPaperWidth - iXResolution * iMargins.left() / kCmPerInch -
                          iXResolution * iMargins.right() / kCmPerInch) /
                         iXScale;
    const double height = (iPaperHeight - iYResolution * iMargins.top() / kCmPerInch -
                           iYResolution * iMargins.bottom() / kCmPerInch) /
                          iYScale;
    iPrintableArea = QRectF(0, 0, width, height);
    outArea = iPrintableArea;
    return true;
}

bool QVPageSetupDialog::PrintPageOf(NimbView* view, const QRectF& pageRect) {
    if (!iJobOpen || !view || !iPrintMgr) return false;
    // The flag is set only for the sheet BeginDocument opened, so from the second page on a new
    // sheet is requested first.
    if (!iPageOpen && !iPrinter->newPage()) return false;
    iPageOpen = false;
    // Moving the view by the negated page origin brings that page to the top left: a page starting
    // at y = 800 puts the view at y = -800. The view is not moved back afterwards.
    view->MoveTo(int32_t(std::lround(-pageRect.x())), int32_t(std::lround(-pageRect.y())));
    NimbView* content = iPrintMgr->GetPrintSuperview();
    if (content && content->GetSuperview()) DrawViewTree(content->GetSuperview());
    return true;
}

void QVPageSetupDialog::DrawViewTree(NimbView* view) {
    if (!iPainter) return;
    QPainter& painter = *iPainter;
    painter.save();
    // The clip is the paper in printer dots, so it must be set before the translation and scale
    // change the units.
    painter.setClipRect(QRectF(0, 0, iPaperWidth, iPaperHeight));
    painter.translate(iXResolution * iMargins.left() / kCmPerInch,
                      iYResolution * iMargins.top() / kCmPerInch);
    painter.scale(iXScale, iYScale);
    const QRect frame = view->GetFrame();
    // The page view is drawn at the origin wherever it sits in its window.
    painter.translate(-frame.x(), -frame.y());
    DrawView(view, frame);
    painter.restore();
}

void QVPageSetupDialog::DrawView(NimbView* view, const QRect& visible) {
    // Views are drawn as vectors, never through the widgets: a widget rendered
    // onto a printer becomes a screen-resolution picture.
    if (!view->IsVisible()) return;
    // The frame and the visible rectangle are both in the superview's coordinates.
    const QRect frame = view->GetFrame();
    // Views off the page are left out, not only clipped: a clipped text would
    // still be in the document.
    const QRect shown = visible.intersected(frame);
    // Returning here also drops all subviews, and comes before the save so that save and restore
    // stay paired.
    if (shown.isEmpty()) return;
    QPainter& painter = *iPainter;
    const QRect bounds(0, 0, frame.width(), frame.height());
    painter.save();
    painter.translate(frame.x(), frame.y());
    // Intersecting keeps the clips of the enclosing views in force, so a subview cannot paint
    // outside its parent.
    painter.setClipRect(bounds, Qt::IntersectClip);
    const bool isLine = view->GetIdentifier() == kRuleKind;
    if (isLine) {
        const QColor color = view->GetBackgroundColor();
        painter.fillRect(bounds, color.isValid() ? color : QColor(Qt::black));
    } else {
        // Everything but rules prints on white.
        painter.fillRect(bounds, Qt::white);
    }
    NimbWString text;
    bool hasText = false;
    // A label that wraps on the screen wraps on paper, from its top.
    bool wraps = dynamic_cast<NimbTextView*>(view) != nullptr;
    // A label without a QLabel leaves hasText false and so reaches view->Draw below.
    if (auto* label = dynamic_cast<NimbStaticText*>(view)) {
        // A label whose widget is no QLabel draws its text itself (a gallery
        // cell's title, centred and shortened to its width): it does on paper too.
        if (auto* widget = qobject_cast<QLabel*>(view->GetWidget())) {
            text = label->GetText(), hasText = true;
            wraps = widget->wordWrap();
        }
    } else if (auto* field = dynamic_cast<NimbTextField*>(view))
        text = field->GetText(), hasText = true;
    else if (auto* textView = dynamic_cast<NimbTextView*>(view))
        text = textView->GetText(), hasText = true;
    // The view's font, for its text and for views that draw their own.
    QFont font = view->GetWidget() ? view->GetWidget()->font() : QFont();
    // Sizes in screen pixels: the painter's scale takes them to printer dots.
    if (font.pointSizeF() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * GetScreenDpi() / 72.0))));
    painter.setFont(font);
    if (hasText) {
        painter.setPen(view->GetTextColor());
        const int flags = wraps ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap
                                : Qt::AlignLeft | Qt::AlignVCenter;
        painter.drawText(bounds, flags, text);
    } else if (!isLine) {
        view->Draw(painter, bounds);
    }
    auto* box = dynamic_cast<NimbBoxView*>(view);
    if (box && box->IsFramed() && !isLine) {
        painter.setPen(Qt::black);
        // The outline runs along the right and bottom edges of its rectangle, so one pixel less
        // keeps it inside the clip.
        painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    }
    // Subviews come last and so lie over the background and frame. The visible part is moved into
    // this view's coordinates for them: a part at (100, 50) in a view whose frame starts there
    // becomes (0, 0).
    for (NimbView* sub : view->GetSubviews()) DrawView(sub, shown.translated(-frame.topLeft()));
    painter.restore();
}
