// Times the thesaurus search over 100,000 generated terms, as the search
// panel runs it: the text typed into the panel's field, the pause in typing
// waited out (not timed), then every step of the search until the last
// match is in the list (timed: the steps and the list's refresh).
//
//   thesaurus_search_bench
//
// Prints on standard output, for a text found inside words and as a word,
// searched without case, as whole words, and with case:
//   terms=N               the terms generated
//   entries=E             the entries searched (terms with their groups)
//   matches=M             the matches without case
//   search_ms=X           the search without case
//   whole_ms=Y            the same text as whole words only
//   case_ms=Z             with case
//   steps=S               the steps the search without case took (the
//                         program runs one step per tick of the idle loop)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "app/QVApp.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbTextField.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusSearchHandler.h"

namespace {

int32_t NoUser(const NimbAlert::Request& request) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
    return NimbAlert::DismissedAnswer(request.buttons);
}

// 100 groups of 10 subjects of 100 terms, each term with two synonyms; every
// 997th term has "Lighthouse" as a word in a synonym, every 1,999th inside a
// word of its title. Answers the number of entries below the root; `terms`
// is set to the number of terms.
int FillTerms(QVThesaurusObj& root, int& terms) {
    int entries = 0;
    int number = 0;
    for (int g = 0; g < 100; ++g) {
        QVThesaurusObj* group = root.AddNewChild(QStringLiteral("Group %1").arg(g));
        ++entries;
        for (int s = 0; s < 10; ++s) {
            QVThesaurusObj* subject =
                group->AddNewChild(QStringLiteral("Subject %1.%2").arg(g).arg(s));
            ++entries;
            for (int t = 0; t < 100; ++t, ++number, ++entries) {
                QString title = QStringLiteral("Term number %1").arg(number);
                if (number % 1999 == 0) title += QStringLiteral(" Lighthousekeeper");
                QVThesaurusObj* term = subject->AddNewChild(title);
                term->AddSynonym(QStringLiteral("Synonym of term %1").arg(number));
                term->AddSynonym(number % 997 == 0 ? QStringLiteral("old LIGHTHOUSE")
                                                   : QStringLiteral("Other name %1").arg(number));
            }
        }
    }
    terms = number;
    return entries;
}

uint32_t gTicks = 1;

// One search as the user starts it; answers its milliseconds and steps.
double TimeSearch(QVThesaurusSearchHandler& panel, const QString& text, bool caseSensitive,
                  bool wholeWord, int& steps) {
    panel.GetCaseSensitiveButton()->SetChecked(caseSensitive);
    panel.GetMatchWholeWordButton()->SetChecked(wholeWord);
    panel.GetSearchTextField()->SetText({});
    panel.GetSearchTextField()->TypeText(text);
    gTicks += NimbSystem::GetDoubleClickTicks() + 1;
    QElapsedTimer clock;
    clock.start();
    steps = 0;
    while (panel.IsSearching()) {
        (void)panel.Idle();
        ++steps;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    NimbAlert::SetAnswerer(NoUser);
    NimbSystem::SetTickSource([] { return gTicks; });
    QTemporaryDir work;
    if (!work.isValid() || !QDir().mkpath(work.filePath("bin"))) return 1;
    NimbPtr<QVApp> app(new QVApp());
    app->SetApplicationFolder(work.filePath("bin"));
    app->SetDataFolder(work.filePath("config"));
    if (app->FinishCreate() != kNoErr) return 1;
    app->CreateModules(QVApp::kModuleTessily);
    QVThesaurus2::SetLocalFolder(work.filePath("settings"));
    NimbPtr<NimbModule> module =
        NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
    app->DeliverPostedMessages();
    auto* thesaurus = dynamic_cast<QVThesaurus2*>(module.get());
    QVThesaurusSearchHandler* panel = thesaurus ? thesaurus->GetSearchHandler() : nullptr;
    if (!panel) {
        std::fprintf(stderr, "no search panel\n");
        return 1;
    }
    int terms = 0;
    const int entries = FillTerms(*thesaurus->GetRoot(), terms);
    thesaurus->RefreshView();

    const QString text = QStringLiteral("lighthouse");
    int steps = 0;
    int unused = 0;
    const double search = TimeSearch(*panel, text, false, false, steps);
    const size_t matches = panel->GetResults().size();
    const double whole = TimeSearch(*panel, text, false, true, unused);
    const double withCase = TimeSearch(*panel, QStringLiteral("Lighthouse"), true, false, unused);
    std::printf(
        "terms=%d\nentries=%d\nmatches=%zu\nsearch_ms=%.1f\nwhole_ms=%.1f\ncase_ms=%.1f\nsteps=%"
        "d\n",
        terms, entries, matches, search, whole, withCase, steps);
    module.reset();
    app.reset();
    return 0;
}
