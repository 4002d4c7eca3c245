// What the Sollux form's pages and its Remote Setup handlers share: the
// items of the wall controls' address lists.
#pragma once

#include <QString>

namespace SolluxCtlParts {

inline const QString kWT1Item = QStringLiteral("WT-1      QuenlorNet Address ");
inline const QString kWP4Item = QStringLiteral("WP-4      QuenlorNet Address ");

}  // namespace SolluxCtlParts
