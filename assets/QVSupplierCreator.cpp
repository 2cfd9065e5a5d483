#include "assets/QVSupplierCreator.h"

#include "assets/QVFolderSupplier.h"
#include "assets/QVHFSSupplier.h"
#include "foundation/QVFileUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"

#include <QFile>

#include <cctype>
#include <cstring>

NIMB_DEFINE_CLASS(QVSupplierCreator, NimbMessageHandler)

namespace {

QVSupplierCreator* gDefaultCreator = nullptr;

// Until a format's own content test exists, the rule looks at the first bytes.
constexpr QVSupplierRule kRules[] = {
    {{"jpg", "jpeg", "jpe"}, &QVSupplierCreator::StartsLikeJpeg, "QVJPEGSupplier"},
    {{"tif", "tiff", nullptr}, &QVSupplierCreator::StartsLikeTiff, "QVTiffSupplier"},
    // Raw files are chosen by name alone; one that is not TIFF simply has no
    // preview, and its supplier refuses to save into it.
    {{"cr2", nullptr, nullptr}, &QVSupplierCreator::AnyContent, "QVCR2Supplier"},
    {{"nef", nullptr, nullptr}, &QVSupplierCreator::AnyContent, "QVNefSupplier"},
};

bool ReadHead(const NimbFile& file, char* head, qint64 length) {
    QFile handle(file.GetPath());
    return handle.open(QIODevice::ReadOnly) && handle.read(head, length) == length;
}

bool RuleHasExtension(const QVSupplierRule& rule, const NimbString& extension) {
    for (const char* candidate : rule.extensions)
        if (candidate && extension == candidate) return true;
    return false;
}

NimbPtr<QVHFSSupplier> MakeSupplier(const char* className) {
    NimbPtr<QVHFSSupplier> supplier = NimbClassRecord::Create<QVHFSSupplier>(className);
    return supplier ? std::move(supplier) : MakeNimb<QVHFSSupplier>();
}

}  // namespace

QVSupplierCreator::QVSupplierCreator() = default;

QVSupplierCreator::~QVSupplierCreator() {
    if (gDefaultCreator == this) gDefaultCreator = nullptr;
}

NimbErr QVSupplierCreator::Init() { return NimbMessageHandler::Init(); }

NimbErr QVSupplierCreator::FinishCreate() {
    const NimbErr err = NimbMessageHandler::FinishCreate();
    if (!gDefaultCreator) gDefaultCreator = this;
    if (!iCreators) iCreators = MakeNimb<NimbList>().release();
    return err;
}

void QVSupplierCreator::FreeMembers() {
    if (gDefaultCreator == this) {
        gDefaultCreator = nullptr;
    } else if (gDefaultCreator) {
        gDefaultCreator->Unregister(this);
    }
    if (iCreators) iCreators->Dispose();
    iCreators = nullptr;
    NimbMessageHandler::FreeMembers();
}

void QVSupplierCreator::Unregister(QVSupplierCreator* creator) {
    if (iCreators) (void)iCreators->Remove(creator);
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::CreateSupplierForFile(const NimbFile* file) {
    return DefaultSupplierForFile(file);
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::DefaultSupplierForFile(const NimbFile* file) {
    if (!file) return nullptr;
    NimbPtr<QVHFSSupplier> supplier;
    if (file->IsFolder()) {
        supplier = MakeNimb<QVFolderSupplier>();
    } else {
        const NimbString extension = GetFileExtensionA(file, false);
        NimbString lower(extension);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const QVSupplierRule& rule : kRules) {
            if (!RuleHasExtension(rule, lower)) continue;
            if (rule.canHandle(*file)) supplier = MakeSupplier(rule.className);
            break;
        }
        if (!supplier) supplier = MakeNimb<QVHFSSupplier>();
    }
    (void)supplier->InitWithFile(file->Clone());
    return supplier;
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::CreateSupplier(const NimbFile* file) {
    if (!file) return nullptr;
    if (!gDefaultCreator) return DefaultSupplierForFile(file);
    if (gDefaultCreator->iCreators) {
        for (NimbObject* item : *gDefaultCreator->iCreators) {
            auto* creator = dynamic_cast<QVSupplierCreator*>(item);
            if (!creator) continue;
            if (NimbPtr<QVHFSSupplier> supplier = creator->CreateSupplierForFile(file)) return supplier;
        }
    }
    return gDefaultCreator->CreateSupplierForFile(file);
}

bool QVSupplierCreator::RegisterCreator(QVSupplierCreator* creator) {
    if (!gDefaultCreator || !creator || creator == gDefaultCreator) return false;
    if (!gDefaultCreator->iCreators) gDefaultCreator->iCreators = MakeNimb<NimbList>().release();
    if (gDefaultCreator->iCreators->Contains(creator)) return true;
    gDefaultCreator->iCreators->Append(creator);
    return true;
}

QVSupplierCreator* QVSupplierCreator::GetDefaultCreator() { return gDefaultCreator; }

std::span<const QVSupplierRule> QVSupplierCreator::GetRules() { return kRules; }

bool QVSupplierCreator::StartsLikeJpeg(const NimbFile& file) {
    char head[2] = {};
    return ReadHead(file, head, sizeof head) && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8;
}

bool QVSupplierCreator::StartsLikeTiff(const NimbFile& file) {
    char head[4] = {};
    if (!ReadHead(file, head, sizeof head)) return false;
    return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0;
}

bool QVSupplierCreator::AnyContent(const NimbFile&) { return true; }
