#pragma once
// Message boxes. Every alert goes through one answerer: tests install one that
// records the texts and answers as scripted; the GUI installs one that shows
// Qt message boxes (SetDefaultAnswerer). With neither, an alert is logged and
// answered as if dismissed: OK for notes, Cancel (or No without a Cancel
// button) for questions.

#include <QStringList>
#include <functional>

#include "nimb/NimbTypes.h"

class NimbAlert {
public:
    // Kinds of alert.
    enum class Kind { kNote, kCaution, kStop, kAsk };
    // Buttons. Fixed numbers, as are icons and answers: plug-ins pass and compare them.
    static constexpr int32_t kButtonsOK = 0;
    static constexpr int32_t kButtonsOKCancel = 1;
    static constexpr int32_t kButtonsYesNoCancel = 3;
    static constexpr int32_t kButtonsYesNo = 4;
    // Icons.
    static constexpr int32_t kIconStop = 16;
    static constexpr int32_t kIconQuestion = 32;
    static constexpr int32_t kIconWarning = 48;
    static constexpr int32_t kIconInformation = 64;
    // Answers.
    static constexpr int32_t kAnswerOK = 1;
    static constexpr int32_t kAnswerCancel = 2;
    static constexpr int32_t kAnswerYes = 6;
    static constexpr int32_t kAnswerNo = 7;

    struct Request {
        Kind kind;
        NimbWString text;
        NimbWString title;
        int32_t buttons;
        int32_t icon;
        // The buttons' own words, in the order of `buttons` (Yes, No, Cancel);
        // empty for the system's standard words.
        QStringList buttonTexts = {};
    };
    using Answerer = std::function<int32_t(const Request&)>;

    static void Note(const NimbWString& text);
    static void Caution(const NimbWString& text);
    static void Stop(const NimbWString& text);
    static void NoteCString(const char* text);
    static void StopCString(const char* text);
    // A question; answers kAnswerYes, kAnswerNo, kAnswerOK or kAnswerCancel.
    static int32_t Ask(const NimbWString& text, const NimbWString& title = {},
                       int32_t buttons = kButtonsYesNo, int32_t icon = kIconQuestion);
    // A question whose buttons carry their own words (see Request::buttonTexts);
    // the answers are those of `buttons`.
    static int32_t AskWithButtons(const NimbWString& text, const NimbWString& title,
                                  int32_t buttons, int32_t icon, const QStringList& buttonTexts);
    // The same with 8-bit (Latin-1) texts.
    static int32_t AskCString(const char* text, const char* title = nullptr,
                              int32_t buttons = kButtonsYesNo, int32_t icon = kIconQuestion);

    // Test answerer: takes precedence over the default one. Empty removes it.
    static void SetAnswerer(Answerer answerer);
    // The GUI's answerer (real dialogs). Empty removes it.
    static void SetDefaultAnswerer(Answerer answerer);
    // What an unanswered request gets.
    static int32_t DismissedAnswer(int32_t buttons);

private:
    static int32_t Show(const Request& request);
};
