// The .xls reader: a workbook file is opened and the cells the imports read are taken as text.
#include "FuzzSupport.h"
#include "exchange/Workbook.h"
#include "platform/DataError.h"

#include <fcntl.h>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

namespace {

// The reader first lets FreeXL open the file in a child process and refuses the file when that
// child dies. Such a death is the reader doing its job, not a finding: the child inherits the
// fuzzer's report-and-save hook and would leave a crash file behind for an input the reader
// refused as it should. In the child, a sanitizer report ends the process quietly instead.
void quietProbeChild()
{
    __sanitizer_set_death_callback(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
    }
}

} // namespace

// A single allocation too large to be honest is refused by the sanitizer (a report, so a finding
// in the fuzzer and a quiet end in the probe child) before libFuzzer's own limit of the same kind
// (-rss_limit_mb=4096 in fuzz/run), which would save an "oom-" file even from the child.
extern "C" const char *__asan_default_options() { return "max_allocation_size_mb=4000"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ::pthread_atfork(nullptr, nullptr, quietProbeChild);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratch(data, size, ".xls");
    try {
        exchange::XlsReader reader;
        reader.open(path);
        // The imports read columns A to G from row 2 on; row 0 and column 0 lie outside.
        for (int row = 0; row <= 40; ++row)
            for (int column = 0; column <= 8; ++column)
                reader.cellText(row, column);
        reader.close();
    } catch (const DataError &) {
        // A file the reader refuses (not a workbook, damaged, or fatal to FreeXL in the probe)
        // is the expected answer to most inputs.
    }
    return 0;
}
