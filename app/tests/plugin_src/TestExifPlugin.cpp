// A tiny real plug-in for the module-loading tests: it registers a module class
// and an object resource under "ExifModule" 'exif', as the Exif plug-in does.

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbModule.h"
#include "nimb/NimbObjectResources.h"
#include "shell/QVModuleLoader.h"

class TestExifModule : public NimbModule {
    NIMB_DECLARE_CLASS(TestExifModule)
public:
    TestExifModule();
    ~TestExifModule() override;
};

NIMB_DEFINE_CLASS(TestExifModule, NimbModule)

TestExifModule::TestExifModule() = default;
TestExifModule::~TestExifModule() = default;

QV_MODULE_ENTRY {
    static const char kResource[] =
        R"({"module": "ExifModule", "code": "exif", "source": "Exif.OMDUL",
            "objects": [{"class": "TestExifModule"}]})";
    if (NimbObjectResources::Get().AddResource(QByteArray(kResource)) != kNoErr) return nullptr;
    return "TestExif";
}
