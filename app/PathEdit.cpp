/*
 * Places a browse button over the right end of a line edit and opens a folder chooser from it or
 * from a key press. Both routes end in Browse, which gives the chooser a path derived from the
 * text and writes back only a confirmed folder. The chooser is a replaceable function that starts
 * out as the system dialog.
 */
#include "app/PathEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QStyle>

namespace vellory {

PathEdit::PathEdit(QWidget* parent)
    : QLineEdit(parent), browseButton_(this), chooser_(&PathEdit::SystemFolderChooser) {
    browseButton_.setObjectName(QStringLiteral("browseButton"));
    browseButton_.setText(QStringLiteral("..."));
    browseButton_.setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Neither a click nor the Tab key moves the focus to the button; Browse gives it to the field
    // itself.
    browseButton_.setFocusPolicy(Qt::NoFocus);
    // Without a cursor of its own the button would show the line edit's text cursor.
    browseButton_.setCursor(Qt::ArrowCursor);
    connect(&browseButton_, &QToolButton::clicked, this, &PathEdit::Browse);
}

void PathEdit::SetFolderChooser(FolderChooser chooser) {
    // An empty function would make the next Browse throw, as chooser_ is called unchecked.
    chooser_ = std::move(chooser);
}

QString PathEdit::Preselection(const QString& text) {
    if (text.isEmpty() || text.startsWith(QLatin1String("//"))) {
        return QString();
    }
    // In /home/a the text "../b" becomes /home/a/../b, then /home/b.
    return QDir::cleanPath(QDir::current().absoluteFilePath(text));
}

void PathEdit::Browse() {
    const std::optional<QString> chosen = chooser_(window(), Preselection(text()));
    if (chosen) {
        setText(*chosen);
    }
    setFocus(Qt::OtherFocusReason);
    // Already focused fields get no focus event: select the text as a focus change would.
    selectAll();
}

void PathEdit::focusInEvent(QFocusEvent* event) {
    // The base class goes first, so that the full selection is what remains whatever it does with
    // the cursor.
    QLineEdit::focusInEvent(event);
    selectAll();
}

void PathEdit::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    // The keypad's decimal key gives a comma in locales whose decimal separator is one.
    if (control && (event->key() == Qt::Key_Period || (keypad && event->key() == Qt::Key_Comma))) {
        event->accept();
        Browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PathEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // A field 24 high with a frame of 2 gives a side of 20, and the button is square unless its
    // text needs more width. The lower bound of 1 keeps the size positive in a very low field.
    const int side = std::max(height() - 2 * frame, 1);
    const int width = std::max(side, fontMetrics().horizontalAdvance(browseButton_.text()) + 6);
    browseButton_.setGeometry(QLineEdit::width() - frame - width, frame, width, side);
    // Keeps typed text from running underneath the button.
    setTextMargins(0, 0, width, 0);
}

std::optional<QString> PathEdit::SystemFolderChooser(QWidget* parent, const QString& preselected) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), preselected,
                                                             QFileDialog::ShowDirsOnly);
    // The dialog reports a cancel as an empty string.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

} // namespace vellory
