/*
 * Looks up the firmware dialog's widgets by object name on each call and stores no pointers to
 * them, so the view can be switched to another dialog between calls. A dialog must be set before
 * any lookup, and a name that is not found gives null. The expected texts are written out here, so
 * a changed wording in the dialog shows up as a failed comparison.
 */
#include "helpers/updatedialogview.h"

#include "update/dialogupdatecontrol.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

const UpdateDialogState kUpdateIdle{QStringLiteral("Выберите файл прошивки."), false, true};
const UpdateDialogState kUpdateFileChosen{QStringLiteral("Выберите файл прошивки."), true, true};
const UpdateDialogState kUpdateWaiting{QStringLiteral("Ждём ответа контроллера."), false, false};

const QString kUpdateResultTitle = QStringLiteral("Обновление");
const QString kUpdateGoodText = QStringLiteral("Обновление контроллера удачно запущено.\n"
                                               "Ждите перезагрузки контроллера, примерно 5-10 минут.");
const QString kUpdateFailText = QStringLiteral("Обновление не удачно");
const QString kUpdateLateGoodText = QStringLiteral("Контроллер подтвердил обновление после истечения времени ожидания.");

QLabel *UpdateDialogView::statusLabel() const
{
    return dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
}

QLabel *UpdateDialogView::pathLabel() const
{
    return dialog->findChild<QLabel *>(QStringLiteral("pathLabel"));
}

QPushButton *UpdateDialogView::browseButton() const
{
    return dialog->findChild<QPushButton *>(QStringLiteral("browseButton"));
}

QPushButton *UpdateDialogView::updateButton() const
{
    return dialog->findChild<QPushButton *>(QStringLiteral("updateButton"));
}

QPushButton *UpdateDialogView::cancelButton() const
{
    return dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
}

QProgressBar *UpdateDialogView::progressBar() const
{
    return dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

void UpdateDialogView::expectState(const UpdateDialogState &state) const
{
    // A failed QCOMPARE returns from this function alone: the later comparisons are skipped, but
    // the calling test runs on unless it asks QTest::currentTestFailed().
    QCOMPARE(statusLabel()->text(), state.status);
    QCOMPARE(updateButton()->isEnabled(), state.updateEnabled);
    QCOMPARE(cancelButton()->isEnabled(), state.cancelEnabled);
}

void UpdateDialogView::choose(const QString &path)
{
    // Must be installed before the click, which emits clicked() within the same call. The lambda
    // holds this view's address, so the view has to outlive any use of the chooser.
    dialog->setFileChooser([this, path](QWidget *, const QString &offered, const QString &folder) {
        caption = offered;
        directory = folder;
        return path;
    });
    browseButton()->click();
}
