/*
 * Keeps the key-value pairs of an object in one compact, encoded and reference-counted byte store,
 * or in no store at all when there are none. Copies of an object share its store; a change encodes
 * a new store and swaps it in through replace_, so the other holders see nothing of it. Lookups
 * turn the key text into its number through the process-wide KeyTable and then scan the entries,
 * decoding only the value that matches. pack_ moves the stores of many objects into common blocks,
 * and the Values iterator decodes the entries one at a time.
 */
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace Tarvex
{
  // Layout. A block is one allocation: a header (reference count: the objects that point into
  // it) and one or more stores. A store is what one object points to:
  //   uint32 distance back to its block's header, varint count, the entries in key order.
  // An entry is: varint key number, one type byte (DataValue::DataType, 0x80 with a unit),
  // varint unit number when there is a unit, the payload:
  //   text: varint length, bytes;  integer: zigzag varint;  double: 8 bytes;
  //   lists: varint count, then the items as above (IntList items as integers).
  // Key and unit texts are numbered by one table for the process.
  namespace
  {
    struct BlockHeader
    {
      std::atomic<std::uint32_t> references;
      std::uint32_t bytes;
    };
    constexpr std::size_t header_size = sizeof(BlockHeader);
    static_assert(header_size == 8);
    // Shares the byte with the type, so the DataType values must stay below 0x80.
    constexpr unsigned char has_unit = 0x80;
    /// A pack larger than this is split, so that the distances fit their 32 bits with room.
    constexpr std::size_t largest_pack = std::size_t(1) << 26;

    // ---- the numbers of key and unit texts ----

    class KeyTable
    {
    public:
      static KeyTable& instance()
      {
        static KeyTable table;
        return table;
      }

      // Returns the number of a text and adds the text when it is new. Known texts need only the
      // shared lock, so threads do not block each other in the common case.
      std::uint32_t number(const String& text)
      {
        {
          std::shared_lock lock(mutex_);
          if (auto found = numbers_.find(text); found != numbers_.end()) return found->second;
        }
        std::unique_lock lock(mutex_);
        // Another thread may have added the text between the two locks; try_emplace then keeps
        // that entry. A new number is the index its text gets in texts_, so both containers must
        // grow together under this lock.
        auto [entry, added] = numbers_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.push_back(text);
        return entry->second;
      }

      // Lookups use this instead of number(), so that asking for an unknown key does not enlarge
      // the table.
      bool find(const String& text, std::uint32_t& number) const
      {
        std::shared_lock lock(mutex_);
        auto found = numbers_.find(text);
        if (found == numbers_.end()) return false;
        number = found->second;
        return true;
      }

      /// The text of a number; the reference stays valid (a deque keeps its elements in place).
      const String& text(std::uint32_t number) const
      {
        // The lock is needed although elements stay in place, because a concurrent push_back may
        // reorganise the deque's internal index.
        std::shared_lock lock(mutex_);
        return texts_[number];
      }

    private:
      mutable std::shared_mutex mutex_;
      std::unordered_map<String, std::uint32_t> numbers_;
      std::deque<String> texts_;
    };

    // ---- encoding ----

    void putVarint(std::string& out, std::uint64_t value)
    {
      while (value >= 0x80)
      {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
      }
      out.push_back(static_cast<char>(value));
    }

    // Reads AC 02 as 44 + (2 << 7) = 300 and leaves p behind the last byte. It stops at the first
    // byte without the high bit, so p must stand at the start of a varint.
    std::uint64_t getVarint(const unsigned char*& p)
    {
      std::uint64_t value = 0;
      for (int shift = 0;; shift += 7)
      {
        const unsigned char byte = *p++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
      }
    }

    void putInteger(std::string& out, long long value)
    {
      const auto bits = static_cast<std::uint64_t>(value);
      // Zigzag keeps small negative numbers short: 3 becomes 6 and -3 becomes 5, where the plain
      // bits of -3 would take ten bytes. Shifting the unsigned copy avoids overflow.
      putVarint(out, (bits << 1) ^ (value < 0 ? ~std::uint64_t(0) : 0));
    }

    long long getInteger(const unsigned char*& p)
    {
      const std::uint64_t zigzag = getVarint(p);
      // The lowest bit selects the mask, all ones when it is set and zero otherwise: 5 gives 2 ^
      // ~0 = -3, and 6 gives 3 ^ 0 = 3.
      return static_cast<long long>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
    }

    void putDouble(std::string& out, double value)
    {
      char bytes[sizeof(double)];
      std::memcpy(bytes, &value, sizeof(double));
      out.append(bytes, sizeof(double));
    }

    double getDouble(const unsigned char*& p)
    {
      double value;
      // Payloads follow each other without padding, so the double may be unaligned and has to be
      // copied out.
      std::memcpy(&value, p, sizeof(double));
      p += sizeof(double);
      return value;
    }

    void putText(std::string& out, const std::string& text)
    {
      putVarint(out, text.size());
      out.append(text);
    }

    String getText(const unsigned char*& p)
    {
      const std::size_t length = static_cast<std::size_t>(getVarint(p));
      String text(reinterpret_cast<const char*>(p), length);
      p += length;
      return text;
    }

    // Appends one entry in the layout described above. Key number 5 with the integer 3 and no unit
    // takes three bytes: 05, the type byte, 06. getValue and skipValue read the same layout, so a
    // change here has to be made in both of them too.
    void putEntry(std::string& out, std::uint32_t key, const DataValue& value)
    {
      putVarint(out, key);
      const auto type = static_cast<unsigned char>(value.valueType());
      out.push_back(static_cast<char>(type | (value.hasUnit() ? has_unit : 0)));
      if (value.hasUnit()) putVarint(out, KeyTable::instance().number(value.getUnit()));
      switch (value.valueType())
      {
        case DataValue::STRING_VALUE: putText(out, value.toString()); break;
        case DataValue::INT_VALUE: putInteger(out, static_cast<long long>(value)); break;
        case DataValue::DOUBLE_VALUE: putDouble(out, static_cast<double>(value)); break;
        case DataValue::STRING_LIST:
        {
          const StringList list = value.toStringList();
          putVarint(out, list.size());
          for (const String& item : list) putText(out, item);
          break;
        }
        case DataValue::INT_LIST:
        {
          const IntList list = value.toIntList();
          putVarint(out, list.size());
          for (int item : list) putInteger(out, item);
          break;
        }
        case DataValue::DOUBLE_LIST:
        {
          const DoubleList list = value.toDoubleList();
          putVarint(out, list.size());
          for (double item : list) putDouble(out, item);
          break;
        }
        case DataValue::EMPTY_VALUE: break;
      }
    }

    /// Decodes the value of the entry whose key was read; `p` moves past it.
    DataValue getValue(const unsigned char*& p)
    {
      const unsigned char tag = *p++;
      String unit;
      // The unit number stands before the payload, so it has to be read even if the unit were of
      // no interest.
      if (tag & has_unit) unit = KeyTable::instance().text(static_cast<std::uint32_t>(getVarint(p)));
      DataValue value;
      switch (static_cast<DataValue::DataType>(tag & ~has_unit))
      {
        case DataValue::STRING_VALUE: value = DataValue(getText(p)); break;
        case DataValue::INT_VALUE: value = DataValue(getInteger(p)); break;
        case DataValue::DOUBLE_VALUE: value = DataValue(getDouble(p)); break;
        case DataValue::STRING_LIST:
        {
          StringList list(static_cast<std::size_t>(getVarint(p)));
          for (String& item : list) item = getText(p);
          value = DataValue(list);
          break;
        }
        case DataValue::INT_LIST:
        {
          IntList list(static_cast<std::size_t>(getVarint(p)));
          for (int& item : list) item = static_cast<int>(getInteger(p));
          value = DataValue(list);
          break;
        }
        case DataValue::DOUBLE_LIST:
        {
          DoubleList list(static_cast<std::size_t>(getVarint(p)));
          for (double& item : list) item = getDouble(p);
          value = DataValue(list);
          break;
        }
        case DataValue::EMPTY_VALUE: break;
      }
      if (!unit.empty()) value.setUnit(unit);
      return value;
    }

    /// Moves `p` past the value of the entry whose key was read, without decoding it.
    void skipValue(const unsigned char*& p)
    {
      const unsigned char tag = *p++;
      if (tag & has_unit) getVarint(p);
      // The right side of += is evaluated first (C++17), so getVarint moves p past the length
      // before the length itself is added. The list of doubles below relies on the same order.
      auto skipText = [&p] { p += getVarint(p); };
      switch (static_cast<DataValue::DataType>(tag & ~has_unit))
      {
        case DataValue::STRING_VALUE: skipText(); break;
        case DataValue::INT_VALUE: getVarint(p); break;
        case DataValue::DOUBLE_VALUE: p += sizeof(double); break;
        case DataValue::STRING_LIST:
          for (std::uint64_t n = getVarint(p); n > 0; --n) skipText();
          break;
        case DataValue::INT_LIST:
          for (std::uint64_t n = getVarint(p); n > 0; --n) getVarint(p);
          break;
        case DataValue::DOUBLE_LIST: p += getVarint(p) * sizeof(double); break;
        case DataValue::EMPTY_VALUE: break;
      }
    }

    // ---- stores and their blocks ----

    BlockHeader* blockOf(const unsigned char* store)
    {
      std::uint32_t distance;
      // Stores in a pack begin at arbitrary byte offsets, so the distance is copied rather than
      // read through a cast pointer.
      std::memcpy(&distance, store, sizeof(distance));
      return reinterpret_cast<BlockHeader*>(const_cast<unsigned char*>(store) - distance);
    }

    void retain(const unsigned char* store)
    {
      // Relaxed order is enough: the caller reaches the store through an existing reference, so
      // the block cannot vanish meanwhile.
      if (store) blockOf(store)->references.fetch_add(1, std::memory_order_relaxed);
    }

    void release(const unsigned char* store)
    {
      if (!store) return;
      BlockHeader* block = blockOf(store);
      // fetch_sub returns the old count, so 1 means this was the last reference. Acquire-release
      // order makes what other threads did with the block before their release visible ahead of
      // the delete. In a pack, one remaining object keeps the whole block alive.
      if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
      {
        block->~BlockHeader();
        ::operator delete(block);
      }
    }

    /// A block for `references` objects whose stores take `bytes` bytes together.
    unsigned char* allocateBlock(std::size_t bytes, std::uint32_t references)
    {
      auto* memory = static_cast<unsigned char*>(::operator new(header_size + bytes));
      new (memory) BlockHeader{{references}, static_cast<std::uint32_t>(bytes)};
      return memory;
    }

    // The distance is counted from the start of the block, header included: 8 for a store on its
    // own, 28 for one at offset 20 of a pack.
    void writeDistance(unsigned char* store, const unsigned char* block)
    {
      const auto distance = static_cast<std::uint32_t>(store - block);
      std::memcpy(store, &distance, sizeof(distance));
    }

    /// A store of its own holding `count` entries encoded in `entries`; null when empty.
    const unsigned char* makeStore(std::size_t count, const std::string& entries)
    {
      // An object without entries is always given null here, never a store with a count of 0.
      if (count == 0) return nullptr;
      std::string body;
      putVarint(body, count);
      body += entries;
      unsigned char* block = allocateBlock(sizeof(std::uint32_t) + body.size(), 1);
      unsigned char* store = block + header_size;
      writeDistance(store, block);
      std::memcpy(store + sizeof(std::uint32_t), body.data(), body.size());
      return store;
    }

    /// The first entry and the number of entries of a store.
    const unsigned char* entriesOf(const unsigned char* store, std::size_t& count)
    {
      const unsigned char* p = store + sizeof(std::uint32_t);
      count = static_cast<std::size_t>(getVarint(p));
      return p;
    }

    // The size is not recorded anywhere, so it is found by walking all entries; it includes the
    // four bytes of the distance.
    std::size_t storeSize(const unsigned char* store)
    {
      std::size_t count;
      const unsigned char* p = entriesOf(store, count);
      for (; count > 0; --count)
      {
        getVarint(p);
        skipValue(p);
      }
      return static_cast<std::size_t>(p - store);
    }

    /// The value of `key` in `store`, or null.
    const unsigned char* findValue(const unsigned char* store, std::uint32_t key)
    {
      if (!store) return nullptr;
      std::size_t count;
      const unsigned char* p = entriesOf(store, count);
      for (; count > 0; --count)
      {
        // The returned pointer stands at the type byte, where getValue starts reading. The scan
        // cannot stop early, because entries are ordered by key text while numbers follow the
        // order in which texts first appeared.
        if (getVarint(p) == key) return p;
        skipValue(p);
      }
      return nullptr;
    }

    /// The entries of `store` without `key`, and with `value` under it at its place in key order
    /// when `value` is given.
    const unsigned char* storeWith(const unsigned char* store, const String& key_text, const DataValue* value)
    {
      KeyTable& keys = KeyTable::instance();
      const std::uint32_t key = keys.number(key_text);
      std::string entries;
      std::size_t count = 0;
      // For a removal nothing has to be placed, so both insertions below are switched off and
      // value is not dereferenced.
      bool placed = value == nullptr;
      std::size_t old_count = 0;
      const unsigned char* p = store ? entriesOf(store, old_count) : nullptr;
      for (; old_count > 0; --old_count)
      {
        const unsigned char* begin = p;
        const auto entry_key = static_cast<std::uint32_t>(getVarint(p));
        skipValue(p);
        // Dropping the old entry is what makes setting an existing key a replacement and not a
        // duplicate.
        if (entry_key == key) continue;
        // The new entry goes before the first one with a greater text: setting "b" among "a" and
        // "c" copies "a", writes "b", then copies "c". If no text is greater, it is added after
        // the loop. Other entries are copied as bytes without decoding.
        if (!placed && key_text < keys.text(entry_key))
        {
          putEntry(entries, key, *value);
          ++count;
          placed = true;
        }
        entries.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(p - begin));
        ++count;
      }
      if (!placed)
      {
        putEntry(entries, key, *value);
        ++count;
      }
      return makeStore(count, entries);
    }
  }

  MetaInfoInterface::MetaInfoInterface(const MetaInfoInterface& other) : store_(other.store_) { retain(store_); }

  MetaInfoInterface& MetaInfoInterface::operator=(const MetaInfoInterface& other)
  {
    // Retaining before releasing keeps the block alive when both objects share it, self-assignment
    // included.
    retain(other.store_);
    release(store_);
    store_ = other.store_;
    return *this;
  }

  MetaInfoInterface& MetaInfoInterface::operator=(MetaInfoInterface&& other) noexcept
  {
    if (this != &other)
    {
      release(store_);
      store_ = other.store_;
      other.store_ = nullptr;
    }
    return *this;
  }

  MetaInfoInterface::~MetaInfoInterface() { release(store_); }

  // Takes over a reference already counted for the new store, so it does not retain; passing a
  // store that another object holds would need a retain first. Null leaves the object empty.
  void MetaInfoInterface::replace_(const unsigned char* store)
  {
    release(store_);
    store_ = store;
  }

  DataValue MetaInfoInterface::getMetaValue(const String& key) const { return getMetaValue(key, DataValue::EMPTY); }

  DataValue MetaInfoInterface::getMetaValue(const String& key, const DataValue& default_value) const
  {
    std::uint32_t number;
    // A key that is in the table may still be missing from this store, so findValue has the last
    // word.
    if (!store_ || !KeyTable::instance().find(key, number)) return default_value;
    const unsigned char* value = findValue(store_, number);
    return value ? getValue(value) : default_value;
  }

  void MetaInfoInterface::setMetaValue(const String& key, const DataValue& value)
  {
    // The new store is complete before replace_ releases the old one, so an exception while
    // encoding leaves the object as it was.
    replace_(storeWith(store_, key, &value));
  }

  bool MetaInfoInterface::metaValueExists(const String& key) const
  {
    std::uint32_t number;
    return store_ && KeyTable::instance().find(key, number) && findValue(store_, number) != nullptr;
  }

  void MetaInfoInterface::removeMetaValue(const String& key)
  {
    // The check avoids rebuilding the store, and numbering the key, when there is nothing to
    // remove.
    if (metaValueExists(key)) replace_(storeWith(store_, key, nullptr));
  }

  void MetaInfoInterface::getKeys(std::vector<String>& keys) const
  {
    keys.clear();
    for (const Entry& entry : metaValues()) keys.push_back(entry.first);
  }

  void MetaInfoInterface::clearMetaInfo() { replace_(nullptr); }

  bool MetaInfoInterface::operator==(const MetaInfoInterface& other) const
  {
    if (store_ == other.store_) return true;
    // Entries are in key order in both stores, so comparing them pairwise is enough, whatever
    // order they were set in.
    const Values mine = metaValues();
    const Values theirs = other.metaValues();
    if (mine.size() != theirs.size()) return false;
    for (auto a = mine.begin(), b = theirs.begin(); a != mine.end(); ++a, ++b)
    {
      if (*a != *b) return false;
    }
    return true;
  }

  // Moves the stores of the given objects into shared blocks, one allocation for a run of objects
  // instead of one for each store. Objects that share a store before share its single copy
  // afterwards. The count of a block is the number of listed objects with a store, so an object
  // must be listed only once.
  void MetaInfoInterface::pack_(const std::vector<MetaInfoInterface*>& objects)
  {
    std::size_t begin = 0;
    while (begin < objects.size())
    {
      // the stores of the next run of objects, as long as the pack stays below its bound
      std::unordered_map<const unsigned char*, std::size_t> offset_of; // old store -> offset in the pack
      std::vector<const unsigned char*> stores;
      std::size_t bytes = 0;
      std::size_t end = begin;
      std::uint32_t references = 0;
      for (; end < objects.size(); ++end)
      {
        const unsigned char* store = objects[end]->store_;
        if (!store) continue;
        if (!offset_of.count(store))
        {
          const std::size_t size = storeSize(store);
          // A store beyond the bound still gets a pack when it comes first, since bytes is 0 then.
          // For the same reason a break happens only after an object was taken, so each round
          // moves begin forward.
          if (bytes + size > largest_pack && bytes > 0) break;
          offset_of[store] = bytes;
          stores.push_back(store);
          bytes += size;
        }
        ++references;
      }
      // With a single reference a pack would merely copy the store, so the object keeps the one it
      // has.
      if (references > 1)
      {
        unsigned char* block = allocateBlock(bytes, references);
        for (const unsigned char* store : stores)
        {
          unsigned char* copy = block + header_size + offset_of[store];
          std::memcpy(copy, store, storeSize(store));
          // The copied distance still belongs to the old block and has to be rewritten before
          // anything releases the copy.
          writeDistance(copy, block);
        }
        for (std::size_t i = begin; i < end; ++i)
        {
          const unsigned char* store = objects[i]->store_;
          // The new block already counts this object. The old store is released, but it lives on
          // while later objects in the list still point to it, so their lookups by its address
          // stay right.
          if (store) objects[i]->replace_(block + header_size + offset_of[store]);
        }
      }
      begin = end;
    }
  }

  // ---- iteration ----

  MetaInfoInterface::Values::const_iterator::const_iterator(const unsigned char* next, std::size_t left)
      : next_(next), left_(left)
  {
    // The current entry is decoded ahead of access; left_ counts it together with those after it.
    if (left_ > 0) decode_();
  }

  void MetaInfoInterface::Values::const_iterator::decode_()
  {
    entry_.first = KeyTable::instance().text(static_cast<std::uint32_t>(getVarint(next_)));
    entry_.second = getValue(next_);
  }

  MetaInfoInterface::Values::const_iterator& MetaInfoInterface::Values::const_iterator::operator++()
  {
    // After the last entry next_ stands at the end of the store, so nothing may be decoded there.
    if (--left_ > 0) decode_();
    return *this;
  }

  MetaInfoInterface::Values::const_iterator MetaInfoInterface::Values::begin() const
  {
    // An object without entries has no store, and so no count that could be read.
    if (!holder_.store_) return const_iterator();
    std::size_t count;
    const unsigned char* first = entriesOf(holder_.store_, count);
    return const_iterator(first, count);
  }

  std::size_t MetaInfoInterface::Values::size() const
  {
    if (!holder_.store_) return 0;
    std::size_t count;
    entriesOf(holder_.store_, count);
    return count;
  }
}
