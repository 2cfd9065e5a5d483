// Stores watched folders for the Vigilo plug-in in a preference file, as the
// program itself would at quit, each with the snapshot of its files taken:
//   vigilo_bench PREF_FILE FOLDER...
// The idle benchmark then starts the program over that file.

#include <QCoreApplication>
#include <cstdio>
#include <vector>

#include "modules/vigilo/QVVigilo.h"
#include "modules/vigilo/QVVigiloItem.h"
#include "nimb/NimbPrefSpace.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vigilo_bench PREF_FILE FOLDER...\n");
        return 2;
    }
    std::vector<NimbPtr<QVVigiloItem>> owned;
    std::vector<QVVigiloItem*> items;
    for (int i = 2; i < argc; ++i) {
        auto item = MakeNimb<QVVigiloItem>();
        item->InitWith(QString::fromLocal8Bit(argv[i]), nullptr);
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
