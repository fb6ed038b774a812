// Tethermon: watches one network link from the notification area.
#include "platform/qt/ExitSignals.h"
#include "window/PngMain.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv)
{
    // Being told to end, by a signal or by the end of the desktop session, runs
    // the same orderly shutdown as Exit, so the journal gets its stop entry;
    // from the first moment, so that a signal never kills a program half started.
    CatchExitSignals();
    QApplication application(argc, argv);
    // Closing the window only hides it; the program ends through Exit.
    application.setQuitOnLastWindowClosed(false);
    TForm1 Form1;
    HandleExitSignals([&Form1] { Form1.PExitClick(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &Form1,
                     [&Form1] { Form1.PExitClick(); }, Qt::QueuedConnection);
    // Exit can be chosen while a start-up failure is being shown; the window
    // has then closed, and the event loop would wait for nothing.
    if (Form1.ExitRequested()) return 0;
    Form1.show();
    return application.exec();
}
