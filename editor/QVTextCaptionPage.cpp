/*
 * Builds the caption page as a tree of subviews, from top to bottom. Build carries a running y:
 * AddPicture and AddGroup place their views at the top they are given and answer the top for
 * whatever follows, while AddRule answers nothing and Build steps past the rule itself. The page
 * width must be set before any group is added, because AddGroup reads it back to place the right
 * column. The height is settled last, once the final y is known.
 */
#include "editor/QVTextCaptionPage.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "assets/QVPictureRotation.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEditorPictureView.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryControl.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbPixMap.h"
#include "nimb/gui/NimbFont.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbView.h"
#include "shell/QVPageSetupDialog.h"

namespace {

// Rows of one or two fields (left column, right column; 0: none), in three
// groups: headline, caption, writer; object name, priority, date,
// transmission, category, supplementary categories, credit, source, author;
// city.
using Row = std::array<int32_t, 2>;
// The numbers are field ids, used both to find a field's title and to fetch its value. {3, 0} is a
// row with field 3 on the left and nothing on the right.
constexpr Row kFirstGroup[] = {{3, 0}, {1, 0}, {2, 0}};
constexpr Row kSecondGroup[] = {{10, 18}, {11, 15}, {16, 17}, {7, 8}, {5, 0}};
constexpr Row kThirdGroup[] = {{12, 0}};
constexpr const char* kFontFamily = "Helvetica";
// Indexed by the picture mode; the share applies to the page's height as well as its width.
constexpr double kPictureShare[] = {0.5, 0.8, 1.0};

NimbFont PageFont(bool bold) {
    return NimbFont(QString::fromLatin1(kFontFamily), QVTextCaptionPage::kFontSize,
                    bold ? NimbFont::kStyleBold : NimbFont::kStylePlain);
}

NimbStaticText* AddText(NimbView& page, const QRect& frame, const NimbWString& text, bool bold,
                        bool wraps) {
    auto label = MakeNimb<NimbStaticText>();
    (void)label->Init();
    label->SetFrame(frame);
    label->SetFont(PageFont(bold));
    label->SetText(text);
    if (auto* widget = qobject_cast<QLabel*>(label->GetWidget())) widget->setWordWrap(wraps);
    // The plain pointer is taken before the move, since the label is empty afterwards and the page
    // owns the view.
    NimbStaticText* raw = label.get();
    page.AddSubview(std::move(label));
    return raw;
}

void AddRule(NimbView& page, int32_t y, int32_t width) {
    auto rule = MakeNimb<NimbView>();
    (void)rule->Init();
    rule->SetFrame(QRect(0, y, width, QVTextCaptionPage::kRuleHeight));
    rule->SetIdentifier(QVPageSetupDialog::kRuleKind);
    page.AddSubview(std::move(rule));
}

// The height a value needs in the value column: whole lines of its font.
int32_t ValueHeight(const NimbWString& value) {
    // Measured with the same plain font and width that AddGroup gives the value's text. The very
    // tall rectangle leaves the height open, so that only the width forces line breaks.
    const QFontMetrics metrics(PageFont(false).ToQFont());
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, QVTextCaptionPage::kValueWidth, 1 << 20),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, value);
    const int32_t line = std::max(metrics.lineSpacing(), 1);
    // Rounds up to whole lines. With a line spacing of 14, a needed height of 30 gives (30 + 13) /
    // 14 = 3 lines, so 42. An empty value counts as one line, 14, which is then raised to the
    // label height of 16.
    const int32_t lines = std::max(1, (needed.height() + line - 1) / line);
    return std::max(QVTextCaptionPage::kLabelHeight, lines * line);
}

