#include "window/PngMain.h"

#include "monitor/LossJitter.h"
#include "monitor/QualityQuery.h"
#include "monitor/TOptions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QShowEvent>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int FailedConnectBeeps = 13;
// No wait of the mail session lasts longer; the monitor never waits on it.
constexpr int MailTimeOutMs = 60'000;
// How long the end of the program waits for the server to answer QUIT.
constexpr std::chrono::seconds QuitGrace{2};
// How long the end of the program waits for the desktop to take a note.
constexpr int ExitNoteWaitMs = 2000;

// Beside Ping.log.
constexpr const char* HeldAlertsFileName = "HeldAlerts.txt";

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The items of SMTPSecurity, in their order.
constexpr TSmtpSecurity Securities[] = {ssNone, ssStartTls, ssTls};
const QString PasswordKey = "SMTPPassword";

// A name as shown in the caption, the tray hint and a notification: a
// control character from Ping.ini (a line break, say) must not change what
// the line says.
QString Shown(QString text)
{
    text.removeIf([](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    return text;
}

void Report(const std::exception& error) { std::fprintf(stderr, "tethermon: %s\n", error.what()); }

// The settings of every Tethermon of this user.
QString SettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/tethermon.conf";
}

} // namespace

TForm1::TForm1(TDataFolders folders)
    : FormStorage1(*this, "TForm1", SettingsFile()), FFolders(std::move(folders)), FJournal(FFolders.State + "Ping.log")
{
    CreateComponents();
    FormCreate();
}

TForm1::~TForm1()
{
    if (!FormStorage1.Saved()) SaveAtExit();
    FormDestroy();
}

