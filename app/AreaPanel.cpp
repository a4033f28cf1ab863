/*
 * Translates between the fractions of the glass that the preview pane works in and the device's
 * own units, and words the caption below the pane. ShowAreaOf carries the device's area to the
 * pane and SetArea carries a fraction back; both rest on area_, which ShowAreaOf reads anew at
 * each call, so it has to run after a change of device before SetArea is used. A drag on the pane
 * only leaves here as a signal and sets nothing by itself. The caption is worked out afresh from
 * the pane's state and the fields kept here.
 */
#include "app/AreaPanel.h"

#include "app/PreviewPane.h"
#include "sane/DisplayImage.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace vellory {

namespace {

// The QImage first made only borrows the pixels, so copy() gives the result memory of its own that
// may outlive `image`. The row length is passed because the rows are packed, while QImage would
// otherwise expect them padded to 4 bytes: 101 colour pixels take 303 bytes, not 304.
QImage ToQImage(const DisplayImage& image) {
    const int channels = image.colour ? 3 : 1;
    return QImage(image.pixels.data(), image.width, image.height, image.width * channels,
                  image.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8)
        .copy();
}

} // namespace

AreaPanel::AreaPanel(QWidget* parent) : QWidget(parent) {
    auto* glass = new QVBoxLayout(this);
    // A column of the window's own layout, as if nested in it.
    glass->setContentsMargins(0, 0, 0, 0);
    pane_ = new PreviewPane(this);
    glass->addWidget(pane_, 1);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("previewCaption"));
    caption_->setWordWrap(true);
    // Three lines of a column at least this wide hold every caption, so that neither the pane
    // nor the buttons below move when it changes.
    caption_->setFixedHeight(fontMetrics().lineSpacing() * 3);
    caption_->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    glass->addWidget(caption_);

    // Signal to signal: a drag on the pane is passed on unchanged.
    connect(pane_, &PreviewPane::AreaChanged, this, &AreaPanel::AreaChanged);
    connect(pane_, &PreviewPane::AreaShown, this, &AreaPanel::ShowCaption);
}

void AreaPanel::ShowNewDevice() {
    pane_->ClearPreview();
    pane_->ShowArea();
    // Back to the value for no page. area_ still belongs to the earlier device until ShowAreaOf is
    // called.
    shownPage_ = 0;
}

std::optional<OptionSetOutcome> AreaPanel::ShowAreaOf(ScannerDevice& device, bool mayCorrect) {
    area_ = ScanArea::Of(device);
    if (!area_) {
        pane_->SetArea(QRectF());
        return std::nullopt;
    }
    std::optional<OptionSetOutcome> corrected;
    const ScanArea::Rect whole = area_->Whole();
    ScanArea::Rect now = area_->Current(device);
    if ((now.left > now.right || now.top > now.bottom) && mayCorrect) {
        // Corners given the other way round (top-left x beyond bottom-right x): the device
        // would scan nothing, or refuse. The area they span is what the user drew.
        const ScanArea::Rect spanned{std::min(now.left, now.right), std::min(now.top, now.bottom),
                                     std::max(now.left, now.right), std::max(now.top, now.bottom)};
        corrected = area_->Set(device, spanned);
        // Read again instead of taken from `spanned`, as a scanner may settle on values near those
        // asked for.
        now = area_->Current(device);
    }
    const double width = whole.right - whole.left;
    const double height = whole.bottom - whole.top;
    pane_->SetWholeArea(QSizeF(width, height));
    // On a glass from 0 to 200, an area from 50 to 150 becomes left 0.25, width 0.5. Corners still
    // reversed, because no correction was allowed, give left 0.75 and width -0.5, which
    // normalized() turns into the same rectangle.
    const QRectF fraction = QRectF((now.left - whole.left) / width, (now.top - whole.top) / height,
                                   (now.right - now.left) / width, (now.bottom - now.top) / height)
                                .normalized();
    // Compared before SetArea below overwrites the pane's old area. An unchanged area leaves a
    // page on show.
    if (fraction != pane_->Area() && pane_->ShowingPage()) {
        // The area changed in the form: show it.
        pane_->ShowArea();
    }
    pane_->SetArea(fraction);
    return corrected;
}

std::optional<OptionSetOutcome> AreaPanel::SetArea(ScannerDevice& device, const QRectF& fraction) {
    if (!area_) {
        return std::nullopt;
    }
    const ScanArea::Rect whole = area_->Whole();
    const double width = whole.right - whole.left;
    const double height = whole.bottom - whole.top;
    return area_->Set(
        device, {whole.left + fraction.left() * width, whole.top + fraction.top() * height,
                 whole.left + fraction.right() * width, whole.top + fraction.bottom() * height});
}

void AreaPanel::ShowAreaInsteadOfPage() {
    pane_->ShowArea();
}

void AreaPanel::SetAreaEditable(bool editable) {
    pane_->setEnabled(editable);
}

void AreaPanel::ShowPreview(const DisplayImage& picture) {
    pane_->ShowPreview(ToQImage(picture));
}

void AreaPanel::ClearPreview() {
    pane_->ClearPreview();
}

void AreaPanel::ShowPage(int page, const DisplayImage& shown) {
    shownPage_ = page;
    shownPageSize_ = QSize(shown.scannedWidth, shown.scannedHeight);
    // The name belongs to the page shown before; this one has none until NameShownPage is called.
    shownPageName_.clear();
    pane_->ShowPage(ToQImage(shown));
    ShowCaption();
}

void AreaPanel::NameShownPage(const QString& name) {
    shownPageName_ = name;
    ShowCaption();
}

void AreaPanel::ShowCaption() {
    if (pane_->ShowingPage()) {
        const QString size = QStringLiteral("%1 \u00d7 %2 pixels")
                                 .arg(shownPageSize_.width())
                                 .arg(shownPageSize_.height());
        // The name and the size go in with one arg() call, which fills both places in a single
        // pass. With separate calls, a file name containing "%3" would have the size put into it.
        caption_->setText(shownPageName_.isEmpty()
                              ? QStringLiteral("Page %1: %2.").arg(shownPage_).arg(size)
                              : QStringLiteral("Page %1, written as %2: %3.")
                                    .arg(shownPage_)
                                    .arg(shownPageName_, size));
        return;
    }
    if (feeder_) {
        caption_->setText(QStringLiteral("No preview from the document feeder."));
    } else if (!area_) {
        caption_->setText(pane_->HasPreview() ? QStringLiteral("Preview of the whole glass.")
                                              : QStringLiteral("Preview shows the whole glass."));
    } else {
        caption_->setText(pane_->HasPreview()
                              ? QStringLiteral("Drag on the preview to choose the area.")
                              : QStringLiteral("Preview shows the glass; drag on it to choose "
                                               "the area."));
    }
}

QSize AreaPanel::PaneSizeHint() const {
    return pane_->sizeHint();
}

} // namespace vellory
