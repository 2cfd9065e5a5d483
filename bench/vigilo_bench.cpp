// Stores watched folders for the Vigilo plug-in in a preference file, as the
// program itself would at quit, each with the snapshot of its files taken:
//   vigilo_bench PREF_FILE [--tasks DESCRIPTION_FILE CAPTION | --warn-changed] FOLDER...
// The idle benchmark then starts the program over that file. With --tasks
// the folders apply their tasks on incoming files: a stored description,
// written to DESCRIPTION_FILE, that replaces the caption by CAPTION (the
// arrival script watches a copy come in). With --warn-changed they warn,
// by the notice in the Vigilo window, of files another program changed
// (not of files added), checked every second.

#include <QCoreApplication>
#include <cstdio>
#include <vector>

#include "editor/QVClipboard.h"
#include "modules/vigilo/QVVigilo.h"
#include "modules/vigilo/QVVigiloItem.h"
#include "nimb/NimbPrefSpace.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: vigilo_bench PREF_FILE [--tasks DESCRIPTION_FILE CAPTION | --warn-changed] "
            "FOLDER...\n");
        return 2;
    }
    int first = 2;
    QString description;
    const bool warnChanged = QString::fromLocal8Bit(argv[2]) == QLatin1String("--warn-changed");
    if (warnChanged) first = 3;
    if (QString::fromLocal8Bit(argv[2]) == QLatin1String("--tasks") && argc > 5) {
        description = QString::fromLocal8Bit(argv[3]);
        QVClipboard stored;
        (void)stored.Init();
        QVClipboard::Contents contents;
        contents.description = QStringLiteral("Arrivals");
        QVClipboard::Entry caption;
        caption.record = 2;
        caption.dataset = 120;
        caption.insertMode = QVClipboard::kModeReplace;
        caption.kind = 0;
        caption.text = QString::fromLocal8Bit(argv[4]);
        contents.entries.push_back(caption);
        stored.SetContents(contents);
        stored.SetFilePath(description);
        if (stored.Save() != kNoErr) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        first = 5;
    }
    std::vector<NimbPtr<QVVigiloItem>> owned;
    std::vector<QVVigiloItem*> items;
    for (int i = first; i < argc; ++i) {
        auto item = MakeNimb<QVVigiloItem>();
        item->InitWith(QString::fromLocal8Bit(argv[i]), nullptr);
        if (!description.isEmpty()) {
            item->SetDescriptionPath(description);
            item->SetApplyActions(true);
        }
        if (warnChanged) {
            item->SetWarnIfAdded(false);
            item->SetWarnIfChanged(true);
            item->SetWarnByAlert(true);
            item->SetInterval(1);
        }
        item->Check();  // the snapshot
        if (item->GetState() != QVVigiloItem::kStateWatching) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        items.push_back(item.get());
        owned.push_back(std::move(item));
    }
    NimbPrefSpace prefs;
    prefs.SetPath(QString::fromLocal8Bit(argv[1]));
    (void)prefs.Load();
    prefs.SetBytes(QVVigilo::kPrefItems, QVVigilo::EncodeItems(items));
    if (prefs.Save() != kNoErr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
