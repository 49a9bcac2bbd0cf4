#pragma once
// How texts for the user show a file's path.

#include <QString>

namespace pinleaf {

// A path as the texts show it: an absolute path as "/.../" and the file name, whatever the
// depth of its folders (also with none); a relative path as the file name alone.
QString shortPath(const QString& path);

}  // namespace pinleaf
