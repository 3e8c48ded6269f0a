#include "application.hpp"

#include <QMessageBox>
#include <QStringList>

namespace korvane::ui {

QString ErrorText(const QString& message) {
    if (!message.isEmpty() && message.back() > QChar('.')) return message + '.';
    return message;
}

void ShowError(const std::exception& error, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, "Korvane", ErrorText(QString::fromUtf8(error.what())),
                    QMessageBox::Ok, parent);
    box.exec();
}

QString DialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt takes the patterns from the parentheses of the description.
        QString patterns = parts[i + 1];
        filters << parts[i] +
                       (parts[i].contains('(') ? "" : " (" + patterns.replace(';', ' ') + ")");
    }
    return filters.join(";;");
}

} // namespace korvane::ui
