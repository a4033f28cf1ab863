#pragma once

#include "sane/OptionSetOutcome.h"
#include "sane/ScanArea.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace vellory {

class PreviewPane;
class ScannerDevice;
struct DisplayImage;

// The scanner window's glass: the preview pane with a caption under it, and the link between
// the area dragged on the pane, in fractions of the whole, and the device's area options, in
// the device's own units. It sets the device's area only when told to: the window decides when
// the device is idle.
class AreaPanel : public QWidget {
    Q_OBJECT

public:
    explicit AreaPanel(QWidget* parent = nullptr);

    // Another device: the preview and the page shown are forgotten.
    void ShowNewDevice();
    // The pane's area from the device's area options. Corners given the other way round are
    // set to the area they span where `mayCorrect` (the window waits): what the device made of
    // that, when it was needed.
    std::optional<OptionSetOutcome> ShowAreaOf(ScannerDevice& device, bool mayCorrect);
    // Sets the device's area from a fraction of the whole; nullopt where it has none to set.
    std::optional<OptionSetOutcome> SetArea(ScannerDevice& device, const QRectF& fraction);
    // The area instead of a page shown.
    void ShowAreaInsteadOfPage();
    // Whether the device shown last has an area to choose.
    bool HasArea() const { return area_.has_value(); }
    // Whether the user may drag the area now.
    void SetAreaEditable(bool editable);
    // The source is the document feeder: no preview, which would use up a sheet. Said by the
    // caption from its next update.
    void SetFeeder(bool feeder) { feeder_ = feeder; }

    void ShowPreview(const DisplayImage& picture);
    void ClearPreview();
    // Page `page` as read, made small.
    void ShowPage(int page, const DisplayImage& shown);
    // The page shown was written under `name`.
    void NameShownPage(const QString& name);
    // The number of the page shown last; 0 before any.
    int ShownPage() const { return shownPage_; }
    void ShowCaption();

    // The pane's own size hint, which the window's first size makes room for.
    QSize PaneSizeHint() const;

signals:
    // The user dragged the area: once, when the drag ends.
    void AreaChanged(const QRectF& fraction);

private:
    PreviewPane* pane_;
    QLabel* caption_;
    std::optional<ScanArea> area_;
    bool feeder_ = false;
    // The page the pane shows: its number, its size in pixels and, once written, its name.
    int shownPage_ = 0;
    QSize shownPageSize_;
    QString shownPageName_;
};

} // namespace vellory
