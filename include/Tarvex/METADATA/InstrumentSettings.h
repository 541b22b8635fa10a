/*
 * Keeps the acquisition settings of a spectrum as a value object that starts with unknown mode, no
 * zoom, no polarity and no scan windows. It borrows the polarity enum from IonSource but stores
 * its own value.
 */
#pragma once

#include <Tarvex/METADATA/IonSource.h>
#include <Tarvex/METADATA/ScanWindow.h>

#include <vector>

namespace Tarvex
{
  /// How the instrument was set for one spectrum: scan mode, zoom scan, polarity, scan windows.
  class InstrumentSettings : public MetaInfoInterface
  {
  public:
    /// Codes are stored in files; do not renumber.
    enum ScanMode
    {
      UNKNOWN = 0,
      MASSSPECTRUM = 1,
      MS1SPECTRUM = 2,
      MSNSPECTRUM = 3,
      SIM = 4,
      SRM = 5,
      CRM = 6,
      CNG = 7,
      CNL = 8,
      PRECURSOR = 9,
      EMC = 10,
      TDF = 11,
      EMR = 12,
      EMISSION = 13,
      // The next free code is 15, the present value of SIZE_OF_SCANMODE.
      ABSORPTION = 14,
      SIZE_OF_SCANMODE
    };

    ScanMode getScanMode() const { return scan_mode_; }
    void setScanMode(ScanMode mode) { scan_mode_ = mode; }
    bool getZoomScan() const { return zoom_scan_; }
    void setZoomScan(bool zoom) { zoom_scan_ = zoom; }
    IonSource::Polarity getPolarity() const { return polarity_; }
    // This does not touch the polarity of the IonSource objects in an Instrument; code that needs
    // both to agree must set both.
    void setPolarity(IonSource::Polarity polarity) { polarity_ = polarity; }
    const std::vector<ScanWindow>& getScanWindows() const { return scan_windows_; }
    // Adding windows may reallocate the list and invalidate element references taken before.
    std::vector<ScanWindow>& getScanWindows() { return scan_windows_; }
    void setScanWindows(const std::vector<ScanWindow>& windows) { scan_windows_ = windows; }

    bool operator==(const InstrumentSettings& other) const = default;

  private:
    ScanMode scan_mode_ = UNKNOWN;
    bool zoom_scan_ = false;
    IonSource::Polarity polarity_ = IonSource::POLNULL;
    std::vector<ScanWindow> scan_windows_;
  };
}
