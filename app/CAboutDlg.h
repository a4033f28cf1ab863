#pragma once

#include <QDialog>

namespace vellory {

// The About box: the program icon, its name and version, and OK. OK, Escape and the close box
// end it.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace vellory
