/*
 * Passes the parent on to QLineEdit; id stays 0 until it is assigned from outside.
 */
#include "settings/qqlineedit.h"

QQLineEdit::QQLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}
