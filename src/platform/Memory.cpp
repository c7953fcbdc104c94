#include "platform/Memory.h"

#include <cstddef> // brings in <features.h>, which tells whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace korvalis {

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace korvalis
