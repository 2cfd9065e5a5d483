/*
 * Prints a view by borrowing it from its window, cutting it into pages and drawing each page with
 * a header and footer. PrintView drives a job: BeginJob takes the view, picks the printer, lays
 * out the page and counts pages, RunJobLoop draws them one by one, and EndJob closes the document
 * and puts the view back. In batch mode several views share one document, which stays open between
 * calls until SetBatchMode(false). The visible state of the "Printing..." window serves as the
 * cancel flag, so the loop checks it between pages.
 */
#include "shell/QVPrintMgr.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"

NIMB_DEFINE_CLASS(QVPrintMgr, NimbMessageHandler)

namespace {

// Set in FinishCreate and cleared in FreeMembers; null outside that span.
QVPrintMgr* gInstance = nullptr;

constexpr const char* kHeaderKeys[3] = {"PrintMgrHeaderLeftOpt", "PrintMgrHeaderMiddleOpt",
                                        "PrintMgrHeaderRightOpt"};
constexpr const char* kFooterKeys[3] = {"PrintMgrFooterLeftOpt", "PrintMgrFooterMiddleOpt",
                                        "PrintMgrFooterRightOpt"};
constexpr const char* kHeaderLineKey = "PrintMgrHeaderLine";
constexpr const char* kFooterLineKey = "PrintMgrFooterLine";
constexpr const char* kDefaultDocumentName = "Quorvel";
// Gaps around the three cells of a header or footer, in pixels.
constexpr int32_t kCellGap = 5;

bool ValidOption(int32_t option) {
    return option >= QVPrintMgr::kShowNothing && option <= QVPrintMgr::kShowPageText;
}

// Pages needed to cover `length` with pages of `page`: at least one.
int32_t PagesFor(double length, double page) {
    if (length <= page) return 1;
    const double pages = std::ceil(length / page);
    return pages >= double(QVPrintMgr::kMaxPages) ? QVPrintMgr::kMaxPages + 1 : int32_t(pages);
}

// Option bytes as the store keeps them: a raw 32-bit value.
bool ReadRawInt(const NimbPrefSpace& store, const char* key, int32_t& out) {
    if (!store.HasKey(key)) return false;
    const QByteArray bytes = store.GetBytes(key);
    if (bytes.size() != int(sizeof(int32_t))) return false;
    int32_t value = 0;
    memcpy(&value, bytes.constData(), sizeof value);
    out = value;
    return true;
}

}  // namespace

QVPrintMgr::QVPrintMgr() = default;
QVPrintMgr::~QVPrintMgr() = default;

QVPrintMgr* QVPrintMgr::GetInstance() { return gInstance; }

// Reads the members in a fixed order and stops at the first error. The window parts are plain
// references, while iPageSetup is a whole object read from the stream.
NimbErr QVPrintMgr::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbMessageHandler::InitFromStream(stream);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbWindow>("iWindow", iWindow);
    const char* headerNames[3] = {"iHeaderLeft", "iHeaderMiddle", "iHeaderRight"};
    const char* footerNames[3] = {"iFooterLeft", "iFooterMiddle", "iFooterRight"};
    for (int i = 0; i < 3 && err == kNoErr; ++i)
        err = stream.ReadReferenceAs<NimbStaticText>(headerNames[i], iHeaderCells[i]);
    for (int i = 0; i < 3 && err == kNoErr; ++i)
        err = stream.ReadReferenceAs<NimbStaticText>(footerNames[i], iFooterCells[i]);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbView>("iHeaderLine", iHeaderLineView);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbView>("iFooterLine", iFooterLineView);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbView>("iPrintSuperview", iPrintSuperview);
    if (err == kNoErr) err = stream.ReadReferenceAs<NimbWindow>("iCancelDialog", iCancelDialog);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbStaticText>("iCancelDialogTitle", iCancelDialogTitle);
    if (err == kNoErr) {
        NimbPtr<QVPageSetupDialog> pageSetup;
        err = stream.ReadObjectAs<QVPageSetupDialog>("iPageSetup", pageSetup);
        // From here this object owns the page setup through a plain pointer and disposes of it in
        // FreeMembers.
        iPageSetup = pageSetup.release();
    }
    return err;
}

