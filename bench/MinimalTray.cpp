// The least a tray monitor does, for comparison: a tray icon, and a one-second
// timer that retitles the window and redraws a 200-point line off screen.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(414, 393);
    QPixmap picture(32, 32);
    picture.fill(Qt::green);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    QImage graph(200, 354, QImage::Format_RGB32);
    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        window.setWindowTitle(QString("minimal - %1 ms").arg(++tick));
        QPainter canvas(&graph);
        canvas.fillRect(graph.rect(), Qt::lightGray);
        canvas.setPen(QPen(Qt::blue, 2));
        QPoint points[200];
        for (int i = 0; i < 200; ++i) points[i] = QPoint(i, (i * 7 + tick) % 354);
        canvas.drawPolyline(points, 200);
        window.update();
    });
    timer.start(1000);
    window.show();
    return application.exec();
}
