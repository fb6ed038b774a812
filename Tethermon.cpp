// Tethermon: watches one network link from the notification area.
#include "platform/qt/ExitSignals.h"
#include "window/PngMain.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Closing the window only hides it; the program ends through Exit.
    application.setQuitOnLastWindowClosed(false);
    TForm1 Form1;
    // Being told to end, by a signal or by the end of the desktop session, runs
    // the same orderly shutdown as Exit, so the journal gets its stop entry.
    HandleExitSignals([&Form1] { Form1.PExitClick(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &Form1,
                     [&Form1] { Form1.PExitClick(); }, Qt::QueuedConnection);
    Form1.show();
    return application.exec();
}
