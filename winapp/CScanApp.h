#pragma once

namespace vellory {

class ScannerLibrary;

// The application: runs the main dialog modally with the scanner library and the registry
// settings store, and ends when it closes.
class CScanApp {
public:
    explicit CScanApp(ScannerLibrary& library) : library_(library) {}

    // Shows the main dialog modally; false once it has closed, so that the program ends.
    bool InitInstance();

private:
    ScannerLibrary& library_;
};

} // namespace vellory
