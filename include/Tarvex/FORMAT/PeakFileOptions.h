#pragma once

#include <Tarvex/FORMAT/MSNumpressCoder.h>
#include <Tarvex/DATASTRUCTURES/DRange.h>

#include <algorithm>
#include <vector>

namespace Tarvex
{
  /// Options of reading and writing peak files (mzML).
  ///
  /// Reading: half-open RT, m/z and intensity ranges (minimum <= x < maximum), MS levels,
  /// metadata only, fill data, size only, XML checks, sorting, and the size of the decoding
  /// pool. Writing: zlib compression, 32-bit arrays, the index, MS-Numpress coding.
  class PeakFileOptions
  {
  public:
    // Reading
    void setMetadataOnly(bool only) { metadata_only_ = only; }
    bool getMetadataOnly() const { return metadata_only_; }
    void setFillData(bool fill) { fill_data_ = fill; }
    bool getFillData() const { return fill_data_; }
    void setSizeOnly(bool only) { size_only_ = only; }
    bool getSizeOnly() const { return size_only_; }
    void setSkipXMLChecks(bool skip) { skip_xml_checks_ = skip; }
    bool getSkipXMLChecks() const { return skip_xml_checks_; }
    void setSortSpectraByMZ(bool sort) { sort_spectra_by_mz_ = sort; }
    bool getSortSpectraByMZ() const { return sort_spectra_by_mz_; }
    void setSortChromatogramsByRT(bool sort) { sort_chromatograms_by_rt_ = sort; }
    bool getSortChromatogramsByRT() const { return sort_chromatograms_by_rt_; }

    void setRTRange(const DRange<1>& range) { rt_range_ = range; has_rt_range_ = true; }
    bool hasRTRange() const { return has_rt_range_; }
    const DRange<1>& getRTRange() const { return rt_range_; }
    void setMZRange(const DRange<1>& range) { mz_range_ = range; has_mz_range_ = true; }
    bool hasMZRange() const { return has_mz_range_; }
    const DRange<1>& getMZRange() const { return mz_range_; }
    void setIntensityRange(const DRange<1>& range) { intensity_range_ = range; has_intensity_range_ = true; }
    bool hasIntensityRange() const { return has_intensity_range_; }
    const DRange<1>& getIntensityRange() const { return intensity_range_; }

    void setMSLevels(const std::vector<int>& levels) { ms_levels_ = levels; }
    void addMSLevel(int level) { ms_levels_.push_back(level); }
    void clearMSLevels() { ms_levels_.clear(); }
    bool hasMSLevels() const { return !ms_levels_.empty(); }
    bool containsMSLevel(int level) const
    {
      return std::find(ms_levels_.begin(), ms_levels_.end(), level) != ms_levels_.end();
    }
    const std::vector<int>& getMSLevels() const { return ms_levels_; }

    /// Spectra (and chromatograms) collected before one parallel decoding pass.
    void setMaxDataPoolSize(std::size_t size) { max_data_pool_size_ = std::max<std::size_t>(size, 1); }
    std::size_t getMaxDataPoolSize() const { return max_data_pool_size_; }

    // Writing
    void setCompression(bool compress) { zlib_compression_ = compress; }
    bool getCompression() const { return zlib_compression_; }
    /// Narrows all peak arrays (positions, times, intensities) to 32-bit floats.
    void setMz32Bit(bool narrow) { mz_32_bit_ = narrow; }
    bool getMz32Bit() const { return mz_32_bit_; }
    /// Narrows the intensity arrays to 32-bit floats.
    void setIntensity32Bit(bool narrow) { intensity_32_bit_ = narrow; }
    bool getIntensity32Bit() const { return intensity_32_bit_; }
    void setWriteIndex(bool write) { write_index_ = write; }
    bool getWriteIndex() const { return write_index_; }
    void setNumpressConfigurationMassTime(const MSNumpressCoder::NumpressConfig& config) { np_mass_time_ = config; }
    const MSNumpressCoder::NumpressConfig& getNumpressConfigurationMassTime() const { return np_mass_time_; }
    void setNumpressConfigurationIntensity(const MSNumpressCoder::NumpressConfig& config) { np_intensity_ = config; }
    const MSNumpressCoder::NumpressConfig& getNumpressConfigurationIntensity() const { return np_intensity_; }

    /// Spectra whose arrays are compressed in parallel ahead of writing; 1 compresses each
    /// spectrum as it is written. The document is the same either way.
    void setWriteBlockSize(std::size_t size) { write_block_size_ = std::max<std::size_t>(size, 1); }
    std::size_t getWriteBlockSize() const { return write_block_size_; }

  private:
    bool metadata_only_ = false;
    bool fill_data_ = true;
    bool size_only_ = false;
    bool skip_xml_checks_ = false;
    bool sort_spectra_by_mz_ = false;
    bool sort_chromatograms_by_rt_ = false;
    bool has_rt_range_ = false;
    bool has_mz_range_ = false;
    bool has_intensity_range_ = false;
    DRange<1> rt_range_;
    DRange<1> mz_range_;
    DRange<1> intensity_range_;
    std::vector<int> ms_levels_;
    std::size_t max_data_pool_size_ = 100;

    bool zlib_compression_ = false;
    bool mz_32_bit_ = false;
    bool intensity_32_bit_ = true;
    bool write_index_ = true;
    MSNumpressCoder::NumpressConfig np_mass_time_;
    MSNumpressCoder::NumpressConfig np_intensity_;
    std::size_t write_block_size_ = 64;
  };
}
