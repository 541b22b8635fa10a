#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tarvex
{
  /// A fixed team of helper threads for one job at a time: start() hands `job(i)` for every i in
  /// [0, count) to the helpers and returns at once; wait() lets the caller take the items still
  /// open and returns when all are done. Between jobs the helpers sleep on a condition variable,
  /// so a team costs neither CPU while idle nor a thread start per job. With no helpers, wait()
  /// does the whole job on the calling thread. `job` must not throw (catch inside and record).
  class WorkerTeam
  {
  public:
    explicit WorkerTeam(std::size_t helpers);
    ~WorkerTeam();

    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    std::size_t helpers() const { return team_.size(); }

    /// Starts a job; the previous one must have been waited for.
    void start(std::size_t count, std::function<void(std::size_t)> job);
    /// Works on the started job until it is done (returns at once when none was started).
    void wait();

  private:
    void serve_();
    // Runs items of the current job until none is left; called with `lock` held, returns with it held.
    void work_(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> team_;
    std::mutex mutex_;
    std::condition_variable job_started_;
    std::condition_variable job_done_;
    std::function<void(std::size_t)> job_;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::size_t running_ = 0;  ///< items taken but not finished
    std::size_t generation_ = 0;
    bool stop_ = false;
  };
}
