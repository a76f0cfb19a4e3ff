#pragma once

#include <QByteArray>
#include <QDialog>
#include <QMessageBox>
#include <QSet>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// "Обновление контроллера": the operator picks a firmware file and uploads it to the
// controller; the dialog follows the upload and tells how it ended.
class DialogUpdateControl : public QDialog
{
    Q_OBJECT

public:
    // The firmware file chosen last (its path).
    QString chosenFile() const { return filePath; }
    // Asks the operator for a file: (parent, caption, starting point) -> chosen path or empty.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &)>;

    explicit DialogUpdateControl(QWidget *parent = nullptr);

    // Qt's own file dialog unless replaced; tests answer through their own chooser.
    void setFileChooser(FileChooser chooser);
    // How long an upload of this many bytes is waited for: the link's own worst case,
    // unless a shorter limit was set for a test.
    int waitLimitMs(qint64 imageBytes) const;
    // 0 or less: back to the link's worst case.
    void setWaitLimitMs(int ms) { waitLimitOverrideMs = ms; }

signals:
    void sigUpdateGO(QByteArray image);
    void sigTextToMWindow(QString title, QString text);

public slots:
    void slotSelectUpdateFile();
    void slotUpdateGo();
    void slotUpdateGood();
    void slotUpdateFail();
    // The link's report of how much of the image has gone out.
    void slotUploadProgress(qint64 sent, qint64 total);

private:
    QWidget *createFileGroup();
    QLayout *createButtonRow();
    enum class Answer { ToAwaitedUpload, ToGivenUpUpload, ToNoUpload };
    Answer takeAnswer();
    void endAwaitedUpload();
    void tellOperator(QMessageBox::Icon icon, const QString &text);
    void resetAndClose();

    QString filePath = QStringLiteral("/home");
    QLabel *statusLabel = nullptr;
    QLabel *pathLabel = nullptr;
    QPushButton *browseButton = nullptr;
    QPushButton *updateButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QTimer *waitTimer = nullptr;
    QProgressBar *progressBar = nullptr;
    FileChooser chooseFile;
    int waitLimitOverrideMs = 0;

    // The link answers uploads one by one, in the order they were handed over, once
    // each: counting tells which upload an answer belongs to.
    quint64 uploadsHandedOver = 0;
    quint64 answersReceived = 0;
    quint64 awaitedUpload = 0;   // 0: none
    // Uploads the time limit gave up whose answer has not come yet.
    QSet<quint64> givenUpUploads;
};