template <class F>
void TForm1::Handle(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

void TForm1::ShowException(const std::exception& error)
{
    QMessageBox::critical(this, "Tethermon", QString::fromUtf8(error.what()));
}

void TForm1::Tell(const QStringList& problems)
{
    QStringList told = problems;
    told.removeAll(QString());
    if (told.isEmpty()) return;
    for (const QString& problem : told) std::fprintf(stderr, "tethermon: %s\n", qPrintable(problem));
    const QString text = told.join('\n');
    FNotifier.Show("Tethermon", text, TDesktopNotifier::TUrgency::Normal, false, [this, text] {
        auto* box = new QMessageBox(QMessageBox::Warning, "Tethermon", text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
}

QString TForm1::SettingsDamage()
{
    const TFormStorage::TDamage damage = FormStorage1.TakeDamage();
    if (damage.Reason.isEmpty()) return {};
    if (damage.KeptAs.isEmpty())
        return QString("Файл настроек %1 повреждён (%2) и не отложен в сторону: он не будет перезаписан")
            .arg(FormStorage1.FileName(), damage.Reason);
    return QString("Файл настроек %1 повреждён (%2): взято то, что удалось прочитать, а сам файл сохранён как %3")
        .arg(FormStorage1.FileName(), damage.Reason, damage.KeptAs);
}

// Nothing here waits on the user: what went wrong is told once the monitor
// runs, and a failure that escapes a step skips the steps after it.
void TForm1::FormCreate()
{
    QStringList problems;
    try {
        FFolders.MakeState();
        FormStorage1.Restore();
        problems << SettingsDamage();

        FDisplayName = Text(PingAddress);
        FAddressKey = AddressKeyOf(FDisplayName);

        // The history starts empty (every entry no reply) inside the monitor,
        // which needs the limits and the display name of the options file.
        std::string optionsProblem;
        const TOptions options = TOptions::Read(FFolders.Options + "Ping.ini", FDisplayName, &optionsProblem);
        problems << QString::fromStdString(optionsProblem);
        FDisplayName = options.DisplayName;
        FMonitor.emplace(FClock, static_cast<TMonitorWindow&>(*this), FJournal,
                         TTickInputs{.GetPingTime = [this] { return PingTime(); },
                                     .SendMail = [this] { return SendMail->isChecked(); },
                                     .Logging = [this] { return Logging->isChecked(); }},
                         options);

        FAlerts.emplace(FClock, FJournal, FDisplayName, THeldAlertsFile(FFolders.State + HeldAlertsFileName),
                        TAlertQueue::TInputs{.Hold = [this] { return HoldAlerts->isChecked(); },
                                             .Logging = [this] { return Logging->isChecked(); },
                                             .Send = [this](const TMailMessage& alert) { FMail->Send(alert); },
                                             .OnChanged = [this] { ShowTrayHint(); }});
        if (FAlerts->Load() == THeldAlertsFile::TLoad::SetAside)
            std::fprintf(stderr, "tethermon: %s%s is damaged or not ours; set aside as %s.damaged\n",
                         FFolders.State.c_str(), HeldAlertsFileName, HeldAlertsFileName);
        ShowTrayHint();
        if (Logging->isChecked()) FJournal.StartEntry(FClock.Now(), FDisplayName);
        // Without a session bus nobody can ask: the monitor runs on and says nothing.
        FQualityResponder = std::make_unique<TQualityResponder>(
            FAddressKey, [this](const QString& replyTo) { DefaultHandler(replyTo); });

        FMonitor->ShowTrayDown();
        Tray->show();

        FPingThread = std::make_unique<TPing>(Text(PingAddress));
        PreConnect();
        StartMetrics();
        Timer->start();
    } catch (const std::exception& error) {
        problems << QString::fromUtf8(error.what());
    }
    Tell(problems);
}

// The session runs on the mail worker's thread, and nothing of it runs on
// this one: whatever the server does, the tick, caption, graph, journal and
// query answers go on, and the monitor starts at once. Outcomes come back
// here through InWindow.
void TForm1::PreConnect()
{
    const QString base = windowTitle();
    setWindowTitle(base + " (Connecting to SMTP-server...)");
    const auto onConnected = [this, base](bool connected) {
        if (connected) {
            setWindowTitle(base + " (Connected to SMTP-server)");
            return;
        }
        setWindowTitle(base + " (Not connected to SMTP-server)");
        for (int i = 0; i < FailedConnectBeeps; ++i) QApplication::beep();
    };
    FMail = std::make_unique<TMailWorker>(TMailWorker::TEvents{
        .OnConnected = [this, onConnected](bool connected) { InWindow([=] { onConnected(connected); }); },
        .OnSending = [this] { InWindow([] { QApplication::beep(); }); },
        .OnDone = [this](const TMailMessage&, bool sent) {
            InWindow([this, sent] {
                FMonitor->Metrics().CountAlert(sent);
                FAlerts->Done(sent);
            });
        }});
    FMail->Connect();
    TMailWorker::TSession session;
    session.Host = Text(SMTPServer);
    session.Port = SMTPPort->value();
    session.UserID = Text(FromUserID);
    session.TimeOutMs = MailTimeOutMs;
    session.Security = Securities[std::clamp(SMTPSecurity->currentIndex(), 0, 2)];
    session.UserName = Text(SMTPUser);
    if (session.UserName.empty()) {
        FMail->Open(std::move(session));
        return;
    }
    // The session waits for its password, and so do the alerts given meanwhile;
    // the field, so that nothing typed is overwritten by what the keyring says.
    SMTPPassword->setEnabled(false);
    FKeyring.Read(PasswordKey, this, [this, session](bool available, const QString& secret) mutable {
        FPassword = secret;
        SMTPPassword->setText(secret);
        SMTPPassword->setEnabled(true);
        KeyringNote->setVisible(!available);
        session.Password = secret.toStdString();
        FMail->Open(std::move(session));
    });
}

// Without a keyring the password cannot outlive this run, so the session
// takes it at its next connection; with one, it counts from the next start.
void TForm1::SavePassword()
{
    const QString password = SMTPPassword->text();
    if (password == FPassword) return;
    FPassword = password;
    FKeyring.Write(PasswordKey, password, this, [this, password](bool stored) {
        KeyringNote->setVisible(!stored);
        if (!stored && FMail) FMail->SetPassword(password.toStdString());
    });
}

// The page is made on the server's thread from the monitor's figures and the
// worker's counts, both made for that; it shows the address as written in
// the settings, and no other setting.
void TForm1::StartMetrics()
{
    FMetricsEndpoint = std::make_unique<TMetricsEndpoint>(SettingsFile(), [this, address = Text(PingAddress)] {
        return FMonitor->Metrics().Page(address, {FPingThread->Replies(), FPingThread->Timeouts()});
    });
    ShowTrayHint();
}

template <class F>
void TForm1::InWindow(F&& action)
{
    QMetaObject::invokeMethod(this, std::forward<F>(action), Qt::QueuedConnection);
}

// A failure here is reported on standard error: a box would keep the
// program alive.
void TForm1::FormDestroy()
{
    try {
        Timer->stop();
        FMetricsEndpoint.reset();
        if (FMonitor && FMonitor->Quality() != TLinkQuality::NoLink) FMonitor->WriteStatistics();

        // Stopping the worker is a request and a join, bounded whatever its child does.
        FPingThread.reset();

        if (Logging->isChecked()) FJournal.StopEntry(FClock.Now(), FDisplayName);
        if (FMail) FMail->Stop(QuitGrace);
        FGraphBitmap = QImage();
    } catch (const std::exception& error) {
        Report(error);
    }
}

void TForm1::TrayDblClick()
{
    show();
    raise();
    activateWindow();
}

void TForm1::FormCloseQuery(bool& CanClose)
{
    CanClose = FExitRequested;
    if (!CanClose) hide();
}

void TForm1::PExitClick()
{
    FExitChosen = true;
    Exit();
}

void TForm1::Exit()
{
    FExitRequested = true;
    close();
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        FormStorage1.Restore();
        Tell({SettingsDamage()});
    }
    QWidget::showEvent(event);
    // A page is laid out when it is first shown, but the graph is drawn at every
    // tick, seen or not: show each page once, before anything is painted.
    if (FGraphBitmap.isNull()) {
        const int current = PageControl1->currentIndex();
        for (int i = 0; i < PageControl1->count(); ++i) PageControl1->setCurrentIndex(i);
        PageControl1->setCurrentIndex(current);
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
        event->ignore();
        return;
    }
    SaveAtExit();
    event->accept();
    QCoreApplication::quit();
}

void TForm1::SaveAtExit()
{
    try {
        FormStorage1.Save();
    } catch (const std::exception& error) {
        Report(error);
        if (FExitChosen)
            FNotifier.ShowAndWait("Tethermon", "Настройки не сохранены: " + QString::fromUtf8(error.what()),
                                  TDesktopNotifier::TUrgency::Normal, ExitNoteWaitMs);
    }
    const QString damage = SettingsDamage();
    if (!damage.isEmpty()) std::fprintf(stderr, "tethermon: %s\n", qPrintable(damage));
}

void TForm1::TimerTimer()
{
    Handle([this] {
        FMonitor->TimerTimer();
        FAlerts->Poll();
    });
    ShowPingProblem();
}

void TForm1::ShowPingProblem()
{
    // Nothing is copied while the problem stays the same.
    if (!FPingThread || FPingThread->ProblemChanges() == FShownProblem) return;
    FShownProblem = FPingThread->ProblemChanges();
    FPingProblem = FPingThread->Problem();
    ShowTrayHint();
}

void TForm1::Button1Click()
{
    Handle([this] {
        FormStorage1.Save();
        SavePassword();
        QString text = "При изменении пингуемого адреса, адреса SMTP-сервера\n"
                       "или логина необходимо перезапустить программу !";
        if (SMTPPort->value() != 25 || SMTPSecurity->currentIndex() != 0 || !SMTPUser->text().isEmpty() ||
            !SMTPPassword->text().isEmpty())
            text += "\nЭто относится и к порту SMTP, шифрованию, пользователю и паролю SMTP.";
        QMessageBox box(QMessageBox::NoIcon, "Tethermon", text, QMessageBox::Ok, this);
        box.exec();
    });
}

void TForm1::ShowTrayHint()
{
    QStringList lines{"Контроль связи с " + Shown(QString::fromStdString(FDisplayName))};
    if (!FPingProblem.empty()) lines << QString::fromStdString("Ping не работает: " + FPingProblem);
    if (FAlerts && FAlerts->Pending() > 0) lines << QString("Оповещений в очереди: %1").arg(FAlerts->Pending());
    if (FMetricsEndpoint && !FMetricsEndpoint->Problem().isEmpty()) lines << FMetricsEndpoint->Problem();
    Tray->setToolTip(lines.join('\n'));
}

void TForm1::LinkChanged(bool Restored, int32_t t)
{
    if (ShowNotifications->isChecked()) {
        const std::string text = Restored ? FDisplayName + " - связь восстановлена, " + std::to_string(t) + " мс"
                                          : FDisplayName + " - канал недоступен";
        // The restoration takes the place of the loss, which is critical and
        // so stays on the screen until then.
        FNotifier.Show("Tethermon", Shown(QString::fromStdString(text)),
                       Restored ? TDesktopNotifier::TUrgency::Normal : TDesktopNotifier::TUrgency::Critical,
                       Restored);
    }
    FAlerts->Retry();
}

// The queue hands the alerts to the mail worker in the order of the events.
// As designed, a lost alert leaves no trace: the next change of the link
// sends a new one; with HoldAlerts ticked it is kept and sent later.
void TForm1::SendAlert(bool Restored)
{
    TMailMessage alert;
    alert.FromAddress = Text(FromAddress);
    alert.FromName = Text(FromName);
    alert.ToAddress = Text(ToAddress);
    alert.Subject = Text(Restored ? SubjectGood : SubjectBad);
    // The memo's text is the body; text beyond ASCII is declared as UTF-8.
    const QString memo = Memo1->toPlainText();
    if (!memo.isEmpty()) {
        for (const QString& line : memo.split('\n')) alert.Body.push_back(line.toStdString());
        if (std::any_of(memo.begin(), memo.end(), [](QChar c) { return c.unicode() > 127; })) alert.Charset = "utf-8";
    }
    FAlerts->Add(Restored, std::move(alert));
}

void TForm1::DefaultHandler(const QString& ReplyTo)
{
    FQualityResponder->Answer(ReplyTo, WireValue(Quality()), PingTime());
}

int32_t TForm1::PingTime() const
{
    return FPingThread ? FPingThread->GetPingTime() : -1;
}

void TForm1::SetCaption(std::string_view caption)
{
    setWindowTitle(Shown(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()))));
}

void TForm1::ShowTrayPicture(TTrayPicture picture)
{
    Tray->setIcon(Images[static_cast<int>(picture)]);
}

void TForm1::RedrawGraph()
{
    DrawHistory();
    Graph->update();
    LossJitter->setText(QString::fromStdString(TLossJitter::Of(FMonitor->History()).Text()));
}

void TForm1::DrawHistory()
{
    if (FGraphBitmap.isNull()) FGraphBitmap = QImage(THistory::Size, Graph->height() - 1, QImage::Format_RGB32);
    const int H = FGraphBitmap.height();
    QPainter canvas(&FGraphBitmap);
    canvas.fillRect(0, 0, THistory::Size, H, Graph->palette().color(Graph->backgroundRole()));
    canvas.setPen(QPen(QColor(0, 0, 255), 2));
    const THistory::TRows rows = FMonitor->History().Rows(H);
    QPoint points[THistory::Size];
    for (int i = 0; i < THistory::Size; ++i) points[i] = QPoint(i, rows[i]);
    canvas.drawPolyline(points, THistory::Size);
}

void TForm1::GraphPaint(QPainter& canvas)
{
    const int W = Graph->width(), C = Graph->height();
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.drawLine(0, 0, 0, C - 1);
    canvas.drawLine(0, C - 1, W - 1, C - 1);
    canvas.drawImage(2, 0, FGraphBitmap);
}
