// libFuzzer harness: loads arbitrary bytes as the preference file, saves what
// loaded into a new file, loads that again and checks that every value came
// back.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "nimb/NimbPrefSpace.h"

namespace {
std::unique_ptr<QTemporaryDir> gDir;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "PrefSpaceFuzz: %s\n", what);
    std::abort();
}

// Each run starts in an empty folder: a damaged file is moved aside by Load.
void EmptyFolder() {
    QDir dir(gDir->path());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(name);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDir = std::make_unique<QTemporaryDir>();
    return gDir->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EmptyFolder();
    const QString path = gDir->filePath(QStringLiteral("PrefFile.prf"));
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly), "cannot write the input");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    auto first = MakeNimb<NimbPrefSpace>();
    first->SetPath(path);
    if (first->Load() != kNoErr) return 0;

    // A save writes only what changed: every value loaded is stored into a
    // fresh space, whose save then writes them all.
    const QString copy = gDir->filePath(QStringLiteral("Copy.prf"));
    auto second = MakeNimb<NimbPrefSpace>();
    second->SetPath(copy);
    for (const NimbString& key : first->GetKeys()) {
        NimbPrefSpace::Kind kind{};
        QByteArray data;
        Check(first->FetchValue(key, kind, data), "a key without its value");
        second->StoreValue(key, kind, data);
    }
    Check(second->Save() == kNoErr, "what loaded does not save");
    auto again = MakeNimb<NimbPrefSpace>();
    again->SetPath(copy);
    Check(again->Load() == kNoErr, "what was saved does not load");
    Check(again->GetKeys() == first->GetKeys(), "keys differ after a round trip");
    for (const NimbString& key : first->GetKeys()) {
        NimbPrefSpace::Kind kindA{}, kindB{};
        QByteArray dataA, dataB;
        Check(first->FetchValue(key, kindA, dataA) && again->FetchValue(key, kindB, dataB),
              "a key lost its value");
        Check(kindA == kindB && dataA == dataB, "a value changed in a round trip");
    }
    return 0;
}
