#pragma once

#include <atomic>
#include <utility>

namespace Tarvex
{
  /// A value of type T that copies share until one of them changes it, for members that are
  /// large, mostly empty and mostly equal (the rarely used settings of a spectrum, the
  /// processing list every spectrum of a file has): an empty one costs a pointer, a copy costs
  /// a reference count.
  ///
  /// get() reads (a default T when nothing was set); edit() returns the value for changing,
  /// first copying it when it is shared; update() changes it through a function. A copy made
  /// after edit() handed out a reference does not share (the reference may still be written
  /// through), so a CopyOnWrite behaves like a plain T in every use; values built by the
  /// constructor or by update(), or copied from such, are shared.
  ///
  /// Copies in different threads are safe; one object is not changed by two threads at once.
  template <typename T>
  class CopyOnWrite
  {
  public:
    CopyOnWrite() = default;
    explicit CopyOnWrite(T value) : block_(new Block(std::move(value))) {}

    CopyOnWrite(const CopyOnWrite& other) : block_(other.shareable_()) {}
    CopyOnWrite(CopyOnWrite&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    CopyOnWrite& operator=(const CopyOnWrite& other)
    {
      if (this != &other)
      {
        Block* shared = other.shareable_();
        release_();
        block_ = shared;
      }
      return *this;
    }
    CopyOnWrite& operator=(CopyOnWrite&& other) noexcept
    {
      if (this != &other)
      {
        release_();
        block_ = std::exchange(other.block_, nullptr);
      }
      return *this;
    }
    ~CopyOnWrite() { release_(); }

    const T& get() const { return block_ ? block_->value : empty(); }
    T& edit()
    {
      T& value = unique_();
      block_->lent = true;
      return value;
    }
    /// Changes the value by `change(T&)`; unlike edit(), later copies still share it.
    template <typename Change>
    void update(Change&& change)
    {
      change(unique_());
    }
    /// Back to the default value, sharing nothing.
    void reset()
    {
      release_();
      block_ = nullptr;
    }

    /// Whether both hold the same shared value (or both nothing).
    bool sharesWith(const CopyOnWrite& other) const { return block_ == other.block_; }

    bool operator==(const CopyOnWrite& other) const { return block_ == other.block_ || get() == other.get(); }

  private:
    struct Block
    {
      explicit Block(T v) : value(std::move(v)) {}
      std::atomic<unsigned long> references{1};
      bool lent = false; ///< edit() gave out a reference: copies take their own value
      T value;
    };

    T& unique_()
    {
      if (!block_)
      {
        block_ = new Block(T());
      }
      else if (block_->references.load(std::memory_order_acquire) > 1)
      {
        Block* copy = new Block(block_->value);
        release_();
        block_ = copy;
      }
      return block_->value;
    }

    Block* shareable_() const
    {
      if (!block_) return nullptr;
      if (block_->lent) return new Block(block_->value);
      block_->references.fetch_add(1, std::memory_order_relaxed);
      return block_;
    }

    void release_()
    {
      if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    }

    static const T& empty()
    {
      static const T value{};
      return value;
    }

    Block* block_ = nullptr;
  };
}
