#pragma once
#include <QString>
#include <functional>

namespace exchange {

// What an import did, for the handler to show. Rows before a failing one are committed; nothing
// from the failing one on is written.
struct ImportResult {
    int count = 0;          // rows written and kept
    int line = 0;           // the file line, workbook row or XML record that failed; 0 when the file
                            // itself could not be read (then nothing was written)
    QString error;          // why, ready to show; empty on success
    bool cancelled = false; // the user stopped it: nothing of it was stored (error says so)
    bool ok() const { return error.isEmpty(); }
};

struct ExportResult {
    int count = 0; // rows written to the file
    QString error; // why the file could not be written; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Called after each row written, with its line (text file), row (workbook) or record number (XML).
using ImportProgress = std::function<void(int row)>;

// The six author columns, in the order of the files.
inline constexpr const char *authorColumns = "mingchen,fuzheren,dianhua,dizhi,youbian,beizhu";
inline constexpr int authorColumnCount = 6;

} // namespace exchange
