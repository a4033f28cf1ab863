#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// Qt's strings in GoogleTest's failure messages as text rather than bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (const QString& text : list) {
        *out << (&text == &list.front() ? " \"" : ", \"") << text.toStdString() << '"';
    }
    *out << " }";
}