NimbErr QVPrintMgr::FinishCreate() {
    NimbErr err = NimbMessageHandler::FinishCreate();
    if (err != kNoErr) return err;
    // Nothing can be laid out or printed without the page setup, so a resource lacking it is
    // refused before the instance is published.
    if (!iPageSetup) return kErrCorrupt;
    iPageSetup->SetPrintMgr(this);
    gInstance = this;
    // Sets a known state first, so ReadPrefs may skip any key that is missing or malformed.
    SetDefaults();
    iDateText.clear(), iTitle.clear(), iSystemText.clear(), iPageText.clear();
    return kNoErr;
}

// Idempotent. It answers false while a needed view is missing and leaves iSetUp unset, so the next
// call tries again.
bool QVPrintMgr::EnsureSetUp() {
    if (iSetUp) return true;
    // The windows come later in the resource than this object, so this waits
    // until the first use, when every object of the resource is built.
    if (!iWindow || !iPrintSuperview || !iPrintSuperview->GetSuperview() || !iHeaderCells[0] ||
        !iFooterCells[0] || !iHeaderLineView || !iFooterLineView)
        return false;
    // The boxes are not named in the resource; they are found as the parents of the left cells,
    // which is why those two cells are required and the others may be null.
    iHeaderBox = iHeaderCells[0]->GetSuperview();
    iFooterBox = iFooterCells[0]->GetSuperview();
    if (!iHeaderBox || !iFooterBox) return false;
    // The decorations wait outside the window until a job needs them.
    for (NimbView* view : {iHeaderBox, iFooterBox, iHeaderLineView, iFooterLineView}) {
        // Releasing the returned pointer keeps the view alive and passes its ownership to this
        // object.
        if (NimbView* parent = view->GetSuperview()) (void)parent->RemoveSubview(view).release();
    }
    for (NimbView* line : {iHeaderLineView, iFooterLineView}) line->SetBackgroundColor(Qt::black);
    // The "Printing..." window's Cancel comes here.
    if (iCancelDialog) iCancelDialog->SetNextHandler(this);
    // Must be set before Layout, which returns at once while it is false.
    iSetUp = true;
    Layout();
    return true;
}

void QVPrintMgr::FreeMembers() {
    // Another manager may have been created since; its registration must survive this one's end.
    if (gInstance == this) gInstance = nullptr;
    // Takes attached decorations out of the page first, so that disposing of them below cannot
    // leave the page holding freed views.
    DetachHeaderFooter();
    // Detached decorations are ours; before set-up they still sit in the window.
    for (NimbView** view : {&iHeaderBox, &iFooterBox, &iHeaderLineView, &iFooterLineView}) {
        if (iSetUp && *view) (*view)->Dispose();
        *view = nullptr;
    }
    iSetUp = false;
    if (iPageSetup) iPageSetup->Dispose();
    iPageSetup = nullptr;
    iWindow = nullptr;
    iPrintSuperview = nullptr;
    iCancelDialog = nullptr;
    iCancelDialogTitle = nullptr;
    NimbMessageHandler::FreeMembers();
}

bool QVPrintMgr::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kCmdPageSetup:
            if (message.IsEnableQuery()) return true;
            if (!EnsureSetUp()) return true;
            if (iPageSetup) (void)iPageSetup->ShowPageSetup();
            // New margins or paper change the printable area, so the page is laid out again after
            // the dialog.
            Layout();
            return true;
        case kCmdPrintPreview:
            return MsgPrintPreview(message);
        case NimbWindow::kCmdCancel:
            // Cancel in the "Printing..." window: the page loop stops after
            // the page under way and the job is aborted.
            if (!iCancelDialog) return NimbMessageHandler::HandleMessage(message);
            if (!message.IsEnableQuery()) iCancelDialog->Hide();
            return true;
        default:
            return NimbMessageHandler::HandleMessage(message);
    }
}

// Shows no preview of its own: it passes the command on as kCmdPrint to the application's target,
// which decides what to print.
bool QVPrintMgr::MsgPrintPreview(NimbMessage& message) {
    NimbApplication* app = NimbApplication::GetApplication();
    if (app && app->GetState() == NimbApplication::kStateCommandsDisabled) return false;
    NimbMessage print(kCmdPrint, this);
    if (message.IsEnableQuery()) {
        // Asked at every menu update: whether a printer exists is looked up
        // once, never by opening one.
        static const bool hasPrinter = !QPrinterInfo::availablePrinterNames().isEmpty();
        if (!hasPrinter) return true;
        // Without this flag a mere menu update would reach the target as a real print command.
        print.SetEnableQuery(true);
        return app && app->SendToTarget(print);
    }
    if (app) (void)app->SendToTarget(print);
    return true;
}

