#pragma once

#include <Tarvex/METADATA/DataProcessing.h>

#include <vector>

namespace Tarvex
{
  /// Description of a data array: its name, its processing records and meta values.
  class MetaInfoDescription : public MetaInfoInterface
  {
  public:
    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }

    const std::vector<DataProcessing>& getDataProcessing() const { return data_processing_.get(); }
    std::vector<DataProcessing>& getDataProcessing() { return data_processing_.edit(); }
    void setDataProcessing(const std::vector<DataProcessing>& list) { data_processing_ = DataProcessingList(list); }
    /// The processing list as a value that the arrays of many spectra share.
    void setDataProcessing(const DataProcessingList& list) { data_processing_ = list; }

    // The sequence of the records matters.
    bool operator==(const MetaInfoDescription& other) const = default;

  private:
    String name_;
    DataProcessingList data_processing_;
  };
}
