#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>

#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>

#include <algorithm>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    using Spectrum = MSSpectrum<Peak1D>;
    using Math::equalNaNLast;
    using Math::lessNaNLast;

    /// Indices 0 .. count-1 stably sorted by `key(index)`, NaN last.
    template <typename Key>
    std::vector<std::size_t> stableOrder(std::size_t count, Key key)
    {
      std::vector<std::size_t> order(count);
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&key](std::size_t a, std::size_t b) { return lessNaNLast(key(a), key(b)); });
      return order;
    }

    std::vector<std::size_t> orderByRT(const PeakMap& map)
    {
      return stableOrder(map.size(), [&map](std::size_t i) { return map[i].getRT(); });
    }

    /// Peak indices by position; peaks are usually sorted already, which costs one pass.
    std::vector<std::size_t> orderByPosition(const Spectrum& spectrum)
    {
      const auto position = [&spectrum](std::size_t j) { return spectrum[j].getPos(); };
      const bool sorted = std::is_sorted(spectrum.begin(), spectrum.end(), [](const Peak1D& a, const Peak1D& b) {
        return lessNaNLast(a.getPos(), b.getPos());
      });
      if (!sorted) return stableOrder(spectrum.size(), position);
      std::vector<std::size_t> order(spectrum.size());
      std::iota(order.begin(), order.end(), 0);
      return order;
    }

    bool sameGrid(const Spectrum& a, const Spectrum& b)
    {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Peak1D& p, const Peak1D& q) {
               return equalNaNLast(p.getPos(), q.getPos());
             });
    }

    /// Empty spectra at the given RTs with the settings of the map's first spectrum.
    std::vector<Spectrum> newSpectra(const PeakMap& map, const std::vector<double>& retention_times)
    {
      Spectrum prototype;
      prototype.setSpectrumSettings(map[0].getSpectrumSettings());
      prototype.setMSLevel(map[0].getMSLevel());
      std::vector<Spectrum> spectra(retention_times.size(), prototype);
      for (std::size_t c = 0; c < spectra.size(); ++c)
      {
        spectra[c].setRT(retention_times[c]);
        spectra[c].setNativeID("scan=" + String(static_cast<unsigned long>(c + 1)));
      }
      return spectra;
    }

    /// All scans on one grid (the usual IMS case): a plain matrix transposition, read position by
    /// position so that the writes of one new spectrum stay in cache.
    std::vector<Spectrum> transposeSharedGrid(const PeakMap& map, const std::vector<std::size_t>& scans)
    {
      const Spectrum& grid = map[0];
      const std::vector<std::size_t> columns = orderByPosition(grid);
      std::vector<double> positions;
      positions.reserve(columns.size());
      for (std::size_t j : columns) positions.push_back(grid[j].getPos());

      std::vector<Spectrum> transposed = newSpectra(map, positions);
      for (std::size_t c = 0; c < columns.size(); ++c)
      {
        Spectrum& row = transposed[c];
        row.reserve(scans.size());
        for (std::size_t s : scans) row.push_back(Peak1D(map[s].getRT(), map[s][columns[c]].getIntensity()));
      }
      return transposed;
    }

    /// A new spectrum: a drift position and which occurrence of it within a scan.
    struct Column
    {
      double position;
      std::size_t occurrence;
    };

    bool columnBefore(const Column& a, const Column& b)
    {
      if (lessNaNLast(a.position, b.position)) return true;
      return equalNaNLast(a.position, b.position) && a.occurrence < b.occurrence;
    }

    bool sameColumn(const Column& a, const Column& b)
    {
      return equalNaNLast(a.position, b.position) && a.occurrence == b.occurrence;
    }

    /// The points of all scans in scan order, each scan's in position order, with their columns.
    struct Points
    {
      std::vector<std::size_t> scan_begin; ///< first point of each scan, plus the end
      std::vector<std::size_t> peak;       ///< index of the point within its scan
      std::vector<Column> key;             ///< column of the point
      std::vector<std::size_t> column;     ///< index of that column in `columns`
      std::vector<Column> columns;         ///< distinct columns in order

      std::size_t size(std::size_t rank) const { return scan_begin[rank + 1] - scan_begin[rank]; }
    };

    /// Fills scan_begin, peak and key: the k-th occurrence of a position in a scan is column k.
    void keyPoints(const PeakMap& map, const std::vector<std::size_t>& scans, Points& points)
    {
      points.scan_begin.reserve(scans.size() + 1);
      for (std::size_t s : scans)
      {
        points.scan_begin.push_back(points.peak.size());
        const Spectrum& scan = map[s];
        std::size_t occurrence = 0;
        for (std::size_t j : orderByPosition(scan))
        {
          const bool repeated = points.peak.size() > points.scan_begin.back() &&
                                equalNaNLast(points.key.back().position, scan[j].getPos());
          occurrence = repeated ? occurrence + 1 : 0;
          points.key.push_back({scan[j].getPos(), occurrence});
          points.peak.push_back(j);
        }
      }
      points.scan_begin.push_back(points.peak.size());
    }

    /// Fills columns and column. Scans of uneven length on one instrument grid repeat the keys of
    /// the longest scan at the same indices: only the keys that differ from it are sorted and
    /// looked up.
    void numberColumns(Points& points)
    {
      const std::size_t scan_count = points.scan_begin.size() - 1;
      std::size_t longest = 0;
      for (std::size_t rank = 1; rank < scan_count; ++rank)
      {
        if (points.size(rank) > points.size(longest)) longest = rank;
      }
      const std::size_t reference_begin = points.scan_begin[longest];
      const std::size_t reference_size = points.size(longest);
      const auto onReference = [&](std::size_t rank, std::size_t p) {
        const std::size_t j = p - points.scan_begin[rank];
        return j < reference_size && sameColumn(points.key[p], points.key[reference_begin + j]);
      };

      for (std::size_t p = 0, rank = 0; p < points.key.size(); ++p)
      {
        while (p >= points.scan_begin[rank + 1]) ++rank;
        if (rank == longest || !onReference(rank, p)) points.columns.push_back(points.key[p]);
      }
      std::sort(points.columns.begin(), points.columns.end(), columnBefore);
      points.columns.erase(std::unique(points.columns.begin(), points.columns.end(), sameColumn), points.columns.end());

      const auto columnOf = [&points](const Column& key) {
        const auto it = std::lower_bound(points.columns.begin(), points.columns.end(), key, columnBefore);
        return static_cast<std::size_t>(it - points.columns.begin());
      };
      std::vector<std::size_t> reference_columns(reference_size);
      for (std::size_t j = 0; j < reference_size; ++j) reference_columns[j] = columnOf(points.key[reference_begin + j]);
      points.column.reserve(points.key.size());
      for (std::size_t p = 0, rank = 0; p < points.key.size(); ++p)
      {
        while (p >= points.scan_begin[rank + 1]) ++rank;
        points.column.push_back(onReference(rank, p) ? reference_columns[p - points.scan_begin[rank]]
                                                     : columnOf(points.key[p]));
      }
    }

    Points collectPoints(const PeakMap& map, const std::vector<std::size_t>& scans)
    {
      Points points;
      keyPoints(map, scans, points);
      numberColumns(points);
      points.key = {}; // no longer needed; the new spectra are made next
      return points;
    }

    String sharedRTProblem(const PeakMap& map, std::size_t first, std::size_t second)
    {
      const auto describe = [&map](std::size_t s) {
        return String(static_cast<unsigned long>(s + 1)) + " ('" + map[s].getNativeID() + "')";
      };
      return "the spectra " + describe(first) + " and " + describe(second) + " share the retention time " +
             String::shortest(map[second].getRT()) +
             ", but the second has drift positions that the first lacks, so their points could not be told apart "
             "after the exchange of the axes";
    }

    /// Scans at one RT become peaks at one position, which the way back tells apart by their
    /// order only: each scan's columns must be among those of the scan with points before it.
    /// Scans without points take no part.
    void checkScansSharingAnRT(const PeakMap& map, const std::vector<std::size_t>& scans, const Points& points)
    {
      const auto columns = [&points](std::size_t rank) {
        return std::pair(points.column.begin() + static_cast<std::ptrdiff_t>(points.scan_begin[rank]),
                         points.column.begin() + static_cast<std::ptrdiff_t>(points.scan_begin[rank + 1]));
      };
      std::size_t previous = scans.size(); // rank of the last scan with points
      for (std::size_t rank = 0; rank < scans.size(); ++rank)
      {
        const Spectrum& current = map[scans[rank]];
        if (current.empty()) continue;
        if (previous < scans.size() && equalNaNLast(map[scans[previous]].getRT(), current.getRT()))
        {
          const auto [previous_first, previous_last] = columns(previous);
          const auto [current_first, current_last] = columns(rank);
          if (!std::includes(previous_first, previous_last, current_first, current_last))
          {
            throw IMSTranspose::NotTransposable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                                sharedRTProblem(map, scans[previous], scans[rank]));
          }
        }
        previous = rank;
      }
    }

    /// Every new spectrum costs far more than a point; scans whose positions hardly repeat
    /// (LC-MS data) would give about one spectrum per point.
    void checkResultSize(const PeakMap& map, const Points& points)
    {
      const auto cost = [](std::size_t spectra, std::size_t peaks) {
        return static_cast<double>(spectra) * sizeof(Spectrum) + static_cast<double>(peaks) * sizeof(Peak1D);
      };
      const double before = cost(map.size(), points.peak.size());
      const double after = cost(points.columns.size(), points.peak.size());
      if (after <= IMSTranspose::max_growth * before || after <= IMSTranspose::size_allowed_anyway) return;
      throw IMSTranspose::NotTransposable(
          __FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
          "its spectra do not share their drift positions: the " + String(static_cast<unsigned long>(map.size())) +
              " spectra with " + String(static_cast<unsigned long>(points.peak.size())) + " points would become " +
              String(static_cast<unsigned long>(points.columns.size())) +
              " spectra, more memory than the transposition allows (" +
              String::number(after / (1 << 20), 4) + " MiB, more than " +
              String(static_cast<int>(IMSTranspose::max_growth)) + " times the map's " +
              String::number(before / (1 << 20), 4) + " MiB)");
    }

    /// Scans on different grids: one new spectrum per column, holding only the points there are.
    std::vector<Spectrum> transposeScattered(const PeakMap& map, const std::vector<std::size_t>& scans)
    {
      const Points points = collectPoints(map, scans);
      checkResultSize(map, points);
      checkScansSharingAnRT(map, scans, points);

      std::vector<double> positions;
      positions.reserve(points.columns.size());
      for (const Column& column : points.columns) positions.push_back(column.position);
      std::vector<Spectrum> transposed = newSpectra(map, positions);

      std::vector<std::size_t> counts(points.columns.size(), 0);
      for (std::size_t c : points.column) ++counts[c];
      for (std::size_t c = 0; c < counts.size(); ++c) transposed[c].reserve(counts[c]);
      for (std::size_t rank = 0; rank < scans.size(); ++rank)
      {
        const Spectrum& scan = map[scans[rank]];
        for (std::size_t p = points.scan_begin[rank]; p < points.scan_begin[rank + 1]; ++p)
        {
          transposed[points.column[p]].push_back(Peak1D(scan.getRT(), scan[points.peak[p]].getIntensity()));
        }
      }
      return transposed;
    }
  }

  void IMSTranspose::transpose(PeakMap& map)
  {
    if (map.empty()) return;
    const std::vector<std::size_t> scans = orderByRT(map);
    const bool shared_grid =
        std::all_of(map.begin(), map.end(), [&map](const Spectrum& scan) { return sameGrid(scan, map[0]); });
    std::vector<Spectrum> transposed = shared_grid ? transposeSharedGrid(map, scans) : transposeScattered(map, scans);
    map.setSpectra(std::move(transposed));
    map.updateRanges();
  }
}