int32_t QVPrintMgr::GetHeaderOption(int32_t index) const {
    return index >= 0 && index < 3 ? iHeaderOptions[index] : kShowNothing;
}
// An index outside 0 to 2 or an unknown option is ignored and the old value stays, so a damaged
// stored value cannot get in.
void QVPrintMgr::SetHeaderOption(int32_t index, int32_t option) {
    if (index >= 0 && index < 3 && ValidOption(option)) iHeaderOptions[index] = option;
}
int32_t QVPrintMgr::GetFooterOption(int32_t index) const {
    return index >= 0 && index < 3 ? iFooterOptions[index] : kShowNothing;
}
void QVPrintMgr::SetFooterOption(int32_t index, int32_t option) {
    if (index >= 0 && index < 3 && ValidOption(option)) iFooterOptions[index] = option;
}

// Title and date above, system text and page number below, the middle cells empty and both lines
// on.
void QVPrintMgr::SetDefaults() {
    iHeaderOptions[0] = kShowTitle, iHeaderOptions[1] = kShowNothing, iHeaderOptions[2] = kShowDate;
    iFooterOptions[0] = kShowSystemText, iFooterOptions[1] = kShowNothing,
    iFooterOptions[2] = kShowPageText;
    iHeaderLine = iFooterLine = true;
    iHeaderShown = iFooterShown = true;
}

void QVPrintMgr::ReadPrefs(NimbPrefSpace& store) {
    for (int i = 0; i < 3; ++i) {
        int32_t value = 0;
        if (ReadRawInt(store, kHeaderKeys[i], value)) SetHeaderOption(i, value);
        if (ReadRawInt(store, kFooterKeys[i], value)) SetFooterOption(i, value);
    }
    for (auto [key, flag] :
         {std::pair{kHeaderLineKey, &iHeaderLine}, std::pair{kFooterLineKey, &iFooterLine}}) {
        // Only a single byte counts as a flag; a value of any other length leaves the current
        // setting.
        const QByteArray bytes = store.GetBytes(key);
        if (bytes.size() == 1) *flag = bytes[0] != 0;
    }
}

void QVPrintMgr::WritePrefs(NimbPrefSpace& store) const {
    for (int i = 0; i < 3; ++i) {
        // Writes the four raw bytes of the option, the exact size ReadRawInt asks for.
        store.SetBytes(kHeaderKeys[i],
                       QByteArray(reinterpret_cast<const char*>(&iHeaderOptions[i]), 4));
        store.SetBytes(kFooterKeys[i],
                       QByteArray(reinterpret_cast<const char*>(&iFooterOptions[i]), 4));
    }
    store.SetBytes(kHeaderLineKey, QByteArray(1, iHeaderLine ? 1 : 0));
    store.SetBytes(kFooterLineKey, QByteArray(1, iFooterLine ? 1 : 0));
}

// ---------------------------------------------------------------- layout

NimbView* QVPrintMgr::PageView() const {
    // The whole sheet's view: it holds the print superview and, during a job, the header, the
    // footer and their lines.
    return iPrintSuperview ? iPrintSuperview->GetSuperview() : nullptr;
}

// Gives the room for content on one page, without header, footer and lines. The first call may
// trigger the set-up, which does the layout.
void QVPrintMgr::GetPageSize(double& outWidth, double& outHeight) {
    (void)EnsureSetUp();
    outWidth = iPageArea.width();
    outHeight = iPageArea.height();
}

