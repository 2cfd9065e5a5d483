// Loads a thesaurus the way the program's start does and times it:
//
//   thesaurus_bench FOLDER [TERMS]        (TERMS default 100000)
//
// Writes a thesaurus of TERMS entries (100 top-level terms, 9 children each,
// the rest spread over their children; every term with a title of about 30
// characters and two synonyms) as the local file in FOLDER, makes the
// thesaurus module over it (window and all, offscreen unless a platform is
// set) and prints on standard output:
//   bytes=B        the size of the thesaurus file
//   terms=N        the entries the module holds after the load (N must be TERMS)
//   blocked_ms=S   how long the start's load command kept the user-interface
//                  thread (the program's start waits only for this)
//   load_ms=X      from the load command until the module's tree is complete
//                  (the loading thread read and parsed the file)
//   parse_ms=P     reading and parsing the file alone, on one thread
//   save_ms=W      writing the thesaurus after one change
//   unchanged=1    a second save without changes left the file alone (0: it did not)
// With QV_THESAURUS_GRAB=FILE.png the window is shown with three levels
// selected and saved there (the whole screen when the platform has one, as
// under Xvfb).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "nimb/NimbAlert.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbModule.h"
#include "nimb/gui/NimbWindow.h"
#include "thesaurus/QVThesaurus2.h"
#include "thesaurus/QVThesaurusBinary.h"
#include "thesaurus/QVThesaurusLoader.h"
#include "thesaurus/QVThesaurusStore.h"

namespace {

// Nothing may wait for a user: every question gets its default answer.
int32_t NoUser(const NimbAlert::Request& request) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.text));
    return NimbAlert::DismissedAnswer(request.buttons);
}

QString Term(int n) {
    return QStringLiteral("Begriff %1 Ortsbezeichnung Muster").arg(n, 6, 10, QLatin1Char('0'));
}

void AddTerm(QVThesaurusObj& parent, int& made) {
    QVThesaurusObj* entry = parent.AddNewChild(Term(made));
    entry->AddSynonym(QStringLiteral("Synonym A %1 lang").arg(made));
    entry->AddSynonym(QStringLiteral("Synonym B %1 länger").arg(made));
    ++made;
}

void BuildTree(QVThesaurusObj& root, int terms) {
    constexpr int kTop = 100;
    constexpr int kChildren = 9;
    int made = 0;
    for (int i = 0; i < kTop && made < terms; ++i) AddTerm(root, made);
    for (int i = 0; i < root.CountChildren(); ++i)
        for (int j = 0; j < kChildren && made < terms; ++j) AddTerm(*root.GetChild(i), made);
    // The rest as grandchildren, round robin over the children.
    std::vector<QVThesaurusObj*> parents;
    for (int i = 0; i < root.CountChildren(); ++i)
        for (int j = 0; j < root.GetChild(i)->CountChildren(); ++j)
            parents.push_back(root.GetChild(i)->GetChild(j));
    for (size_t k = 0; made < terms && !parents.empty(); ++k)
        AddTerm(*parents[k % parents.size()], made);
}

int Count(const QVThesaurusObj& entry) {
    int count = 0;
    for (int i = 0; i < entry.CountChildren(); ++i) count += 1 + Count(*entry.GetChild(i));
    return count;
}

double Ms(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [TERMS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NimbAlert::SetAnswerer(NoUser);
    NimbApplication nimb;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int terms = argc >= 3 ? std::atoi(argv[2]) : 100000;

    QVThesaurusObj tree;
    BuildTree(tree, terms);
    const QByteArray bytes = QVThesaurusBinary::Write(tree, {});
    QVThesaurus2::SetLocalFolder(folder);
    const QString local = QStringLiteral("%1/Thesaurus").arg(folder);
    if (QVThesaurusStore::WriteFile(local, bytes) != kNoErr) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(local));
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    QVThesaurusLoader::Plan plan;
    plan.localPath = local;
    const QVThesaurusLoader::Result parsed = QVThesaurusLoader::Run(plan);
    const double parseMs = Ms(clock);
    if (parsed.localErr != kNoErr || Count(*parsed.root) != terms) {
        std::fprintf(stderr, "the file did not read back\n");
        return 1;
    }

    NimbPtr<NimbModule> module =
        NimbModule::Create(QVThesaurus2::kModuleName, QVThesaurus2::kModuleCode);
    auto* thesaurus = dynamic_cast<QVThesaurus2*>(module.get());
    if (!thesaurus) {
        std::fprintf(stderr, "no thesaurus module\n");
        return 1;
    }
    clock.restart();
    // The start's posted load command, as the run loop delivers it.
    nimb.DeliverPostedMessages();
    const double blockedMs = Ms(clock);
    while (thesaurus->IsLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double loadMs = Ms(clock);
    const int held = Count(*thesaurus->GetRoot());

    if (const QString grab = qEnvironmentVariable("QV_THESAURUS_GRAB"); !grab.isEmpty()) {
        NimbWindow* window = thesaurus->GetWindow();
        window->Show();
        thesaurus->SetSelectionPath({3, 2});
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
        const QPixmap picture =
            offscreen || !screen ? window->GetWidget()->grab() : screen->grabWindow(0);
        (void)picture.save(grab);
    }

    thesaurus->GetRoot()->GetChild(0)->SetTitle(QStringLiteral("Begriff geändert"));
    clock.restart();
    const NimbErr saved = thesaurus->SaveLocal();
    const double saveMs = Ms(clock);
    const QByteArray before = QVThesaurusStore::Stamp(local);
    const NimbErr again = thesaurus->SaveLocal();
    const bool unchanged = again == kNoErr && QVThesaurusStore::Stamp(local) == before;
    module.reset();

    std::printf("bytes=%lld\nterms=%d\nblocked_ms=%.1f\nload_ms=%.1f\nparse_ms=%.1f\n",
                static_cast<long long>(bytes.size()), held, blockedMs, loadMs, parseMs);
    std::printf("save_ms=%.1f\nunchanged=%d\n", saved == kNoErr ? saveMs : -1.0, unchanged ? 1 : 0);
    return held == terms && saved == kNoErr ? 0 : 1;
}
