#pragma once

#include <QLabel>

// A one-row label of the status line that never widens its window: a text
// longer than its room ends in "…", and the whole text is its tool tip unless
// a tool tip of its own was given. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Whether the text is cut to fit at the label's present width.
    bool isElided() const;
    // What the label shows on screen.
    QString shownText() const;
    // The tool tip the operator sees on hovering: the own one, else the whole text when cut.
    QString effectiveToolTip() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
