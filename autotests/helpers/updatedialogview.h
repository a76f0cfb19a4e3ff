#pragma once

#include <QString>

class DialogUpdateControl;
class QLabel;
class QProgressBar;
class QPushButton;

// What the operator sees of the firmware dialog's state.
struct UpdateDialogState {
    QString status;
    bool updateEnabled;
    bool cancelEnabled;
};

extern const UpdateDialogState kUpdateIdle;
extern const UpdateDialogState kUpdateFileChosen;
extern const UpdateDialogState kUpdateWaiting;

// The texts of the boxes that end an upload.
extern const QString kUpdateResultTitle;
extern const QString kUpdateGoodText;
extern const QString kUpdateFailText;
extern const QString kUpdateLateGoodText;

// The firmware dialog seen through its widgets as the operator sees and uses them.
class UpdateDialogView
{
public:
    explicit UpdateDialogView(DialogUpdateControl *shown = nullptr) : dialog(shown) {}

    void setDialog(DialogUpdateControl *shown) { dialog = shown; }

    QLabel *statusLabel() const;
    QLabel *pathLabel() const;
    QPushButton *browseButton() const;
    QPushButton *updateButton() const;
    QPushButton *cancelButton() const;
    QProgressBar *progressBar() const;

    // Compares the status and both buttons with the state; a mismatch fails the test.
    void expectState(const UpdateDialogState &state) const;

    // The operator picks this file (or cancels, for an empty path) through the dialog's
    // button; the caption and folder the file dialog was given are kept.
    void choose(const QString &path);
    QString offeredCaption() const { return caption; }
    QString offeredDirectory() const { return directory; }

private:
    DialogUpdateControl *dialog;
    QString caption;
    QString directory;
};
