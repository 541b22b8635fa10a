// The OpenMP teams that decode and encode mzML arrays sit idle between blocks. By default their
// threads spin there for a while, burning CPU that is not ours on a shared machine; waiting
// passively (in the kernel) costs a wake-up per block, which the blocks' work dwarfs.
//
// The runtime reads its settings when it is loaded, before any constructor of the program runs,
// so the setting is made from the program's pre-initialisation array, which runs earlier still.
// A wait policy or spin count of the caller's own environment is left as it is.
#include <cstdlib>

extern "C" void tarvex_sleeping_threads(int, char**, char**)
{
  if (std::getenv("OMP_WAIT_POLICY") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr)
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
}

// Every program that links the format library gets this entry (the linker is told to keep it).
__attribute__((used, section(".preinit_array"))) static void (*const tarvex_sleeping_threads_entry)(int, char**, char**) =
    &tarvex_sleeping_threads;
