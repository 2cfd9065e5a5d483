/*
 * Turns each kind of alert into a Request and passes it to Show, which picks who replies and
 * returns that reply unchanged. The note, caution and stop calls drop the answer, while the Ask
 * calls hand it back. Both answerers are process-wide and looked up anew for each alert, so
 * installing one takes effect from the next alert on.
 */
#include "nimb/NimbAlert.h"

#include <QDebug>

#include "nimb/NimbText.h"

namespace {
// A function-local static is built on first call, so it is ready even during another file's static
// initialization.
NimbAlert::Answerer& TestAnswerer() {
    static NimbAlert::Answerer answerer;
    return answerer;
}
NimbAlert::Answerer& DefaultAnswerer() {
    static NimbAlert::Answerer answerer;
    return answerer;
}
}  // namespace

void NimbAlert::SetAnswerer(Answerer answerer) { TestAnswerer() = std::move(answerer); }
void NimbAlert::SetDefaultAnswerer(Answerer answerer) { DefaultAnswerer() = std::move(answerer); }

// With buttons 4 (Yes/No) this gives 7 (No); 1, 3 and unknown numbers give 2 (Cancel).
int32_t NimbAlert::DismissedAnswer(int32_t buttons) {
    switch (buttons) {
        case kButtonsOK:
            return kAnswerOK;
        case kButtonsYesNo:
            return kAnswerNo;
        default:
            return kAnswerCancel;
    }
}

int32_t NimbAlert::Show(const Request& request) {
    // Calling an empty std::function throws, hence the test first.
    if (TestAnswerer()) return TestAnswerer()(request);
    if (DefaultAnswerer()) return DefaultAnswerer()(request);
    qWarning().noquote() << "Alert (no one to answer):" << request.title << request.text;
    return DismissedAnswer(request.buttons);
}

void NimbAlert::Note(const NimbWString& text) {
    (void)Show({Kind::kNote, text, {}, kButtonsOK, kIconInformation, {}});
}
void NimbAlert::Caution(const NimbWString& text) {
    (void)Show({Kind::kCaution, text, {}, kButtonsOK, kIconWarning, {}});
}
void NimbAlert::Stop(const NimbWString& text) {
    (void)Show({Kind::kStop, text, {}, kButtonsOK, kIconStop, {}});
}
// Null becomes an empty text, but the alert still goes out.
void NimbAlert::NoteCString(const char* text) { Note(NimbText::FromLatin1(text ? text : "")); }
void NimbAlert::StopCString(const char* text) { Stop(NimbText::FromLatin1(text ? text : "")); }

int32_t NimbAlert::Ask(const NimbWString& text, const NimbWString& title, int32_t buttons,
                       int32_t icon) {
    return Show({Kind::kAsk, text, title, buttons, icon, {}});
}

int32_t NimbAlert::AskWithButtons(const NimbWString& text, const NimbWString& title,
                                  int32_t buttons, int32_t icon, const QStringList& buttonTexts) {
    return Show({Kind::kAsk, text, title, buttons, icon, buttonTexts});
}

int32_t NimbAlert::AskCString(const char* text, const char* title, int32_t buttons, int32_t icon) {
    return Ask(NimbText::FromLatin1(text ? text : ""), NimbText::FromLatin1(title ? title : ""),
               buttons, icon);
}
