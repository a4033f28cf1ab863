/*
 * Builds the About box in its constructor: the controls are created first, then placed together by
 * a DialogTemplate, and the dialog owns them all as their parent.
 */
#include "app/CAboutDlg.h"

#include "app/AppIcon.h"
#include "app/DialogTemplate.h"
#include "desktop/ResourceIds.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <tiffio.h>

namespace vellory {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
    setWindowTitle(QStringLiteral("About vellory"));
    // With CustomizeWindowHint the window gets just the title bar parts named here, so no
    // minimise, maximise or help button is asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon::Icon());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("IDR_MAINFRAME"));
    icon->setPixmap(QPixmap::fromImage(AppIcon::Draw(32)));
    icon->setAlignment(Qt::AlignCenter);

    auto* name = new QLabel(QStringLiteral("Vellory v1.0"), this);
    name->setObjectName(QStringLiteral("IDC_STATIC_NAME"));
    name->setTextFormat(Qt::PlainText);

    // The first line names the program; this one what it is built from and runs on.
    const QString tiff = QString::fromLatin1(TIFFGetVersion()).section(QLatin1Char('\n'), 0, 0);
    // libtiff's text begins with a line of the form "LIBTIFF, Version X"; section() keeps what
    // follows "Version ", so just X is shown. Were that word absent, the part after "libtiff"
    // would be empty.
    auto* version =
        new QLabel(QStringLiteral("Build %1; Qt %2, libtiff %3")
                       .arg(QStringLiteral(VELLORY_VERSION), QString::fromLatin1(qVersion()),
                            tiff.section(QStringLiteral("Version "), 1)),
                   this);
    version->setObjectName(QStringLiteral("IDC_STATIC_VERSION"));
    version->setTextFormat(Qt::PlainText);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // The size and the places below are in the template's units, not pixels. The texts end at 40 +
    // 119 = 159, clear of the button that starts at 178.
    DialogTemplate layout(235, 55);
    layout.Add(icon, 11, 17, 20, 20);
    layout.Add(name, 40, 10, 119, 8);
    layout.Add(version, 40, 25, 119, 8);
    layout.Add(ok, 178, 7, 50, 14);
    layout.Apply(*this);
    ok->setFocus();
}

} // namespace vellory
