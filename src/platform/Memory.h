#pragma once

// Memory the process freed stays resident in the allocator's heap until it is reused. After a
// large value was replaced by a small one for good (a document kept in a smaller form), this
// hands the whole pages among the freed memory back to the system. It costs a walk over the
// heap (well under a millisecond at our size): call it after such a change, not in a loop.
namespace korvalis {

void ReturnFreedMemory();

} // namespace korvalis
