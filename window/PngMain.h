#pragma once

#include "journal/TJournal.h"
#include "mail/MailWorker.h"
#include "monitor/DataFolders.h"
#include "monitor/TAlertQueue.h"
#include "monitor/TClock.h"
#include "monitor/TLinkMonitor.h"
#include "monitor/TPing.h"
#include "platform/Process.h"
#include "platform/qt/DesktopNotifier.h"
#include "platform/qt/FormStorage.h"
#include "platform/qt/Keyring.h"
#include "platform/qt/PaintBox.h"
#include "window/Autostart.h"
#include "window/MetricsEndpoint.h"
#include "window/QualityResponder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <string>

// The program's one window. It builds the monitor when it is created, lives
// in the notification area while the monitor runs (closing it only hides it),
// and tears the monitor down when it is destroyed after Exit.
class TForm1 final : public QWidget, private TMonitorWindow {
public:
    explicit TForm1(TDataFolders folders = TDataFolders::Of(ExecutableDir()));
    ~TForm1() override;

    // Components, named as on the form.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QWidget* Panel1;
    TPaintBox* Graph;
    QLabel* LossJitter;
    QCheckBox* Logging;
    TAutostartBox* Autostart;
    QLineEdit* PingAddress;
    QCheckBox* SendMail;
    QCheckBox* ShowNotifications;
    QCheckBox* HoldAlerts;
    QLineEdit* SMTPServer;
    QSpinBox* SMTPPort;
    QComboBox* SMTPSecurity;  // нет, STARTTLS, SSL/TLS
    QLineEdit* ToAddress;
    QLineEdit* FromAddress;
    QLineEdit* FromUserID;
    QLineEdit* SMTPUser;
    QLineEdit* SMTPPassword;  // kept in the keyring, never in the settings file
    QLabel* KeyringNote;      // shown when no keyring took the password
    QLineEdit* FromName;
    QLineEdit* SubjectBad;
    QLineEdit* SubjectGood;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QLabel* Label11;
    QSystemTrayIcon* Tray;
    QIcon Images[2];
    QMenu* Popup;
    QAction* POpen;
    QAction* PSeparator;
    QAction* PExit;
    QTimer* Timer;
    TFormStorage FormStorage1;

    // Handlers.
    void TrayDblClick();
    void FormCloseQuery(bool& CanClose);
    void PExitClick();
    // Being told to end (a signal, the end of the desktop session): the same
    // shutdown as Exit, with nothing shown to a user who may be gone.
    void Exit();
    void TimerTimer();
    void Button1Click();
    void GraphPaint(QPainter& canvas);
    void DrawHistory();
    void LinkChanged(bool Restored, int32_t t) override;
    void SendAlert(bool Restored) override;
    // Answers a channel-quality query about AddressKey (the responder lets
    // only those through) to ReplyTo: the asker's replyTo, else the asker.
    void DefaultHandler(const QString& ReplyTo);

    // The monitor's state.
    const TPing* PingThread() const { return FPingThread.get(); }
    bool ExitRequested() const { return FExitRequested; }
    TLinkQuality Quality() const { return FMonitor ? FMonitor->Quality() : TLinkQuality::Unknown; }
    uint32_t AddressKey() const { return FAddressKey; }
    const std::string& DisplayName() const { return FDisplayName; }
    const QImage& GraphBitmap() const { return FGraphBitmap; }
    const TLinkMonitor* Monitor() const { return FMonitor ? &*FMonitor : nullptr; }
    const TMetricsEndpoint* MetricsEndpoint() const { return FMetricsEndpoint.get(); }
    const TAlertQueue* Alerts() const { return FAlerts ? &*FAlerts : nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void FormCreate();
    void PreConnect();
    void StartMetrics();
    // Hands the password to the keyring when it was changed.
    void SavePassword();
    // The tray's hint: what is watched, then each line that applies now.
    void ShowTrayHint();
    // Runs action on the window's thread, after what it is doing now.
    template <class F>
    void InWindow(F&& action);
    void FormDestroy();
    void ShowException(const std::exception& error);
    // Tells the user without waiting on them: on standard error, and in a
    // desktop note or, without one, a box that holds nothing up.
    void Tell(const QStringList& problems);
    // What the settings storage found damaged, as the user is told it.
    QString SettingsDamage();
    // A save at the end never waits on the user: a failure goes to standard
    // error and, when the user chose Exit, to a desktop note.
    void SaveAtExit();
    // The worker's latest time; -1 before it starts and once it is gone.
    int32_t PingTime() const;
    // Shows why the ping utility does not work as a line of the tray hint, or
    // drops that line once it works.
    void ShowPingProblem();
    // Runs one handler; a failure that escapes it is shown, and its remaining steps are skipped.
    template <class F>
    void Handle(F&& handler);

    void SetCaption(std::string_view caption) override;
    void ShowTrayPicture(TTrayPicture picture) override;
    void RedrawGraph() override;

    const TDataFolders FFolders;
    TSystemClock FClock;
    TJournal FJournal;
    std::unique_ptr<TPing> FPingThread;
    uint32_t FShownProblem = 0;
    std::string FPingProblem; // as the tray hint shows it
    // The mail session: its own thread, made when start-up reaches it.
    std::unique_ptr<TMailWorker> FMail;
    const TKeyring FKeyring{"org.tethermon.Tethermon"};
    QString FPassword;  // as the keyring, or without one this run, holds it
    // Alerts on their way to the mail session, in the order of the events.
    std::optional<TAlertQueue> FAlerts;
    std::optional<TLinkMonitor> FMonitor;
    TDesktopNotifier FNotifier{"Tethermon", "org.tethermon.Tethermon"};
    // After the monitor and the worker, so that it goes before them: its page reads both.
    std::unique_ptr<TMetricsEndpoint> FMetricsEndpoint;
    bool FExitRequested = false;
    bool FExitChosen = false; // Exit came from the tray menu
    uint32_t FAddressKey = 0;
    std::string FDisplayName;
    QImage FGraphBitmap;
    // Last, so that it goes first: no query reaches a window half torn down.
    std::unique_ptr<TQualityResponder> FQualityResponder;
};