// The rows of one group; the right column starts at half the page width.
// Answers the top of the next row.
int32_t AddGroup(NimbView& page, std::span<const Row> rows, int32_t top, const QVAnpaInfo* iptc,
                 const QVEditorMgr& fields) {
    // Build makes the page at least 520 wide, so half is at least 260, which is where the values
    // of the left column end (90 + 170).
    const int32_t half = page.GetSize().width() / 2;
    int32_t y = top;
    for (const Row& row : rows) {
        int32_t rowHeight = QVTextCaptionPage::kLabelHeight;
        for (size_t column = 0; column < row.size(); ++column) {
            const int32_t id = row[column];
            if (id == 0) continue;
            const QVEntryControl* definition = fields.FindDefinition(id);
            const NimbWString title = definition ? definition->GetDisplayTitle() : NimbWString();
            // A field without a definition still gets its row, with an empty title and a comma as
            // list separator.
            const NimbWString separator =
                definition ? definition->GetListSeparator() : QStringLiteral(", ");
            const NimbWString value = QVEntry::GetIptcValue(id, iptc, nullptr, separator);
            const int32_t height = ValueHeight(value);
            const int32_t x = int32_t(column) * half;
            AddText(page,
                    QRect(x, y, QVTextCaptionPage::kLabelWidth, QVTextCaptionPage::kLabelHeight),
                    title, true, false);
            AddText(
                page,
                QRect(x + QVTextCaptionPage::kValueLeft, y, QVTextCaptionPage::kValueWidth, height),
                value, false, true);
            // The taller of the two columns decides, so the next row clears both values.
            rowHeight = std::max(rowHeight, height);
        }
        // One-line rows follow each other every kRowGap units.
        y += rowHeight + QVTextCaptionPage::kRowGap - QVTextCaptionPage::kLabelHeight;
    }
    return y;
}

// The picture, as wide as the mode says, turned to the box's orientation
// when asked; a copy of it is the page's own.
int32_t AddPicture(NimbView& page, const NimbPixMap& picture, int32_t top,
                   const QVTextCaptionPage::Options& options) {
    // Keeps the mode within the share table, whatever number the caller passed.
    const int32_t mode = std::clamp(options.pictureMode, 0, 2);
    const QSize pageSize = options.pageSize;
    const int32_t boxWidth = int32_t(std::floor(pageSize.width() * kPictureShare[mode]));
    const int32_t boxHeight = int32_t(std::floor(pageSize.height() * kPictureShare[mode]));
    QSize size(picture.GetWidth(), picture.GetHeight());
    NimbPtr<NimbPixMap> turned;
    // Turns the picture only when one of picture and box is wider than high and the other is not.
    // A 300 x 200 picture for a 480 x 640 box is turned; a square one counts as not wide.
    if (options.rotateToFit && (size.width() > size.height()) != (boxWidth > boxHeight))
        turned = RotatePicture90(&picture, true);
    const NimbPixMap& shown = turned ? *turned : picture;
    // Read again because a turned picture has its sides swapped.
    size = QSize(shown.GetWidth(), shown.GetHeight());
    const QSize fitted = QVEditorPictureView::FitSize(size, QSize(boxWidth, boxHeight));
    auto view = MakeNimb<QVEditorPictureView>();
    (void)view->Init();
    view->SetFrame(
        QRect((pageSize.width() - fitted.width()) / 2, top, fitted.width(), fitted.height()));
    view->SetBackgroundColor(Qt::white);
    view->ShowShareOf(&shown);
    page.AddSubview(std::move(view));
    return top + fitted.height() + QVTextCaptionPage::kRowGap;
}

}  // namespace

NimbPtr<NimbView> QVTextCaptionPage::Build(const Options& options, const QVAnpaInfo* iptc,
                                           const NimbPixMap* picture, const QVEditorMgr& fields) {
    auto page = MakeNimb<NimbView>();
    (void)page->Init();
    // Both columns need 2 * (90 + 170) = 520 units, so a page size 400 wide still gives a page 520
    // wide.
    const int32_t width = std::max(options.pageSize.width(), 2 * (kValueLeft + kValueWidth));
    page->SetFrame(QRect(0, 0, width, std::max(options.pageSize.height(), 1)));
    page->SetBackgroundColor(Qt::white);
    int32_t y = 0;
    AddText(*page, QRect(0, y, kLabelWidth, kLabelHeight),
            NimbLocalizer::Localize("$$$/Filename:=Filename:"), true, false);
    AddText(*page, QRect(kValueLeft, y, width - kValueLeft, kLabelHeight), options.fileName, false,
            false);
    y += kRowGap;
    AddRule(*page, y, width);
    y += kRuleHeight + kRowGap;
    // Without a usable picture y stays where it is, and the first group follows the rule directly.
    if (picture && !picture->IsNull()) y = AddPicture(*page, *picture, y, options);
    y = AddGroup(*page, kFirstGroup, y, iptc, fields);
    AddRule(*page, y, width);
    y += kRuleHeight + kRowGap;
    y = AddGroup(*page, kSecondGroup, y, iptc, fields);
    AddRule(*page, y, width);
    y += kRuleHeight + kRowGap;
    y = AddGroup(*page, kThirdGroup, y, iptc, fields);
    // Rows that run past the page size lengthen the page; a short caption keeps the full page
    // height.
    page->SetSize(width, std::max(y, options.pageSize.height()));
    return page;
}
