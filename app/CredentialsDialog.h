#pragma once

#include "sane/Credentials.h"

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

namespace vellory {

// Asks for the user name and password that a scanner, or the server it is reached through,
// wants for a resource it names. The password field never shows what is typed, and nothing
// entered is kept once the dialog is gone. After a refused answer it says which try it is, with
// the user name typed last filled in and the password to be typed again.
class CredentialsDialog : public QDialog {
    Q_OBJECT

public:
    CredentialsDialog(const CredentialsRequest& request, QWidget* parent = nullptr);
    ~CredentialsDialog() override;

    // Runs the dialog; nullopt when cancelled.
    std::optional<Credentials> Ask();

private:
    QLineEdit* user_;
    QLineEdit* password_;
};

} // namespace vellory
