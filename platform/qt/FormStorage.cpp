#include "platform/qt/FormStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSpinBox>

#include <stdexcept>

namespace {

bool IsBlank(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

QString Trimmed(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// An unquoted value with commas reads back as a list; it was one text.
QString ReadText(const QSettings& settings, const QString& name, const QString& fallback)
{
    const QVariant value = settings.value(name, fallback);
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(", ") : value.toString();
}

void Check(const QSettings& settings, const char* what)
{
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(QString("Cannot %1 the settings file %2")
                                     .arg(what, settings.fileName())
                                     .toStdString());
}

} // namespace

TFormStorage::TFormStorage(QWidget& form, QString section, QString fileName)
    : FForm(form), FSection(std::move(section)), FFileName(std::move(fileName))
{
}

void TFormStorage::Restore()
{
    QSettings settings(FileName(), QSettings::IniFormat);
    Check(settings, "read");
    settings.beginGroup(FSection);
    FRestored = true;
    FSaved = false;
    if (settings.value("FormVersion", 0).toInt() < Version) return;

    if (settings.contains("Left") && settings.contains("Top"))
        FForm.move(settings.value("Left").toInt(), settings.value("Top").toInt());
    if (settings.value("State").toString() == "Minimized")
        FForm.setWindowState(FForm.windowState() | Qt::WindowMinimized);

    for (QWidget* control : FStoredProps) {
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(Trimmed(ReadText(settings, edit->objectName() + "_Text", edit->text())));
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            memo->setPlainText(Trimmed(ReadText(settings, memo->objectName() + "_Text", memo->toPlainText())));
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            const QString text = ReadText(settings, box->objectName() + "_Checked", {});
            if (text.compare("True", Qt::CaseInsensitive) == 0) box->setChecked(true);
            if (text.compare("False", Qt::CaseInsensitive) == 0) box->setChecked(false);
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // A number that names none of the items leaves the box as it is.
            bool ok = false;
            const int index = ReadText(settings, combo->objectName() + "_ItemIndex", {}).toInt(&ok);
            if (ok && index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            bool ok = false;
            const int value = ReadText(settings, spin->objectName() + "_Value", {}).toInt(&ok);
            if (ok && value >= spin->minimum() && value <= spin->maximum()) spin->setValue(value);
        }
    }
}

void TFormStorage::Save()
{
    if (!FRestored) return;
    QSettings settings(FileName(), QSettings::IniFormat);
    settings.beginGroup(FSection);
    settings.setValue("FormVersion", Version);
    settings.setValue("Left", FForm.pos().x());
    settings.setValue("Top", FForm.pos().y());
    settings.setValue("State", FForm.isMinimized() ? "Minimized" : "Normal");
    settings.setValue("PixelsPerInch", FForm.logicalDpiY());
    for (QWidget* control : FStoredProps) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            settings.setValue(edit->objectName() + "_Text", Trimmed(edit->text()));
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            settings.setValue(memo->objectName() + "_Text", Trimmed(memo->toPlainText()));
        else if (auto* box = qobject_cast<QCheckBox*>(control))
            settings.setValue(box->objectName() + "_Checked", box->isChecked() ? "True" : "False");
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            settings.setValue(combo->objectName() + "_ItemIndex", QString::number(combo->currentIndex()));
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            settings.setValue(spin->objectName() + "_Value", QString::number(spin->value()));
    }
    settings.sync();
    Check(settings, "write");
    FSaved = true;
}
