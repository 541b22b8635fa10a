/*
 * Gathers the descriptive data of one spectrum, without its peaks: type, native ID, comment,
 * instrument and acquisition settings, source file, precursors, products, processing steps and
 * identifications. The parts are held by value, so copying the object copies them too. Most parts
 * can be read through a const reference, edited in place through a mutable one, or replaced whole
 * by a setter.
 */
#pragma once

#include <Tarvex/METADATA/AcquisitionInfo.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/InstrumentSettings.h>
#include <Tarvex/METADATA/PeptideIdentification.h>
#include <Tarvex/METADATA/Precursor.h>
#include <Tarvex/METADATA/Product.h>
#include <Tarvex/METADATA/SourceFile.h>

#include <vector>

namespace Tarvex
{
  /// Metadata of one spectrum; its meta values are the spectrum's meta values.
  class SpectrumSettings : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum SpectrumType
    {
      // The default for a new object. PeakPickerHiRes::pickExperiment rejects only CENTROID when
      // its type check is on, so a spectrum of unknown type is picked just as a PROFILE one is.
      UNKNOWN = 0,
      CENTROID = 1,
      PROFILE = 2,
      SIZE_OF_SPECTRUMTYPE
    };

    SpectrumType getType() const { return type_; }
    // The type belongs to these settings, so copying whole settings overwrites it.
    // PeakPickerHiRes::pickSpectrum therefore copies the input's settings first and sets CENTROID
    // afterwards; in the reverse order the input's type would win.
    void setType(SpectrumType type) { type_ = type; }
    const String& getNativeID() const { return native_id_; }
    void setNativeID(const String& id) { native_id_ = id; }
    const String& getComment() const { return comment_; }
    void setComment(const String& comment) { comment_ = comment; }

    const InstrumentSettings& getInstrumentSettings() const { return instrument_settings_; }
    InstrumentSettings& getInstrumentSettings() { return instrument_settings_; }
    void setInstrumentSettings(const InstrumentSettings& settings) { instrument_settings_ = settings; }
    const AcquisitionInfo& getAcquisitionInfo() const { return acquisition_info_; }
    AcquisitionInfo& getAcquisitionInfo() { return acquisition_info_; }
    void setAcquisitionInfo(const AcquisitionInfo& info) { acquisition_info_ = info; }
    const SourceFile& getSourceFile() const { return source_file_; }
    SourceFile& getSourceFile() { return source_file_; }
    void setSourceFile(const SourceFile& file) { source_file_ = file; }

    const std::vector<Precursor>& getPrecursors() const { return precursors_; }
    std::vector<Precursor>& getPrecursors() { return precursors_; }
    // Replaces the whole list rather than appending. References or iterators to earlier elements
    // must not be used afterwards.
    void setPrecursors(const std::vector<Precursor>& list) { precursors_ = list; }
    const std::vector<Product>& getProducts() const { return products_; }
    std::vector<Product>& getProducts() { return products_; }
    void setProducts(const std::vector<Product>& list) { products_ = list; }

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_; }
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_; }
    void setDataProcessing(const std::vector<DataProcessing>& list) { data_processing_ = list; }

    /// The identifications of this spectrum (attached by the identification tools).
    const std::vector<PeptideIdentification>& getPeptideIdentifications() const { return peptide_ids_; }
    std::vector<PeptideIdentification>& getPeptideIdentifications() { return peptide_ids_; }
    void setPeptideIdentifications(const std::vector<PeptideIdentification>& ids) { peptide_ids_ = ids; }

    // Covers the attached identifications and processing steps too, so two otherwise equal spectra
    // differ once one of them has been annotated.
    bool operator==(const SpectrumSettings& other) const = default;

  private:
    SpectrumType type_ = UNKNOWN;
    String native_id_;
    String comment_;
    InstrumentSettings instrument_settings_;
    AcquisitionInfo acquisition_info_;
    SourceFile source_file_;
    std::vector<Precursor> precursors_;
    std::vector<Product> products_;
    std::vector<DataProcessing> data_processing_;
    std::vector<PeptideIdentification> peptide_ids_;
  };
}
