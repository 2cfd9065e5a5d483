#pragma once
// A view that scrolls a text upwards, one pixel a step, fading the lines in
// near the bottom edge and out at the top (the about box's credits). Every
// frame is drawn into an off-screen image first. The view steps at idle time
// while it exists, one step every kStepMilliseconds.
//
// The text comes from a program resource: "AboutScroll.txt", or with Control
// and Shift held when the view is built, "AboutScrollFeatures.txt".

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <array>
#include <vector>

#include "nimb/gui/NimbView.h"

class FQScrollText : public NimbView {
    NIMB_DECLARE_CLASS(FQScrollText)
public:
    static constexpr int32_t kMaxLines = 100;
    static constexpr int32_t kLineHeight = 12;
    static constexpr int32_t kStepMilliseconds = 80;
    static constexpr int32_t kFadeSteps = 16;
    static constexpr const char* kCreditsResource = ":/objects/AboutScroll.txt";
    static constexpr const char* kFeaturesResource = ":/objects/AboutScrollFeatures.txt";

    FQScrollText();
    ~FQScrollText() override;

    NimbErr FinishCreate() override;
    void FreeMembers() override;
    // One step when the step interval has passed; answers true.
    bool Idle() override;
    // The tick of the next step.
    NimbIdleTime GetNextIdleTime() override;
    void Draw(QPainter& painter, const QRect& area) override;

    // Reads the resource chosen by the modifier keys.
    virtual void LoadText();
    // Takes a text of its own (8-bit, line feeds end lines).
    void SetText(const QByteArray& text);
    // Fade colours from the view's colours; the text starts below the bottom edge.
    virtual void PrepareFrame();
    // Draws one frame and moves the text up one pixel, whatever the time.
    void Step();

    int32_t CountLines() const { return int32_t(iLineStarts.size()); }
    // The line's bytes (without its line feed); empty outside the table.
    QByteArray GetLine(int32_t index) const;
    int32_t GetScrollOffset() const { return iScrollOffset; }
    const QImage& GetFrame() const { return iFrame; }
    // The fade colour index for a line whose top is at y in a view h high.
    static int32_t FadeIndex(int32_t y, int32_t h);

private:
    void DrawFrame();

    // The text with each line feed replaced by a zero and one zero more at
    // the end, so the last line ends inside the buffer even without a line feed.
    std::vector<char> iBuffer;
    std::vector<int32_t> iLineStarts;
    int32_t iScrollOffset = 0;
    qint64 iLastStep = 0;
    std::array<QColor, kFadeSteps> iFade;
    QImage iFrame;
    bool iFrameDrawn = false;
    bool iIdling = false;
};
