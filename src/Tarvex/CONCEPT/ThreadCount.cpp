#include <Tarvex/CONCEPT/ThreadCount.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include <sched.h>

namespace Tarvex
{
  namespace
  {
    std::atomic<int> chosen_threads{0};

    /// The first entry of OMP_NUM_THREADS; 0 when it is unset or does not start with a
    /// positive number.
    int environmentThreads()
    {
      const char* text = std::getenv("OMP_NUM_THREADS");
      if (text == nullptr) return 0;
      while (std::isspace(static_cast<unsigned char>(*text))) ++text;
      if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
      char* end = nullptr;
      errno = 0;
      const long value = std::strtol(text, &end, 10);
      if (errno == ERANGE || value <= 0 || value > INT_MAX) return 0;
      while (std::isspace(static_cast<unsigned char>(*end))) ++end;
      return *end == '\0' || *end == ',' ? static_cast<int>(value) : 0;
    }

    /// The processors of the affinity mask, which a container or taskset may narrow.
    int availableProcessors()
    {
      cpu_set_t set;
      if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
      const unsigned hardware = std::thread::hardware_concurrency();
      return hardware > 0 ? static_cast<int>(hardware) : 1;
    }
  }

  int threadCount()
  {
    const int chosen = chosen_threads.load(std::memory_order_relaxed);
    if (chosen > 0) return chosen;
    // Read once, as OpenMP does at start-up.
    static const int from_environment = [] {
      const int environment = environmentThreads();
      return environment > 0 ? environment : availableProcessors();
    }();
    return from_environment;
  }

  void setThreadCount(int threads) { chosen_threads.store(threads > 0 ? threads : 0, std::memory_order_relaxed); }
}
