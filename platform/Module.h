#pragma once
// A module of the program (a library it loads at a first use, such as printing or e-mail):
// loaded once per file and kept for the run, since the objects it made must not outlive its
// code.

#include <QFunctionPointer>
#include <QList>
#include <QString>

#include <initializer_list>

namespace pinleaf {

struct LoadedModule {
    // The functions asked for, in the order asked; all null when one is missing.
    QList<QFunctionPointer> functions;
    QString problem;  // why it could not be used, for the user's message; "" when it can

    bool usable() const { return problem.isEmpty(); }
};

// Loads the module at `path` and finds `functions` in it; later calls with the same path give
// the first answer.
LoadedModule loadModule(const QString& path, std::initializer_list<const char*> functions);

}  // namespace pinleaf
