#include "app/DesktopModule.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Modules.h"

namespace kv {

namespace {

const TDesktopEntries& LoadDesktopModule() {
    const std::string path = plat::ProgramDirectory() + DesktopModuleName;
    const auto refuse = [&](const std::string& reason) {
        return plat::Exception("The window and the desktop's picture formats need " + path + ": " +
                               reason);
    };
    plat::TLoadedModule loaded = plat::TModule::Load(path, DesktopEntriesSymbol);
    if (!loaded.Module) throw refuse(loaded.Why);
    // Never unloaded, not even at exit: Qt's own globals and handlers live in
    // it until the process ends. Held by a static, so it stays reachable.
    static const plat::TModule* const module = loaded.Module.release();
    const auto entries =
        reinterpret_cast<TDesktopEntriesFunction>(module->Symbol(DesktopEntriesSymbol));
    if (!entries || !entries()) throw refuse("it is not this program's module");
    return *entries();
}

} // namespace

const TDesktopEntries& DesktopModule() {
    static const TDesktopEntries& entries = LoadDesktopModule();
    return entries;
}

} // namespace kv
