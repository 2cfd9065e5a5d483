#pragma once
// The print manager's connection to the printer: one QPrinter that carries the
// page setup into the print dialog and through the whole job, the page margins,
// the print job itself, the printable area of a page, and the drawing of one
// page of a view tree, scaled from screen pixels to printer dots.
//
// Geometry and resolution always come from the printer the job uses. Margins
// are kept in centimetres (1.0 each at first) and live in memory only.
//
// Dialogs go through an answerer when one is installed (tests, headless runs):
// it gets the printer to set up and answers whether the user confirmed.

#include <QMarginsF>
#include <QRectF>
#include <functional>
#include <memory>

#include "nimb/NimbMessageHandler.h"

class NimbView;
class QPainter;
class QPrinter;
class QVPrintMgr;

class QVPageSetupDialog : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVPageSetupDialog)
public:
    static constexpr uint32_t kCmdPlaceholder = FourCC("AAAA");
    // Views with this identifier are rules: drawn in their own colour (black
    // without one), never on white.
    static constexpr uint32_t kRuleKind = FourCC("LINE");
    // Printer resolutions beyond this are no printer's (dots per inch).
    static constexpr int32_t kMaxResolution = 9600;

    enum class Dialog { kPageSetup, kPrint };
    using DialogAnswerer = std::function<bool(Dialog dialog, QPrinter& printer)>;
    // Empty: the real Qt dialogs.
    static void SetDialogAnswerer(DialogAnswerer answerer);
    // Screen resolution the views are laid out in (dots per inch); 0: the
    // primary screen's logical resolution, 96 without a screen.
    static void SetScreenDpi(double dpi);
    static double GetScreenDpi();

    QVPageSetupDialog();
    ~QVPageSetupDialog() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    void SetPrintMgr(QVPrintMgr* printMgr) { iPrintMgr = printMgr; }
    QVPrintMgr* GetPrintMgr() const { return iPrintMgr; }

    // The page-setup dialog; false when cancelled (nothing changes then).
    virtual bool ShowPageSetup();
    // With the dialog: the print dialog on the one printer object. Without:
    // the printer chosen before (or the default printer at first). False when
    // cancelled or no printer is usable.
    virtual bool ChoosePrinter(bool showDialog);
    virtual bool ConfirmPrint() { return true; }
    // Opens the job; false (and reported by the caller) when the printer
    // refuses to begin. The first page is begun with the document.
    virtual bool BeginDocument(const NimbWString& name);
    // Ends the job; an aborted job is discarded (and its output file removed).
    // False when the printer could not finish a job that was not aborted.
    virtual bool EndDocument();
    void AbortDocument() { iAborted = true; }
    bool IsJobOpen() const { return iJobOpen; }
    // Draws one page: the view moved so the page rectangle lies at the origin,
    // then the print manager's page drawn. False when the printer could not
    // begin the page.
    virtual bool PrintPageOf(NimbView* view, const QRectF& pageRect);
    // The printable area of a page in screen pixels, (0, 0, width, height);
    // false when no printer is usable. Width or height may come out 0 or
    // negative when the margins take the whole paper: callers check.
    virtual bool GetPrintableArea(QRectF& outArea);

    // Margins, left, top, right, bottom, in centimetres.
    QMarginsF GetMargins() const { return iMargins; }
    void SetMargins(const QMarginsF& margins) { iMargins = margins; }
    double GetXScale() const { return iXScale; }
    double GetYScale() const { return iYScale; }
    double GetXResolution() const { return iXResolution; }
    // The printer object (made on first use).
    QPrinter* GetPrinter();

private:
    bool RunDialog(Dialog dialog);
    void DrawViewTree(NimbView* view);
    // `visible`: the part of the superview that shows, in its coordinates.
    void DrawView(NimbView* view, const QRect& visible);

    QVPrintMgr* iPrintMgr = nullptr;  // owns this object
    std::unique_ptr<QPrinter> iPrinter;
    std::unique_ptr<QPainter> iPainter;  // open while the job is
    bool iJobOpen = false;
    bool iPageOpen = false;  // the current page still has to be drawn
    bool iAborted = false;
    QMarginsF iMargins{1.0, 1.0, 1.0, 1.0};
    double iXResolution = 1, iYResolution = 1;
    double iPaperWidth = 1, iPaperHeight = 1;  // printer dots
    double iXScale = 1, iYScale = 1;           // printer dots per screen pixel
    QRectF iPrintableArea;
};
