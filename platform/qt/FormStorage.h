#pragma once

#include <QString>
#include <QWidget>

#include <vector>

// Keeps listed properties of a window's controls, and the window's placement,
// in an ini file, in a group named after the window's class. A line edit and
// a multi-line edit keep their "Text", a check box its "Checked", a combo box
// its "ItemIndex" and a spin box its "Value"; each value is named after the
// control, "_" and the property.
class TFormStorage {
public:
    TFormStorage(QWidget& form, QString section, QString fileName);

    // Line edits, multi-line edits, check boxes, combo boxes and spin boxes,
    // in the order they are saved.
    void SetStoredProps(std::vector<QWidget*> controls) { FStoredProps = std::move(controls); }

    // Both raise std::runtime_error when the settings file cannot be used.
    void Restore();
    void Save();
    // A save is due at destruction unless one came after the last restore.
    bool Saved() const { return FSaved; }

    const QString& FileName() const { return FFileName; }

    const int Version = 0;

private:
    QWidget& FForm;
    QString FSection;
    QString FFileName;
    std::vector<QWidget*> FStoredProps;
    bool FRestored = false;
    bool FSaved = false;
};
