/*
 * On Linux, clears the process's dumpable flag and reads it back; elsewhere, protect does nothing
 * and isProtected returns false.
 */
#include "security/ProcessProtection.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace ProcessProtection {

void protect()
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

bool isProtected()
{
#ifdef Q_OS_LINUX
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return false;
#endif
}

}
