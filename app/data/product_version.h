#pragma once
// The version of this release of both programs, as four numbers
// ("2.1.0.0"): what their status bars and the check program's version
// panel show and what the update check compares. Numbered in the build
// (the project's version in CMakeLists.txt), nowhere else.

#include <QString>

namespace orvo {

QString OrvoVersionText();

}  // namespace orvo
