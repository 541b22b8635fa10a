#pragma once

#include <Tarvex/DATASTRUCTURES/DataValue.h>

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Meta values of an object: typed values under text keys, kept in key order.
  ///
  /// Nearly every object of the library has meta values and most have none or a few, so they
  /// are stored compactly: one pointer per object (nothing allocated when there are none), the
  /// values encoded in one allocation that copies share until one of them changes, the keys
  /// as numbers of a process-wide table. pack() puts the values of many small objects (the
  /// annotated peaks of a spectrum) into a single allocation. Values are decoded when read, so
  /// getMetaValue() returns a value, not a reference.
  class MetaInfoInterface
  {
  public:
    /// One value under its key, as metaValues() gives it.
    using Entry = std::pair<String, DataValue>;
    class Values;

    MetaInfoInterface() = default;
    MetaInfoInterface(const MetaInfoInterface& other);
    MetaInfoInterface& operator=(const MetaInfoInterface& other);
    MetaInfoInterface(MetaInfoInterface&& other) noexcept : store_(other.store_) { other.store_ = nullptr; }
    MetaInfoInterface& operator=(MetaInfoInterface&& other) noexcept;
    ~MetaInfoInterface();

    /// The value under `key`, or an empty value (or `default_value`) when there is none.
    DataValue getMetaValue(const String& key) const;
    DataValue getMetaValue(const String& key, const DataValue& default_value) const;
    void setMetaValue(const String& key, const DataValue& value);
    bool metaValueExists(const String& key) const;
    void removeMetaValue(const String& key);
    void getKeys(std::vector<String>& keys) const;
    bool isMetaEmpty() const { return store_ == nullptr; }
    void clearMetaInfo();
    /// Every value with its key, in key order.
    Values metaValues() const;

    bool operator==(const MetaInfoInterface& other) const;
    bool operator!=(const MetaInfoInterface& other) const { return !(*this == other); }

    /// Puts the meta values of the objects in [first, last) into one allocation that they share
    /// (the values stay as they are; an object changed later takes its own again).
    template <typename Iterator>
    static void pack(Iterator first, Iterator last)
    {
      std::vector<MetaInfoInterface*> objects;
      for (; first != last; ++first) objects.push_back(&static_cast<MetaInfoInterface&>(*first));
      pack_(objects);
    }

  private:
    static void pack_(const std::vector<MetaInfoInterface*>& objects);
    void replace_(const unsigned char* store);

    /// The encoded values inside a shared allocation (layout in MetaInfoInterface.cpp); null
    /// without values.
    const unsigned char* store_ = nullptr;
  };

  /// The entries of one object, decoded one at a time; keeps the values it reads alive.
  class MetaInfoInterface::Values
  {
  public:
    class const_iterator
    {
    public:
      using iterator_category = std::input_iterator_tag;
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      using pointer = const Entry*;
      using reference = const Entry&;

      const_iterator() = default;
      reference operator*() const { return entry_; }
      pointer operator->() const { return &entry_; }
      const_iterator& operator++();
      const_iterator operator++(int)
      {
        const_iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const const_iterator& other) const { return left_ == other.left_; }
      bool operator!=(const const_iterator& other) const { return left_ != other.left_; }

    private:
      friend class Values;
      const_iterator(const unsigned char* next, std::size_t left);
      void decode_();

      const unsigned char* next_ = nullptr;
      std::size_t left_ = 0;
      Entry entry_;
    };
    using iterator = const_iterator;

    explicit Values(const MetaInfoInterface& owner) : holder_(owner) {}

    const_iterator begin() const;
    const_iterator end() const { return const_iterator(); }
    std::size_t size() const;
    bool empty() const { return holder_.isMetaEmpty(); }

    bool operator==(const Values& other) const { return holder_ == other.holder_; }
    bool operator!=(const Values& other) const { return !(holder_ == other.holder_); }

  private:
    MetaInfoInterface holder_; ///< shares the values, so that they live while they are read
  };

  inline MetaInfoInterface::Values MetaInfoInterface::metaValues() const { return Values(*this); }
}
