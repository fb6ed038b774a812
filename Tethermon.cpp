// Tethermon: watches one network link from the notification area.
#include "ExitSignals.h"
#include "PngMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Closing the window only hides it; the program ends through Exit.
    application.setQuitOnLastWindowClosed(false);
    TForm1 Form1;
    HandleExitSignals([&Form1] { Form1.PExitClick(); });
    Form1.show();
    return application.exec();
}
