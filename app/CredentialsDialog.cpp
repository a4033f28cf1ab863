#include "app/CredentialsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vellory {

CredentialsDialog::CredentialsDialog(const std::string& resource, QWidget* parent)
    : QDialog(parent), user_(new QLineEdit(this)), password_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("Credentials"));
    setWindowTitle(QStringLiteral("Scanner Password"));
    auto* text = new QLabel(QStringLiteral("The scanner \"%1\" asks for a user name and password.")
                                .arg(QString::fromStdString(resource)),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Wide enough for a network resource ("net:host:backend") on one line.
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 56);
    user_->setObjectName(QStringLiteral("user"));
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
    layout->addLayout(fields);
    layout->addWidget(buttons);
    user_->setFocus();
}

CredentialsDialog::~CredentialsDialog() {
    password_->clear();
}

std::optional<Credentials> CredentialsDialog::Ask() {
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    Credentials credentials{user_->text().toStdString(), password_->text().toStdString()};
    password_->clear();
    return credentials;
}

} // namespace vellory
