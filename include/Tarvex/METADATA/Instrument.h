/*
 * Describes the measuring device as a value object made of text fields, an ion optics code, three
 * component lists and the control software. The lists are independent of one another, and nothing
 * here checks that they fit together. Components carry their own order number, which this class
 * neither sets nor reads.
 */
#pragma once

#include <Tarvex/METADATA/IonDetector.h>
#include <Tarvex/METADATA/IonSource.h>
#include <Tarvex/METADATA/MassAnalyzer.h>
#include <Tarvex/METADATA/Software.h>

#include <vector>

namespace Tarvex
{
  /// The instrument that measured the data: model name, components, ion optics, software.
  class Instrument : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum IonOpticsType
    {
      // Zero doubles as the initial value of ion_optics_, so an instrument that was never given an
      // optics type reports UNKNOWN.
      UNKNOWN = 0,
      MAGNETIC_DEFLECTION = 1,
      DELAYED_EXTRACTION = 2,
      COLLISION_QUADRUPOLE = 3,
      SELECTED_ION_FLOW_TUBE = 4,
      TIME_LAG_FOCUSING = 5,
      REFLECTRON = 6,
      EINZEL_LENS = 7,
      FIRST_STABILITY_REGION = 8,
      FRINGING_FIELD = 9,
      KINETIC_ENERGY_ANALYZER = 10,
      // New types follow here with code 12. SIZE_OF_IONOPTICSTYPE has no explicit value and is one
      // more than the last code, so it must stay at the end and is not a type itself.
      STATIC_FIELD = 11,
      SIZE_OF_IONOPTICSTYPE
    };

    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }
    const String& getVendor() const { return vendor_; }
    void setVendor(const String& vendor) { vendor_ = vendor; }
    const String& getModel() const { return model_; }
    void setModel(const String& model) { model_ = model; }
    const String& getCustomizations() const { return customizations_; }
    void setCustomizations(const String& text) { customizations_ = text; }
    IonOpticsType getIonOptics() const { return ion_optics_; }
    void setIonOptics(IonOpticsType type) { ion_optics_ = type; }

    const std::vector<IonSource>& getIonSources() const { return ion_sources_; }
    // Position in the list and IonSource::getOrder() are separate: moving or inserting elements
    // does not renumber them, so code that reorders the list must update the order numbers itself.
    std::vector<IonSource>& getIonSources() { return ion_sources_; }
    void setIonSources(const std::vector<IonSource>& list) { ion_sources_ = list; }
    const std::vector<MassAnalyzer>& getMassAnalyzers() const { return mass_analyzers_; }
    std::vector<MassAnalyzer>& getMassAnalyzers() { return mass_analyzers_; }
    void setMassAnalyzers(const std::vector<MassAnalyzer>& list) { mass_analyzers_ = list; }
    const std::vector<IonDetector>& getIonDetectors() const { return ion_detectors_; }
    std::vector<IonDetector>& getIonDetectors() { return ion_detectors_; }
    void setIonDetectors(const std::vector<IonDetector>& list) { ion_detectors_ = list; }

    const Software& getSoftware() const { return software_; }
    // This is a separate object from the software in a DataProcessing record; changing one leaves
    // the other as it was.
    Software& getSoftware() { return software_; }
    void setSoftware(const Software& software) { software_ = software; }

    // Lists compare element by element in sequence, so the same detectors in another sequence make
    // two instruments unequal.
    bool operator==(const Instrument& other) const = default;

  private:
    String name_;
    String vendor_;
    String model_;
    String customizations_;
    IonOpticsType ion_optics_ = UNKNOWN;
    std::vector<IonSource> ion_sources_;
    std::vector<MassAnalyzer> mass_analyzers_;
    std::vector<IonDetector> ion_detectors_;
    Software software_;
  };
}