// Stacks header, header line, content, footer line and footer within the printable area. Example:
// height 700, header 30, footer 20 and lines of 2 put the content at 32 with 700 - 30 - 2 - 20 - 2
// = 646 pixels, the footer line at 678 and the footer at 680.
void QVPrintMgr::Layout() {
    if (!iSetUp) return;
    // A row with all three options zero is left out and its height goes to the content.
    iHeaderShown = iHeaderOptions[0] || iHeaderOptions[1] || iHeaderOptions[2];
    iFooterShown = iFooterOptions[0] || iFooterOptions[1] || iFooterOptions[2];
    QRectF printable;
    NimbView* page = PageView();
    // Without a usable printer the frames and iPageArea keep their former values.
    if (!iPageSetup || !page || !iPageSetup->GetPrintableArea(printable)) return;
    const int32_t width = int32_t(std::lround(printable.width()));
    const int32_t height = int32_t(std::lround(printable.height()));
    page->SetSize(std::max(width, 0), std::max(height, 0));
    int32_t top = 0;
    int32_t contentHeight = height;
    if (iHeaderShown) {
        const int32_t h = iHeaderBox->GetFrame().height();
        iHeaderBox->SetFrame(QRect(0, 0, width, h));
        top += h, contentHeight -= h;
    }
    if (iHeaderLine) {
        const int32_t h = iHeaderLineView->GetFrame().height();
        iHeaderLineView->SetFrame(QRect(0, top, width, h));
        top += h, contentHeight -= h;
    }
    const int32_t footerHeight = iFooterShown ? iFooterBox->GetFrame().height() : 0;
    if (iFooterShown) {
        iFooterBox->SetFrame(QRect(0, height - footerHeight, width, footerHeight));
        contentHeight -= footerHeight;
    }
    if (iFooterLine) {
        const int32_t h = iFooterLineView->GetFrame().height();
        iFooterLineView->SetFrame(QRect(0, height - footerHeight - h, width, h));
        contentHeight -= h;
    }
    iPrintSuperview->SetFrame(QRect(0, top, std::max(width, 0), std::max(contentHeight, 0)));
    // Keeps the unclamped sizes, unlike the frame above: CountPages must see a zero or negative
    // value to report that there is no room.
    iPageArea = QRectF(0, 0, width, contentHeight);
    PlaceCells();
}

void QVPrintMgr::PlaceCells() {
    auto place = [](NimbView* box, NimbStaticText* const(&cells)[3]) {
        // Three cells need four gaps. A box 500 wide gives (500 - 20) / 3 = 160 per cell, at x =
        // 5, 170 and 335, so the last ends at 495.
        const int32_t cellWidth = (box->GetFrame().width() - 4 * kCellGap) / 3;
        for (int i = 0; i < 3; ++i) {
            if (!cells[i]) continue;
            const QRect frame = cells[i]->GetFrame();
            cells[i]->SetFrame(
                QRect(kCellGap + i * (cellWidth + kCellGap), frame.y(), cellWidth, frame.height()));
        }
    };
    if (iHeaderShown) place(iHeaderBox, iHeaderCells);
    if (iFooterShown) place(iFooterBox, iFooterCells);
}

// ---------------------------------------------------------------- jobs

void QVPrintMgr::StartCancelRun() {
    // While this is set, a hidden window means the user cancelled.
    iCancelRunActive = true;
    if (iCancelDialog) iCancelDialog->Show();
}

bool QVPrintMgr::IsCancelRunActive() const {
    // Cancel hides the window.
    return iCancelRunActive && (!iCancelDialog || iCancelDialog->IsVisible());
}

void QVPrintMgr::EndCancelRun() {
    // Cleared before the window is hidden, so that this hiding does not count as a cancel in
    // WasCancelled.
    iCancelRunActive = false;
    if (iCancelDialog) iCancelDialog->Hide();
}

void QVPrintMgr::SetBatchMode(bool batch) {
    // Has to come before EndCancelRun below: once the run has ended WasCancelled answers false,
    // and a cancelled batch would be finished instead of discarded.
    if (!batch && iBatchMode) EndBatchDocument();
    iBatchMode = batch;
    // Forgets the choice, so the first view of the next batch shows the print dialog again.
    iPrinterChosen = false;
    if (batch)
        StartCancelRun();
    else
        EndCancelRun();
}

bool QVPrintMgr::WasCancelled() const {
    return iCancelRunActive && iCancelDialog && !iCancelDialog->IsVisible();
}

