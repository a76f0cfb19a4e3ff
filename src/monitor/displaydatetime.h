#pragma once

#include <QDateTime>
#include <QLabel>
#include <QPixmap>

// The maker's logo with the controller's clock written over its top right corner.
class DisplayDateTime : public QLabel
{
    Q_OBJECT

public:
    explicit DisplayDateTime(QWidget *parent = nullptr);

    int logoWidth() const { return logo.width(); }

public slots:
    void newDateTime(QDateTime dt);

private:
    QFont clockFont(QFont font, int room) const;

    QLabel *textLabel = nullptr;
    const QString caption = QStringLiteral("Дата и время контроллера: ");
    QPixmap logo;
};
