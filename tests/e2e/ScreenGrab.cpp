// screen_grab FILE.png [WINDOW-ID [SCALE]]: saves the X screen, or one window
// of it, optionally enlarged SCALE times.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <string>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2) return 2;
    const WId window = argc > 2 ? static_cast<WId>(std::stoul(argv[2], nullptr, 0)) : 0;
    const int scale = argc > 3 ? std::stoi(argv[3]) : 1;
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
    return shot.scaled(shot.size() * scale).save(argv[1]) ? 0 : 1;
}
