/*
 * Keeps one process-wide set of hooks in a function-local static, which Set replaces as a whole
 * and Get exposes by reference. The two convenience calls test their std::function first, because
 * calling an empty one throws std::bad_function_call.
 */
#include "formats/QVFormatSettings.h"

namespace {

// Built on first use: no constructor runs before the program starts.
QVFormatSettings& Current() {
    static QVFormatSettings settings;
    return settings;
}

}  // namespace

const QVFormatSettings& QVFormatSettings::Get() { return Current(); }

void QVFormatSettings::Set(QVFormatSettings settings) { Current() = std::move(settings); }

NimbWString QVFormatSettings::GetModulesFolder() {
    const QVFormatSettings& settings = Current();
    return settings.modulesFolder ? settings.modulesFolder() : NimbWString();
}

void QVFormatSettings::DumpObject(const NimbStream& dump, const NimbFile& file,
                                  const NimbString& name) {
    const QVFormatSettings& settings = Current();
    if (settings.dumpObject) settings.dumpObject(dump, file, name);
}
