#pragma once

#include <QLineEdit>

// A text field of the settings form that knows which controller parameter it edits,
// so that one leaving check can serve every field.
class QQLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QQLineEdit(QWidget *parent = nullptr);

    quint8 id = 0;
};