// Closes the document a batch left open, if there is one. It catches a Cancel that came between
// two views or after a view's last page, when RunJobLoop had nothing left to abort.
void QVPrintMgr::EndBatchDocument() {
    if (!iPageSetup || !iPageSetup->IsJobOpen()) return;
    // A batch the user cancelled is one job cancelled: none of its pages stay.
    if (WasCancelled()) iPageSetup->AbortDocument();
    const bool aborted = WasCancelled();
    if (!iPageSetup->EndDocument() && !aborted)
        ReportFailure("$$$/QVPrintMgr/NoEnd=The printer could not finish the document.");
}

// Answers false when the job failed, was cancelled or could not be set up. The view is lent to the
// page during the call and is back in its parent, with its old frame, on return.
bool QVPrintMgr::PrintView(NimbView* view, bool fitMode) {
    if (!view || !iPageSetup || !EnsureSetUp()) return false;
    iView = view;
    iFitMode = fitMode;
    iJobFailed = false;
    if (iBatchMode) {
        // After a cancel or a failure the cancel run is over, so the remaining views of the batch
        // are refused here, before they are taken from their windows.
        if (!IsCancelRunActive()) return false;
        RunJobLoop();
        // Runs even when BeginJob gave up half-way, because by then the view has been taken and
        // the decorations attached.
        EndJob();
    } else {
        StartCancelRun();
        RunJobLoop();
        EndJob();
        EndCancelRun();
    }
    return !iJobFailed;
}

void QVPrintMgr::RunJobLoop() {
    if (!BeginJob()) return;
    // PrintNextPage also answers false once the last page is done, which is how the loop normally
    // ends.
    while (IsCancelRunActive() && PrintNextPage()) {
        // Lets the "Printing..." window take the Cancel click.
        QCoreApplication::processEvents();
    }
    // A Cancel that arrives after the last page was drawn does not fail the view; only one with
    // pages left to print aborts the document.
    if (!IsCancelRunActive() && iCurrentPage < iPageCount) {
        iPageSetup->AbortDocument();
        iJobFailed = true;
    }
}

void QVPrintMgr::ReportFailure(const char* text) {
    // Makes PrintView answer false and, in a batch, makes EndJob close the shared document.
    iJobFailed = true;
    NimbAlert::Stop(NimbLocalizer::Localize(text));
}

// Prepares everything up to the first page. On false it has ended the cancel run; undoing the rest
// is left to EndJob.
bool QVPrintMgr::BeginJob() {
    iJobReady = false;
    // Must precede TakeView: the title comes from the window the view sits in, and afterwards that
    // would be the print window.
    UpdateHeaderTexts();
    TakeView();
    ShowTitleInCancelWindow();
    AttachHeaderFooter();

    // The views of a batch go into one document, opened by the first of them.
    const bool continuing = iBatchMode && iPageSetup->IsJobOpen();
    bool havePrinter = true;
    if (!continuing && iBatchMode && iPrinterChosen) {
        havePrinter = iPageSetup->ChoosePrinter(false) && iPageSetup->ConfirmPrint();
    } else if (!continuing) {
        havePrinter = iPageSetup->ChoosePrinter(true);
        iPrinterChosen = iPrinterChosen || havePrinter;
    }
    if (!havePrinter) {
        // A cancelled print dialog prints nothing; in batch mode it ends the batch.
        iJobFailed = true;
        EndCancelRun();
        return false;
    }
    // The chosen printer decides the page: lay out again for it.
    Layout();
    // Fitting needs the final page size and must come before the count, which works from the
    // view's new size.
    if (iFitMode) FitViewToPages();
    if (!CountPages()) {
        EndCancelRun();
        return false;
    }
    const NimbWString name = iTitle.isEmpty() ? NimbWString(kDefaultDocumentName) : iTitle;
    if (!continuing && !iPageSetup->BeginDocument(name)) {
        ReportFailure("$$$/QVPrintMgr/NoDocument=The printer could not start the document.");
        EndCancelRun();
        return false;
    }
    iCurrentPage = 0;
    // The part of a page the view does not cover then has the view's own background.
    iPrintSuperview->SetBackgroundColor(iView->GetBackgroundColor());
    iJobReady = true;
    return true;
}

