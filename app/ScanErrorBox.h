#pragma once

#include "sane/ScannerWindows.h"

#include <optional>
#include <string>

class QWidget;

namespace vellory {

struct DeviceInfo;

// The questions the scanner window asks when a page could not be read, over `parent`. They ask
// only: the window hides itself on Close.
namespace ScanErrorBox {

// Retry, Change Settings or Stop Batch (Close), after `device` (where known) did not
// deliver a page for `message`.
ScannerWindows::ErrorChoice AskAfterScanError(QWidget* parent,
                                              const std::optional<DeviceInfo>& device,
                                              const std::string& message);
// Retry or Stop (Close), after the connection to a network scanner was lost.
ScannerWindows::ErrorChoice AskAfterConnectionLost(QWidget* parent, const std::string& message);

} // namespace ScanErrorBox

} // namespace vellory
