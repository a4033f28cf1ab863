#pragma once

#include <QLineEdit>
#include <QToolButton>

#include <functional>
#include <optional>

namespace vellory {

// The output-directory field: a line edit with a small browse button inside its right end. The
// button, and Ctrl with the period key of the main keyboard or of the keypad, open a folder
// chooser; the field's text is otherwise plain text, used exactly as typed.
class PathEdit : public QLineEdit {
    Q_OBJECT

public:
    // Shows a chooser for folders only, with `preselected` chosen when it is not empty; gives
    // the chosen folder's full path, or nothing when the user cancelled.
    using FolderChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& preselected)>;

    explicit PathEdit(QWidget* parent = nullptr);

    // Tests replace the system's chooser through this.
    void SetFolderChooser(FolderChooser chooser);

    // The folder a chooser opens on for the field's text: the text taken as an absolute path,
    // relative text resolved against the current directory. Nothing for an empty field or for
    // a network path ("//host/share"), which the chooser could not show without waiting on
    // the network.
    static QString Preselection(const QString& text);

    QToolButton& BrowseButton() { return browseButton_; }

    // Opens the chooser; a confirmed folder replaces the text. The field takes the focus
    // either way.
    void Browse();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static std::optional<QString> SystemFolderChooser(QWidget* parent, const QString& preselected);

    QToolButton browseButton_;
    FolderChooser chooser_;
};

} // namespace vellory
