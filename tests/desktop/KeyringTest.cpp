// The SMTP password through a real Secret Service: gnome-keyring, unlocked,
// on the session bus of the test's own; read back with libsecret's secret-tool.
#include "platform/Process.h"
#include "tests/desktop/SmtpSettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

class Keyring : public SmtpSettings {
protected:
    void SetUp() override
    {
        SmtpSettings::SetUp();
        for (const char* folder : {"data", "runtime"}) std::filesystem::create_directories(FDir / folder);
        std::filesystem::permissions(FDir / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_DATA_HOME", (FDir / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (FDir / "runtime").c_str(), 1);
        // Unlocked with the password on its standard input, so it never prompts.
        const std::string unlock = WriteFile((FDir / "unlock").string(), "test");
        ASSERT_TRUE(FDaemon.Start("sh",
                                  {"-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"",
                                   unlock},
                                  FOutput.WriteEnd()));
        ASSERT_TRUE(PumpUntil([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets").value();
        }));
    }

    void TearDown() override { FDaemon.Kill(); }

    // What the keyring holds for the program, as another client reads it.
    static QString Lookup()
    {
        QProcess tool;
        tool.start("secret-tool", {"lookup", "server", "org.tethermon.Tethermon", "user", "SMTPPassword"});
        tool.waitForFinished();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    TPipe FOutput;
    TChildProcess FDaemon;
};

TEST_F(Keyring, PasswordGoesToTheSecretServiceAndComesBackAtTheNextStart)
{
    WriteSettings("SMTPSecurity_ItemIndex=1\nSMTPUser_Text=alert\n");
    auto form = Create();
    // The field waits for what the keyring holds, here nothing yet.
    EXPECT_FALSE(form->SMTPPassword->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return form->SMTPPassword->isEnabled(); }));
    EXPECT_TRUE(form->SMTPPassword->text().isEmpty());

    form->SMTPPassword->setText("s3cret pass");
    form->Button1Click();
    EXPECT_TRUE(PumpUntil([] { return Lookup() == "s3cret pass"; })) << Lookup().toStdString();
    EXPECT_TRUE(form->KeyringNote->isHidden());
    form->PExitClick();
    form.reset();
    EXPECT_EQ(SettingsFile().find("s3cret"), std::string::npos) << SettingsFile();

    form = Create();
    EXPECT_TRUE(PumpUntil([&] { return form->SMTPPassword->text() == "s3cret pass"; }));
    EXPECT_TRUE(form->KeyringNote->isHidden());
    // An emptied password is forgotten by the keyring too.
    form->SMTPPassword->clear();
    form->Button1Click();
    EXPECT_TRUE(PumpUntil([] { return Lookup().isEmpty(); }));
}
