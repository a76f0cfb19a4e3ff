#pragma once

#include <QDateTime>
#include <QLabel>
#include <QPixmap>

// The maker's logo with the controller's clock written over its top right corner and,
// while the live state is not current, a line beneath saying when it was received and
// for how long nothing newer has come.
class DisplayDateTime : public QLabel
{
    Q_OBJECT

public:
    explicit DisplayDateTime(QWidget *parent = nullptr);

    int logoWidth() const { return logo.width(); }
    QString clockText() const;
    // The age line; empty while the live state is current.
    QString ageText() const;

public slots:
    void newDateTime(QDateTime dt);
    // receivedAt is the PC's time of the newest live state.
    void showDataAge(const QDateTime &receivedAt, qint64 seconds);
    void hideDataAge();

private:
    QFont clockFont(QFont font, const QString &widest, int room) const;

    QLabel *textLabel = nullptr;
    QLabel *ageLabel = nullptr;
    const QString caption = QStringLiteral("Дата и время контроллера: ");
    QPixmap logo;
};
