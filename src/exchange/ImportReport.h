#pragma once
#include "platform/Result.h"

#include <QString>
#include <QVariantList>
#include <functional>

namespace exchange {

// What an import that ran did. An import that stored nothing (the file could not be read or was
// refused, the user cancelled, the final commit failed) is a Failure of its Result instead.
// When a row failed, the import stopped there: the rows before it are committed, nothing from it on.
struct ImportReport {
    int count = 0;      // rows written and kept
    int skipped = 0;    // rows read that the import's filter left out
    int stoppedAt = 0;  // the file line, workbook row or XML record that failed
    QString stopReason; // why, with what was kept, ready to show; empty when every row went in
    bool complete() const { return stopReason.isEmpty(); }
};

// Called after each row written, with its line (text file), row (workbook) or record number (XML).
using ImportProgress = std::function<void(int row)>;

// Whether a row read is written: an import handed one writes only the rows it accepts and counts
// the others as skipped.
using RowFilter = std::function<bool(const QVariantList &row)>;

// The six author columns, in the order of the files.
inline constexpr const char *authorColumns = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu";
inline constexpr int authorColumnCount = 6;

} // namespace exchange
