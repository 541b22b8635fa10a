#pragma once

#include <Tarvex/DATASTRUCTURES/CopyOnWrite.h>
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
  ///
  /// A map may hold hundreds of thousands of spectra, most of which use few of these settings:
  /// the rarely set ones are stored together only once one of them is set, and the processing
  /// list is a value that spectra share (a copy of a spectrum shares both until it changes them).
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
    void setType(SpectrumType type) { type_ = type; }
    const String& getNativeID() const { return native_id_; }
    void setNativeID(const String& id) { native_id_ = id; }
    const String& getComment() const { return details_.get().comment; }
    void setComment(const String& comment)
    {
      details_.update([&](Details& d) { d.comment = comment; });
    }

    const InstrumentSettings& getInstrumentSettings() const { return details_.get().instrument_settings; }
    InstrumentSettings& getInstrumentSettings() { return details_.edit().instrument_settings; }
    void setInstrumentSettings(const InstrumentSettings& settings)
    {
      details_.update([&](Details& d) { d.instrument_settings = settings; });
    }
    const AcquisitionInfo& getAcquisitionInfo() const { return details_.get().acquisition_info; }
    AcquisitionInfo& getAcquisitionInfo() { return details_.edit().acquisition_info; }
    void setAcquisitionInfo(const AcquisitionInfo& info)
    {
      details_.update([&](Details& d) { d.acquisition_info = info; });
    }
    const SourceFile& getSourceFile() const { return details_.get().source_file; }
    SourceFile& getSourceFile() { return details_.edit().source_file; }
    void setSourceFile(const SourceFile& file)
    {
      details_.update([&](Details& d) { d.source_file = file; });
    }

    const std::vector<Precursor>& getPrecursors() const { return details_.get().precursors; }
    std::vector<Precursor>& getPrecursors() { return details_.edit().precursors; }
    void setPrecursors(const std::vector<Precursor>& list)
    {
      details_.update([&](Details& d) { d.precursors = list; });
    }
    const std::vector<Product>& getProducts() const { return details_.get().products; }
    std::vector<Product>& getProducts() { return details_.edit().products; }
    void setProducts(const std::vector<Product>& list)
    {
      details_.update([&](Details& d) { d.products = list; });
    }

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_.get(); }
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_.edit(); }
    void setDataProcessing(const std::vector<DataProcessing>& list) { data_processing_ = DataProcessingList(list); }
    /// The processing list as a value that spectra share: setting it on many spectra stores it once.
    const DataProcessingList& getDataProcessingList() const { return data_processing_; }
    void setDataProcessing(const DataProcessingList& list) { data_processing_ = list; }

    /// The identifications of this spectrum (attached by the identification tools).
    const std::vector<PeptideIdentification>& getPeptideIdentifications() const { return details_.get().peptide_ids; }
    std::vector<PeptideIdentification>& getPeptideIdentifications() { return details_.edit().peptide_ids; }
    void setPeptideIdentifications(const std::vector<PeptideIdentification>& ids)
    {
      details_.update([&](Details& d) { d.peptide_ids = ids; });
    }

    // Covers the attached identifications and processing steps too, so two otherwise equal spectra
    // differ once one of them has been annotated.
    bool operator==(const SpectrumSettings& other) const = default;

  private:
    /// What most spectra leave empty or share: stored only when set.
    struct Details
    {
      String comment;
      InstrumentSettings instrument_settings;
      AcquisitionInfo acquisition_info;
      SourceFile source_file;
      std::vector<Precursor> precursors;
      std::vector<Product> products;
      std::vector<PeptideIdentification> peptide_ids;

      bool operator==(const Details& other) const = default;
    };

    SpectrumType type_ = UNKNOWN;
    String native_id_;
    CopyOnWrite<Details> details_;
    DataProcessingList data_processing_;
  };
}
