#pragma once

namespace Tarvex
{
  /// The number of threads that parallel work (decoding and compressing mzML arrays) may use:
  /// the count given to setThreadCount, else the first number of OMP_NUM_THREADS as OpenMP
  /// programs read it ("4", "4,2"), else the number of processors the process may run on.
  int threadCount();

  /// Sets the count that threadCount returns, for the whole process; 0 (or less) goes back
  /// to OMP_NUM_THREADS and the processors.
  void setThreadCount(int threads);
}
