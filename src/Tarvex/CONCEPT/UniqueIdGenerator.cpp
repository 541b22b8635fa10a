/*
 * Produces nonzero 64-bit ids, either random ones from a shared engine or repeatable ones derived
 * from a text. The engine starts from system randomness, and setSeed replaces that state to make
 * the following random ids reproducible. A mutex guards the engine; idFromText does not touch it.
 */
#include <Tarvex/CONCEPT/UniqueIdGenerator.h>

#include <QCryptographicHash>

#include <mutex>
#include <random>

namespace Tarvex
{
  namespace
  {
    struct Generator
    {
      std::mutex mutex;
      std::mt19937_64 engine;

      Generator()
      {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        engine.seed(seed);
      }
    };

    Generator& generator()
    {
      static Generator instance;
      return instance;
    }
  }

  std::uint64_t UniqueIdGenerator::getUniqueId()
  {
    Generator& g = generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Zero is reserved for "no id", so a zero draw is repeated.
    std::uint64_t id = 0;
    while (id == 0) id = g.engine();
    return id;
  }

  void UniqueIdGenerator::setSeed(std::uint64_t seed)
  {
    Generator& g = generator();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.engine.seed(seed);
  }

  std::uint64_t UniqueIdGenerator::idFromText(const String& text)
  {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                       QCryptographicHash::Sha256);
    std::uint64_t id = 0;
    // The first eight digest bytes are joined with the highest first, so 01 02 begins the id as
    // 0x0102 on any byte order. The cast to unsigned char stops a byte from 0x80 up from filling
    // the higher bits with ones.
    for (int i = 0; i < 8; ++i) id = (id << 8) | static_cast<unsigned char>(digest[i]);
    // A digest starting with 64 zero bits is as good as impossible; it must still not be "no id".
    return id == 0 ? 1 : id;
  }
}
