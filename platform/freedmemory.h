#pragma once

// Gives the memory that the program has freed back to the system. The C library keeps freed
// blocks for reuse, and after a large result is dropped (a search reply of 100 MB, the records
// of 100 000 markers) most of it would stay resident for the rest of the run, split between
// the heaps of the threads that made it. Worth calling only after such a release: it walks
// every heap and costs a few milliseconds there.
//
// Any thread.
namespace FreedMemory
{

void returnToSystem();

} // namespace FreedMemory
