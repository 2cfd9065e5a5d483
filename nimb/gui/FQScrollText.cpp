/*
 * Scrolls a text up through a view by redrawing it into an off-screen image, one pixel further on
 * at each step. FinishCreate loads the text, prepares colours and image, and only then registers
 * the view for idle time; Idle calls Step when one is due, and Draw copies the image to the
 * screen. The scroll offset ties these together: a line's top is its number times the line height,
 * less the offset.
 */
#include "nimb/gui/FQScrollText.h"

#include <QDateTime>
#include <QFile>
#include <QPainter>

#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbSystem.h"

NIMB_DEFINE_CLASS(FQScrollText, NimbView)

namespace {
// Resource texts are small; anything bigger is not ours.
constexpr qint64 kMaxTextBytes = 1 << 20;

qint64 NowMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

NimbFont ScrollFont() { return NimbFont(QStringLiteral("Arial"), 7); }
}  // namespace

FQScrollText::FQScrollText() = default;

FQScrollText::~FQScrollText() { FreeMembersOnce(); }

NimbErr FQScrollText::FinishCreate() {
    const NimbErr err = NimbView::FinishCreate();
    if (err != kNoErr) return err;
    iLineStarts.clear();
    SetFont(ScrollFont());
    LoadText();
    PrepareFrame();
    if (NimbApplication* app = NimbApplication::GetApplication()) {
        // Registered last, since Idle can draw and needs the lines, colours and image in place.
        // Without an application object the text moves only through direct calls of Step.
        app->AddIdler(this);
        iIdling = true;
    }
    return kNoErr;
}

void FQScrollText::FreeMembers() {
    // Only a registered view is taken off the idle list, and before its frame and text go, since
    // Step uses both.
    if (iIdling)
        if (NimbApplication* app = NimbApplication::GetApplication()) app->RemoveIdler(this);
    iIdling = false;
    iFrame = QImage();
    iBuffer.clear();
    iLineStarts.clear();
    NimbView::FreeMembers();
}

void FQScrollText::LoadText() {
    const uint32_t both = NimbApplication::kModControl | NimbApplication::kModShift;
    const bool features = (NimbApplication::GetModifiers() & both) == both;
    QFile file(QLatin1String(features ? kFeaturesResource : kCreditsResource));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) text = file.read(kMaxTextBytes);
    SetText(text);
}

void FQScrollText::SetText(const QByteArray& text) {
    iBuffer.assign(text.begin(), text.end());
    iBuffer.push_back('\0');
    iLineStarts.clear();
    const int32_t end = int32_t(text.size());
    int32_t start = 0;
    // For a, line feed, b the starts are 0 and 2, and the last line ends at the closing zero. A
    // line feed at the very end adds no empty line; lines past kMaxLines are left out.
    while (start < end && int32_t(iLineStarts.size()) < kMaxLines) {
        iLineStarts.push_back(start);
        int32_t stop = start;
        while (stop < end && iBuffer[size_t(stop)] != '\n') ++stop;
        iBuffer[size_t(stop)] = '\0';  // a line feed, or the closing zero
        start = stop + 1;
    }
}

QByteArray FQScrollText::GetLine(int32_t index) const {
    if (index < 0 || index >= CountLines()) return {};
    return QByteArray(iBuffer.data() + iLineStarts[size_t(index)]);
}

// Index 0 is the background colour, 15 the full text colour. In a view 100 high, a line at y 5
// gets 5, at 50 gets 15, at 80 gets 5, and from 85 down 0, so it cannot be seen there.
int32_t FQScrollText::FadeIndex(int32_t y, int32_t h) {
    if (y < 0) return 0;
    if (y < kFadeSteps) return y;
    if (y < h - 30) return kFadeSteps - 1;
    if (y < h - 15) return h - y - 15;
    return 0;
}

void FQScrollText::PrepareFrame() {
    const QColor back = GetBackgroundColor().isValid() ? GetBackgroundColor() : QColor(Qt::white);
    const QColor text = GetTextColor();
    const int last = kFadeSteps - 1;
    for (int n = 0; n < kFadeSteps; ++n) {
        // From white (255) to black (0), entry 5 is 255 - 255 * 5 / 15 = 170.
        iFade[size_t(n)] = QColor(back.red() + (text.red() - back.red()) * n / last,
                                  back.green() + (text.green() - back.green()) * n / last,
                                  back.blue() + (text.blue() - back.blue()) * n / last);
    }
    const QSize size = GetSize();
    iFrame = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB16);
    iScrollOffset = -size.height();
    // Drawn when first painted: drawing text loads the fonts, which a window
    // that is never shown need not pay for.
    iFrameDrawn = false;
    iLastStep = NowMilliseconds();
}

void FQScrollText::DrawFrame() {
    if (iFrame.isNull()) return;
    iFrameDrawn = true;
    iFrame.fill(iFade[0]);
    QPainter painter(&iFrame);
    painter.setFont(ScrollFont().ToQFont());
    const int32_t w = iFrame.width();
    const int32_t h = iFrame.height();
    for (int32_t n = 0; n < CountLines(); ++n) {
        const int32_t y = -iScrollOffset + kLineHeight * n;
        if (y < -13) continue;
        if (y > h) break;
        painter.setPen(iFade[size_t(FadeIndex(y, h))]);
        painter.drawText(QRect(2, y, w, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromLatin1(GetLine(n)));
    }
}

void FQScrollText::Step() {
    DrawFrame();
    ++iScrollOffset;
    // Ten lines are 120 high: at offset 121 they have left the top, and the text starts again
    // below the bottom edge.
    if (kLineHeight * CountLines() < iScrollOffset) iScrollOffset = -iFrame.height();
    iLastStep = NowMilliseconds();
    Refresh();
}

bool FQScrollText::Idle() {
    if (NowMilliseconds() - iLastStep >= kStepMilliseconds) Step();
    return true;
}

NimbIdleTime FQScrollText::GetNextIdleTime() {
    // With 80 ms left the result is (4800 + 999) / 1000 = 5 ticks, about 83 ms.
    const qint64 left = iLastStep + kStepMilliseconds - NowMilliseconds();
    if (left <= 0) return NimbIdleTime::Now();
    // Ticks of 1/60 s, rounded up: a step never comes early.
    return NimbIdleTime::AtTick(NimbSystem::GetTicks() + uint32_t((left * 60 + 999) / 1000));
}

void FQScrollText::Draw(QPainter& painter, const QRect& /*area*/) {
    if (!iFrameDrawn) DrawFrame();
    if (!iFrame.isNull()) painter.drawImage(0, 0, iFrame);
}
