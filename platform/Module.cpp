/*
 * Loads a shared library once per path and resolves the named functions. The result is cached,
 * failures included, behind a mutex, so repeated or concurrent calls for one path get the same
 * LoadedModule.
 */
#include "Module.h"

#include <QHash>
#include <QLibrary>

#include <mutex>

namespace pinleaf {

LoadedModule loadModule(const QString& path, std::initializer_list<const char*> functions) {
    static std::mutex guard;
    static QHash<QString, LoadedModule> modules;
    const std::lock_guard lock(guard);
    const auto known = modules.constFind(path);
    if (known != modules.constEnd()) {
        return *known;
    }
    LoadedModule module;
    QLibrary library(path);
    // PreventUnloadHint keeps the library loaded after this QLibrary object is destroyed, so the
    // cached function pointers stay valid.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        module.problem = library.errorString();
    }
    for (const char* name : functions) {
        const QFunctionPointer function = library.isLoaded() ? library.resolve(name) : nullptr;
        if (!function && module.problem.isEmpty()) {
            // QLibrary has no words for a missing function: "Unknown error".
            module.problem = QStringLiteral("%1 has no function %2").arg(path, QLatin1String(name));
        }
        module.functions.push_back(function);
    }
    if (!module.usable()) {
        // When the module is not usable, every pointer is cleared, so a caller never gets a mix of
        // found and missing functions.
        module.functions.fill(nullptr);
    }
    modules.insert(path, module);
    return module;
}

}  // namespace pinleaf
