#include "app/SourceChooserDialog.h"

#include "app/CredentialsRelay.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vellory {

namespace {
enum Column { kLabel, kType, kColumns };
} // namespace

SourceChooserDialog::SourceChooserDialog(std::string current, DeviceDiscovery discover,
                                         QWidget* parent)
    : QDialog(parent), current_(std::move(current)), discover_(std::move(discover)) {
    setObjectName(QStringLiteral("SourceChooser"));
    setWindowTitle(QStringLiteral("Select Source"));

    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(QStringLiteral("Searching for scanners..."), this);
    status_->setObjectName(QStringLiteral("status"));
    layout->addWidget(status_);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("busy"));
    busy_->setRange(0, 0); // an indicator that moves without a known end
    busy_->setTextVisible(false);
    layout->addWidget(busy_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("devices"));
    list_->setColumnCount(kColumns);
    // The label already names vendor, model and device.
    list_->setHeaderLabels({QStringLiteral("Scanner"), QStringLiteral("Type")});
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->setMinimumSize(560, 180);
    layout->addWidget(list_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons_->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("Select"));
    ok_->setEnabled(false);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SourceChooserDialog::UpdateOk);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    worker_ = QThread::create([this] {
        const Result<std::vector<DeviceInfo>> found = discover_();
        if (found) {
            found_ = *found;
        } else {
            error_ = found.Error();
        }
    });
    connect(worker_, &QThread::finished, this, &SourceChooserDialog::DiscoveryFinished);
    worker_->start();
}

SourceChooserDialog::~SourceChooserDialog() {
    // Discovery cannot be interrupted; it must be over before what it fills goes away. The
    // window closes only once it is, so this does not wait.
    {
        // As the program quits during a search, a backend asking for a password would wait
        // for this thread, which waits here.
        const CredentialsRelay::Refusal refusal;
        worker_->wait();
    }
    delete worker_;
}

bool SourceChooserDialog::Searching() const {
    // Until what the search found is shown: its thread ends before the queued signal that
    // shows it arrives.
    return searching_;
}

void SourceChooserDialog::reject() {
    if (!Searching()) {
        QDialog::reject();
        return;
    }
    // Waiting for the thread here, or in the destructor after the window closed, would
    // freeze every window of the program for as long as network backends search.
    stopping_ = true;
    status_->setText(QStringLiteral("Stopping the search..."));
    buttons_->setEnabled(false);
}

void SourceChooserDialog::DiscoveryFinished() {
    searching_ = false;
    if (stopping_) {
        QDialog::reject();
        return;
    }
    busy_->hide();
    if (!error_.empty()) {
        // Not an empty list without a word: nothing can be scanned until SANE starts, and the
        // user is to know why.
        status_->setText(QString::fromStdString(error_));
        status_->setWordWrap(true);
        list_->hide();
        ok_->hide();
        buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Close"));
        buttons_->button(QDialogButtonBox::Cancel)->setFocus();
        return;
    }
    // The current choice is selected; without one (or when it was not found), the first.
    QTreeWidgetItem* selected = nullptr;
    for (const DeviceInfo& device : found_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kLabel, QString::fromStdString(device.label));
        item->setData(kLabel, Qt::UserRole, QString::fromStdString(device.name));
        // SANE's own words for every device ("flatbed scanner", "virtual device"), so that one
        // column speaks one vocabulary.
        item->setText(kType, QString::fromStdString(device.type));
        if (selected == nullptr || device.name == current_) {
            selected = item;
        }
    }
    const int count = list_->topLevelItemCount();
    status_->setText(count == 1 ? QStringLiteral("1 scanner found.")
                                : QStringLiteral("%1 scanners found.").arg(count));
    if (selected != nullptr) {
        list_->setCurrentItem(selected);
    }
    list_->setFocus();
    UpdateOk();
}

void SourceChooserDialog::UpdateOk() {
    ok_->setEnabled(list_->currentItem() != nullptr);
}

std::optional<std::string> SourceChooserDialog::Choose() {
    if (exec() != QDialog::Accepted || list_->currentItem() == nullptr) {
        return std::nullopt;
    }
    return list_->currentItem()->data(kLabel, Qt::UserRole).toString().toStdString();
}

} // namespace vellory
