#pragma once

// While a database key is in memory the process may not be inspected by other processes of the
// same user (ptrace, /proc/<pid>/mem) and leaves no core dump: either would hand over the key and
// the decrypted pages of the catalogue. Linux only; elsewhere nothing happens.
namespace ProcessProtection {
// Idempotent. Stays in force to the end of the process: the key stays in memory as long.
void protect();
bool isProtected();
}
