// Store and load speed of featureXML beside the parsing floor: a SAX2 parse of the same file,
// through the same reader set-up, with a handler that does nothing.
//
//   bench_feature_maps [features=1000000] [file]
//
// Builds a map of feature-finder output (one convex hull of eight points, eight double, one
// integer and one text meta value per feature), stores it, loads it and parses it, each twice,
// and prints the best times as features/s with the ratios load/parse and store/load. The file
// goes to the temporary directory unless one is named; it is removed at the end.

#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <Tarvex/FORMAT/SAX2Reader.h>

#include <xercesc/sax2/DefaultHandler.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <string>

namespace
{
  using Clock = std::chrono::steady_clock;

  Tarvex::FeatureMap makeMap(std::size_t count)
  {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> rt(0.0, 3000.0), drift(5.0, 50.0), unit(0.0, 1.0);
    Tarvex::FeatureMap map;
    map.setUniqueId();
    map.reserve(count);
    const char* keys[] = {"fit_quality", "tailing_factor_rt_fit", "tailing_factor_rt_data", "sdev_rt",
                          "height_rt", "centroid_drift_lb", "centroid_drift_ub", "dead_time_rt"};
    for (std::size_t i = 0; i < count; ++i)
    {
      Tarvex::Feature& feature = map.emplace_back(rt(rng), drift(rng), static_cast<float>(1e5 * unit(rng)));
      feature.setUniqueId();
      feature.setWidth(static_cast<float>(unit(rng)));
      feature.setOverallQuality(static_cast<float>(unit(rng)));
      Tarvex::ConvexHull2D::PointArrayType points;
      for (int p = 0; p < 8; ++p)
        points.push_back({feature.getRT() + 10.0 * (unit(rng) - 0.5), feature.getMZ() + 0.1 * (unit(rng) - 0.5)});
      feature.getConvexHulls().emplace_back().setHullPoints(std::move(points));
      for (const char* key : keys) feature.setMetaValue(key, unit(rng));
      feature.setMetaValue("points", static_cast<int>(rng() % 200));
      Tarvex::String label = "T";
      label += std::to_string(i);
      feature.setMetaValue("label", label);
    }
    return map;
  }

  class EmptyHandler : public xercesc::DefaultHandler
  {
  };

  /// The best of two runs of `work`; `after` runs untimed after each (freeing what was loaded
  /// is not part of loading it).
  template <typename Work, typename After>
  double bestSeconds(Work&& work, After&& after)
  {
    double best = 1e300;
    for (int run = 0; run < 2; ++run)
    {
      const Clock::time_point start = Clock::now();
      work();
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
      after();
    }
    return best;
  }

  void report(const char* what, double seconds, std::size_t features)
  {
    std::cout << std::left << std::setw(28) << what << std::right << std::fixed << std::setprecision(2)
              << std::setw(8) << seconds << " s " << std::setw(12) << std::setprecision(0)
              << static_cast<double>(features) / seconds << " features/s\n";
  }
}

int main(int argc, char** argv)
{
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
  const std::string path =
      argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "bench_feature_maps.featureXML").string();

  auto map = std::make_unique<Tarvex::FeatureMap>(makeMap(count));
  const double store = bestSeconds([&] { Tarvex::FeatureXMLFile().store(path, *map); }, [] {});
  map.reset();
  const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  std::size_t loaded_features = 0;
  auto loaded = std::make_unique<Tarvex::FeatureMap>();
  const double load = bestSeconds(
      [&] {
        Tarvex::FeatureXMLFile().load(path, *loaded);
        loaded_features = loaded->size();
      },
      [&] { loaded = std::make_unique<Tarvex::FeatureMap>(); });
  const double parse = bestSeconds(
      [&] {
        EmptyHandler handler;
        Tarvex::Internal::SAX2Reader(false).parseFile(path, handler, "featureXML file");
      },
      [] {});
  std::filesystem::remove(path);

  std::cout << count << " features (hull of 8 points, 10 meta values each), " << std::setprecision(0) << std::fixed
            << megabytes << " MB of featureXML\n";
  report("store", store, count);
  report("load", load, loaded_features);
  report("SAX2 parse, empty handler", parse, count);
  std::cout << std::setprecision(2) << "load time / parse time:  " << load / parse << " (goal: at most 2)\n"
            << "store speed / load speed: " << load / store << " (goal: at least 1)\n";
  return loaded_features == count ? 0 : 1;
}
