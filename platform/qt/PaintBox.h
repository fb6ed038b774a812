#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

// A control that draws nothing itself: its owner paints it through OnPaint.
class TPaintBox final : public QWidget {
public:
    using QWidget::QWidget;

    std::function<void(QPainter& canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!OnPaint) return;
        QPainter canvas(this);
        OnPaint(canvas);
    }
};