// Sets iPageCount, iColumns and iRows for the current page area, or answers false when nothing can
// be printed. Example: a view of 1300 x 900 on pages of 500 x 700 gives 3 columns and 2 rows, so 6
// pages.
bool QVPrintMgr::CountPages() {
    const double pw = iPageArea.width();
    const double ph = iPageArea.height();
    if (!(pw >= 1.0) || !(ph >= 1.0)) {
        ReportFailure(
            "$$$/QVPrintMgr/NoRoom=The page has no room left for printing. Make the margins "
            "smaller.");
        return false;
    }
    if (iModule) {
        // Reset first, so a module that sets no count yields zero pages instead of the previous
        // job's number. With a module all pages count as a single row.
        iPageCount = 0;
        NimbMessage::Send(this, iModule, kMsgCount);
        iColumns = std::max(iPageCount, 1), iRows = 1;
    } else {
        const QSize size = iView->GetSize();
        iColumns = PagesFor(size.width(), pw);
        iRows = PagesFor(size.height(), ph);
        // The factors are tested before they are multiplied, so an axis over the limit never
        // enters the product.
        iPageCount = (iColumns > kMaxPages || iRows > kMaxPages) ? kMaxPages + 1 : iColumns * iRows;
    }
    if (iPageCount > kMaxPages) {
        ReportFailure("$$$/QVPrintMgr/TooManyPages=The view would need too many pages to print.");
        return false;
    }
    return iPageCount > 0;
}

// Draws the page at iCurrentPage and moves on. False means that the job is not ready, all pages
// are done or the printer refused; only the last reports a failure and aborts.
bool QVPrintMgr::PrintNextPage() {
    if (!iJobReady || iCurrentPage >= iPageCount) return false;
    UpdateTexts();
    ComputePageRect();
    if (!iPageSetup->PrintPageOf(iView, iPageRect)) {
        ReportFailure("$$$/QVPrintMgr/NoPage=The printer could not start a page.");
        iPageSetup->AbortDocument();
        return false;
    }
    ++iCurrentPage;
    return true;
}

// Sets the part of the view the current page shows. With 3 columns and pages of 500 x 700, page
// index 4 is row 1, column 1, so the rectangle starts at (500, 700). A module is asked for its own
// rectangle instead.
void QVPrintMgr::ComputePageRect() {
    if (iModule) {
        NimbMessage::Send(this, iModule, kMsgRect);
        return;
    }
    int32_t row = 0, column = 0;
    GetPageCell(row, column);
    iPageRect = QRectF(column * iPageArea.width(), row * iPageArea.height(), iPageArea.width(),
                       iPageArea.height());
}

// Pages run left to right, then down. The column count is raised to at least 1 so the division
// cannot fail.
void QVPrintMgr::GetPageCell(int32_t& outRow, int32_t& outColumn) const {
    const int32_t columns = std::max(iColumns, 1);
    outRow = iCurrentPage / columns;
    outColumn = iCurrentPage % columns;
}

void QVPrintMgr::EndJob() {
    if (iView && iView->GetSuperview() == iPrintSuperview) {
        // Back out of the print superview (RestoreView puts it in place).
        (void)iPrintSuperview->RemoveSubview(iView).release();
    }
    // A batch keeps its document open for the next view until it ends; a
    // failed view ends the batch, and its document with it.
    const bool keepOpen = iBatchMode && !iJobFailed;
    // Read before EndDocument closes the job: when no document was ever opened, a refusal to end
    // one is not worth an alert.
    const bool wasOpen = iPageSetup->IsJobOpen();
    if (!keepOpen && !iPageSetup->EndDocument() && wasOpen)
        ReportFailure("$$$/QVPrintMgr/NoEnd=The printer could not finish the document.");
    if (iBatchMode && iJobFailed) EndCancelRun();
    DetachHeaderFooter();
    RestoreView();
    // Module and custom title hold for one job only; the next starts again with the plain view and
    // its window's title.
    iModule = nullptr;
    iUseWindowTitle = true;
    iJobReady = false;
}

// Moves the view from its window into the print superview, noting parent and frame for
// RestoreView. Releasing the pointer on removal keeps the view alive during the move.
void QVPrintMgr::TakeView() {
    iFormerParent = iView->GetSuperview();
    iFormerFrame = iView->GetFrame();
    if (iFormerParent) (void)iFormerParent->RemoveSubview(iView).release();
    // The print superview holds it for the job; RestoreView hands it back.
    iPrintSuperview->AddSubview(NimbPtr<NimbView>(iView));
    iViewTaken = true;
}

