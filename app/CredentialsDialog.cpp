/*
 * Builds a modal form with a user name and a masked password field and returns what was typed as
 * one value. The constructor lays everything out from the request, and Ask runs the dialog and
 * reads the fields. The password field is emptied once its text has been copied out, and again on
 * destruction.
 */
#include "app/CredentialsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vellory {

CredentialsDialog::CredentialsDialog(const CredentialsRequest& request, QWidget* parent)
    : QDialog(parent), user_(new QLineEdit(this)), password_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("Credentials"));
    setWindowTitle(QStringLiteral("Scanner Password"));
    auto* text = new QLabel(QStringLiteral("The scanner \"%1\" asks for a user name and password.")
                                .arg(QString::fromStdString(request.resource)),
                            this);
    // The resource name comes from the request. Left to guess the format, the label could render
    // markup in it instead of showing the characters.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Wide enough for a network resource ("net:host:backend") on one line.
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 56);
    user_->setObjectName(QStringLiteral("user"));
    user_->setText(QString::fromStdString(request.user));
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("&User name:"), user_);
    fields->addRow(QStringLiteral("&Password:"), password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    // A first try has no notice. With attempt 2 and attempts 3 the label ends in "Try again (2 of
    // 3)."
    if (request.attempt > 1) {
        auto* again = new QLabel(QStringLiteral("The user name or password was not accepted. Try "
                                                "again (%1 of %2).")
                                     .arg(request.attempt)
                                     .arg(request.attempts),
                                 this);
        again->setObjectName(QStringLiteral("tryAgain"));
        again->setTextFormat(Qt::PlainText);
        again->setWordWrap(true);
        layout->addWidget(again);
    }
    layout->addLayout(fields);
    layout->addWidget(buttons);
    // Where the user name is known, the password is what is left to type.
    (request.user.empty() ? user_ : password_)->setFocus();
}

// A cancelled Ask returns without touching the field, so what was typed until then is cleared
// here.
CredentialsDialog::~CredentialsDialog() {
    password_->clear();
}

std::optional<Credentials> CredentialsDialog::Ask() {
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Both texts are copied before the clear below, which would otherwise leave an empty password
    // to return.
    Credentials credentials{user_->text().toStdString(), password_->text().toStdString()};
    password_->clear();
    return credentials;
}

} // namespace vellory
