/*
 * Keeps a set of helper threads alive to share batches of numbered items. start publishes a batch
 * and returns; wait lets the calling thread work too and returns when the last item is done. Call
 * wait before the next start, because running items use job_ without the lock.
 */
#include <Tarvex/CONCEPT/WorkerTeam.h>

#include <utility>

namespace Tarvex
{
  WorkerTeam::WorkerTeam(std::size_t helpers)
  {
    team_.reserve(helpers);
    // Threads start in the constructor body, when the members that serve_ uses already exist.
    for (std::size_t t = 0; t < helpers; ++t) team_.emplace_back([this] { serve_(); });
  }

  WorkerTeam::~WorkerTeam()
  {
    wait();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    job_started_.notify_all();
    for (std::thread& thread : team_) thread.join();
  }

  void WorkerTeam::start(std::size_t count, std::function<void(std::size_t)> job)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
      count_ = count;
      next_ = 0;
      ++generation_;
    }
    // Without helpers the whole batch runs inside wait.
    if (!team_.empty() && count > 0) job_started_.notify_all();
  }

  void WorkerTeam::wait()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    work_(lock);
    job_done_.wait(lock, [this] { return running_ == 0; });
    // No item is left or running here, so nothing can still call the job whose captures this
    // releases.
    job_ = nullptr;
  }

  void WorkerTeam::serve_()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t seen = 0;
    for (;;)
    {
      // A helper that wakes after the batch is used up goes back to sleep.
      job_started_.wait(lock, [&] { return stop_ || (generation_ != seen && next_ < count_); });
      if (stop_) return;
      seen = generation_;
      work_(lock);
    }
  }

  void WorkerTeam::work_(std::unique_lock<std::mutex>& lock)
  {
    // Items are taken one at a time under the lock: an item (a spectrum's arrays) is far more
    // work than the lock.
    while (next_ < count_)
    {
      const std::size_t item = next_++;
      ++running_;
      lock.unlock();
      job_(item);
      lock.lock();
      if (--running_ == 0 && next_ >= count_) job_done_.notify_all();
    }
  }
}