// Does nothing unless a view was taken, so a second call is harmless. A view that had no parent is
// left without one.
void QVPrintMgr::RestoreView() {
    if (!iViewTaken) return;
    iViewTaken = false;
    if (iView->GetSuperview() == iPrintSuperview)
        (void)iPrintSuperview->RemoveSubview(iView).release();
    iView->SetFrame(iFormerFrame);  // undoes fit mode and the page moves
    if (iFormerParent) iFormerParent->AddSubview(NimbPtr<NimbView>(iView));
    iFormerParent = nullptr;
}

// Rounds each side up to whole pages: with pages 500 wide, 1200 becomes 500 * 2 + 500 = 1500,
// while 1000 stays 1000. A page without room is left for CountPages to report.
void QVPrintMgr::FitViewToPages() {
    const int32_t pw = int32_t(iPageArea.width());
    const int32_t ph = int32_t(iPageArea.height());
    if (pw <= 0 || ph <= 0) return;
    const QSize size = iView->GetSize();
    const int32_t width = pw * (size.width() / pw) + (size.width() % pw ? pw : 0);
    const int32_t height = ph * (size.height() / ph) + (size.height() % ph ? ph : 0);
    iView->SetSize(width, height);
}

// Lends the decorations in use to the page view, which owns them until DetachHeaderFooter. The
// flag keeps a second call from adding them twice.
void QVPrintMgr::AttachHeaderFooter() {
    NimbView* page = PageView();
    if (!page || iDecorationsAttached) return;
    iDecorationsAttached = true;
    if (iHeaderShown) page->AddSubview(NimbPtr<NimbView>(iHeaderBox));
    if (iHeaderLine) page->AddSubview(NimbPtr<NimbView>(iHeaderLineView));
    if (iFooterShown) page->AddSubview(NimbPtr<NimbView>(iFooterBox));
    if (iFooterLine) page->AddSubview(NimbPtr<NimbView>(iFooterLineView));
}

void QVPrintMgr::DetachHeaderFooter() {
    if (!iDecorationsAttached) return;
    iDecorationsAttached = false;
    // Looks at where each view sits, not at the shown flags, because Layout may have changed those
    // flags since the views were attached.
    for (NimbView* view : {iHeaderBox, iHeaderLineView, iFooterBox, iFooterLineView})
        if (view && view->GetSuperview()) (void)view->GetSuperview()->RemoveSubview(view).release();
}

void QVPrintMgr::UpdateHeaderTexts() {
    iSystemText = QStringLiteral("Quorvel");
    iDateText = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    // When the flag is off, a title set beforehand is kept for this job.
    if (iUseWindowTitle) {
        NimbWindow* window = iView ? iView->GetWindow() : nullptr;
        iTitle = window ? window->GetTitle() : NimbWString();
    }
    iPageText.clear();
}

void QVPrintMgr::ShowTitleInCancelWindow() {
    if (iCancelDialog) iCancelDialog->SetTitle(iTitle);
    if (iCancelDialogTitle) iCancelDialogTitle->SetText(iTitle);
}

NimbWString QVPrintMgr::GetPageText() const {
    // Pages are counted from 0 inside, so index 0 of 3 reads "Page 1/3" in English.
    return NimbLocalizer::Localize("$$$/Page=Page") +
           QStringLiteral(" %1/%2").arg(iCurrentPage + 1).arg(iPageCount);
}

// An option without a text of its own gives an empty cell.
NimbWString QVPrintMgr::CellText(int32_t option) const {
    switch (option) {
        case kShowDate:
            return iDateText;
        case kShowTitle:
            return iTitle;
        case kShowSystemText:
            return iSystemText;
        case kShowPageText:
            return iPageText;
        default:
            return {};
    }
}

void QVPrintMgr::UpdateTexts() {
    iPageText = GetPageText();
    // Sent after the page text is made and before the cells are filled, so a text the module
    // changes now still shows on this page.
    if (iModule) NimbMessage::Send(this, iModule, kMsgTitle);
    for (int i = 0; i < 3; ++i) {
        if (iHeaderShown && iHeaderCells[i]) iHeaderCells[i]->SetText(CellText(iHeaderOptions[i]));
        if (iFooterShown && iFooterCells[i]) iFooterCells[i]->SetText(CellText(iFooterOptions[i]));
    }
}
