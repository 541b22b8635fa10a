/*
 * Holds the descriptive data that goes with one chromatogram as plain members behind getters and
 * setters, with no check on what is stored. Most parts are owned by value, so copying the object
 * copies them. The processing list is the exception: it sits in a copy-on-write holder, read
 * through get() and changed through edit(), so many chromatograms can refer to one list.
 */
#pragma once

#include <Tarvex/METADATA/AcquisitionInfo.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/InstrumentSettings.h>
#include <Tarvex/METADATA/Precursor.h>
#include <Tarvex/METADATA/Product.h>
#include <Tarvex/METADATA/SourceFile.h>

#include <vector>

namespace Tarvex
{
  /// Metadata of one chromatogram; its meta values are the chromatogram's meta values.
  class ChromatogramSettings : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum ChromatogramType
    {
      MASS_CHROMATOGRAM = 0,
      TOTAL_ION_CURRENT_CHROMATOGRAM = 1,
      SELECTED_ION_CURRENT_CHROMATOGRAM = 2,
      BASEPEAK_CHROMATOGRAM = 3,
      SELECTED_ION_MONITORING_CHROMATOGRAM = 4,
      SELECTED_REACTION_MONITORING_CHROMATOGRAM = 5,
      ELECTROMAGNETIC_RADIATION_CHROMATOGRAM = 6,
      ABSORPTION_CHROMATOGRAM = 7,
      EMISSION_CHROMATOGRAM = 8,
      // Takes the value after the last code, so with codes 0 to 8 it is 9, the number of types; a
      // new type belongs directly before it, with the next free code.
      SIZE_OF_CHROMATOGRAM_TYPE
    };

    ChromatogramType getChromatogramType() const { return type_; }
    void setChromatogramType(ChromatogramType type) { type_ = type; }
    const String& getNativeID() const { return native_id_; }
    void setNativeID(const String& id) { native_id_ = id; }
    const String& getComment() const { return comment_; }
    void setComment(const String& comment) { comment_ = comment; }

    const InstrumentSettings& getInstrumentSettings() const { return instrument_settings_; }
    // The reference leads into this object, so changes made through it take effect without a call
    // to the setter.
    InstrumentSettings& getInstrumentSettings() { return instrument_settings_; }
    void setInstrumentSettings(const InstrumentSettings& settings) { instrument_settings_ = settings; }
    const AcquisitionInfo& getAcquisitionInfo() const { return acquisition_info_; }
    AcquisitionInfo& getAcquisitionInfo() { return acquisition_info_; }
    void setAcquisitionInfo(const AcquisitionInfo& info) { acquisition_info_ = info; }
    const SourceFile& getSourceFile() const { return source_file_; }
    SourceFile& getSourceFile() { return source_file_; }
    void setSourceFile(const SourceFile& file) { source_file_ = file; }

    const Precursor& getPrecursor() const { return precursor_; }
    Precursor& getPrecursor() { return precursor_; }
    void setPrecursor(const Precursor& precursor) { precursor_ = precursor; }
    const Product& getProduct() const { return product_; }
    Product& getProduct() { return product_; }
    void setProduct(const Product& product) { product_ = product; }

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_.get(); }
    // Overload resolution picks this one for any non-const object, even if the caller only reads;
    // read through a const reference to stay on get().
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_.edit(); }
    // Wraps the vector in a new holder; to have several chromatograms share one list, pass the
    // same DataProcessingList to the other overload.
    void setDataProcessing(const std::vector<DataProcessing>& list) { data_processing_ = DataProcessingList(list); }
    /// The processing list as a value that chromatograms share (see SpectrumSettings).
    const DataProcessingList& getDataProcessingList() const { return data_processing_; }
    void setDataProcessing(const DataProcessingList& list) { data_processing_ = list; }

    // Compares the inherited meta values first, then the members in declaration order; a member
    // added later is included automatically.
    bool operator==(const ChromatogramSettings& other) const = default;

  private:
    ChromatogramType type_ = MASS_CHROMATOGRAM;
    String native_id_;
    String comment_;
    InstrumentSettings instrument_settings_;
    AcquisitionInfo acquisition_info_;
    SourceFile source_file_;
    Precursor precursor_;
    Product product_;
    DataProcessingList data_processing_;
  };
}
