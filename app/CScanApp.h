#pragma once

#include <QApplication>

namespace vellory {

// The application: builds the main dialog with the scanner library, its windows and the
// settings store, and runs it until it closes.
class CScanApp : public QApplication {
    Q_OBJECT

public:
    CScanApp(int& argc, char** argv);

    // Shows the main dialog modally; false once it has closed, so that the program ends.
    bool InitInstance();
};

} // namespace vellory
