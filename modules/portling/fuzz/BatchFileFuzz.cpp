// libFuzzer harness: decodes arbitrary bytes as a batch file in each of its
// encodings, splits the text into records and puts each record into a
// caption by the columns' insert modes, dates in every format, as the import
// does with the program's field definitions. UTF-8 that decodes must be the
// bytes' own text; every date taken is a real one; the caption filled must
// settle when written and read back.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/QVApp.h"
#include "app/fuzz/FuzzProgram.h"
#include "editor/QVDate.h"
#include "editor/QVEditorMgr.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVTextEncoding.h"
#include "modules/portling/QVBatchImport.h"
#include "modules/portling/QVBatchParser.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"

namespace {
using Structure = QVPortlingStructure;

QVEditorMgr* gEditors = nullptr;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "BatchFileFuzz: %s\n", what);
    std::abort();
}

// The file name, then text, list, date and urgency fields under every insert mode.
const std::vector<Structure::Item>& Columns() {
    static const std::vector<Structure::Item> items = {
        {Structure::kFileNameRecord, Structure::kFileNameOffset, true, Structure::kReplace},
        {2, 120, true, Structure::kAdd},
        {2, 25, true, Structure::kInsertAtTop},
        {2, 55, true, Structure::kReplace},
        {2, 10, true, Structure::kInsertIfEmpty},
        {2, 5, true, Structure::kReplace},
        {2, 40, false, Structure::kAdd},
        {2, 20, true, Structure::kAdd},
        {15, 1, true, Structure::kInsertAtTop},
        {2, 62, true, Structure::kAdd},
    };
    return items;
}

void CheckDates(const NimbWString& value) {
    for (int32_t format = 0; format < Structure::kDateFormatCount; ++format) {
        const NimbWString date = QVBatchImport::ParseDate(value, format);
        if (date.isEmpty()) continue;
        Check(date.size() == 8, "a date taken is not eight digits");
        auto check = MakeNimb<QVDate>();
        (void)check->Init();
        Check(check->SetFromIptcText(date) && check->GetIptcText() == date,
              "a date taken is no date");
    }
}

std::vector<uint8_t> Rewritten(const std::vector<uint8_t>& iim) {
    auto record = MakeNimb<QVAnpaInfo>();
    (void)record->Init();
    (void)record->ReadIIM(iim);
    std::vector<uint8_t> written;
    (void)record->WriteIIM(written);
    return written;
}

void Import(const NimbWString& text, int32_t dateFormat) {
    const std::vector<Structure::Item>& items = Columns();
    QVBatchParser parser(items, Structure::DefaultFieldSeparator(),
                         Structure::DefaultRecordSeparator());
    int records = 0;
    (void)parser.ParseText(text, [&](const QVBatchParser::Record& values) {
        Check(values.size() == items.size(), "a record of another width");
        for (const std::optional<NimbWString>& value : values)
            if (value) CheckDates(*value);
        (void)QVBatchImport::IsPlainName(values[0].value_or(NimbWString()));
        auto record = MakeNimb<QVAnpaInfo>();
        (void)record->Init();
        std::vector<QVBatchImport::LeftOut> leftOut;
        (void)QVBatchImport::ApplyValues(*record, values, items, dateFormat, {}, leftOut);
        // The caption written and read back settles: after the first round
        // (code-page bytes that are valid UTF-8 read back as UTF-8), and the
        // second (a lone CR reads back as CR LF, and a value grown by that
        // is cut to its field's limit), it writes the same again.
        std::vector<uint8_t> iim;
        (void)record->WriteIIM(iim);
        const std::vector<uint8_t> settled = Rewritten(Rewritten(iim));
        Check(Rewritten(settled) == settled,
              "an imported caption changed when written and read back");
        // A few records show every path; the rest would only cost time.
        return ++records < 16;
    });
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (!StartFuzzProgram(argc, argv)) return 1;
    gEditors = QVEditorMgr::CreateInstance().release();
    if (!gEditors) return 1;
    gEditors->LoadFieldDefinitions();
    NimbMessageQueue::Get().Clear();
    return gEditors->FindDefinitionByRecord(2, 120) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int32_t encoding = 0; encoding < Structure::kEncodingCount; ++encoding) {
        NimbWString text;
        const NimbErr err = QVBatchImport::Decode(bytes, encoding, text);
        if (err != kNoErr) {
            Check(err == kErrCorrupt && encoding == Structure::kEncodingUtf8,
                  "only UTF-8 may refuse bytes");
            continue;
        }
        if (encoding == Structure::kEncodingUtf8) {
            std::string_view view(bytes.constData(), size_t(bytes.size()));
            // The mark is left out, and the text decoder drops a second one.
            for (int mark = 0; mark < 2 && view.starts_with("\xEF\xBB\xBF"); ++mark)
                view.remove_prefix(3);
            Check(UTF8FromWString(text) == view, "UTF-8 decoded to another text");
        }
        Import(text, encoding % Structure::kDateFormatCount);
    }
    NimbMessageQueue::Get().Clear();
    return 0;
}
