#pragma once

#include <QString>
#include <QWidget>

#include <vector>

// Keeps listed properties of a window's controls, and the window's placement,
// in an ini file, in a group named after the window's class. A line edit and
// a multi-line edit keep their "Text", a check box its "Checked", a combo box
// its "ItemIndex" and a spin box its "Value"; each value is named after the
// control, "_" and the property.
//
// A settings file that cannot be read or parsed whole, that is no regular
// file (a folder, a FIFO, a device) or that is larger than MaxSize never
// stops a restore: what can be read is used, and the file is moved aside
// (to FileName() + ".bad", or ".bad.N" when that is taken) before any save
// writes over it. A damaged file that cannot be moved aside is never
// written over.
class TFormStorage {
public:
    static constexpr qint64 MaxSize = 16 << 20;

    // What a restore or a save found wrong with the settings file.
    struct TDamage {
        QString Reason; // empty when nothing was wrong
        QString KeptAs; // where the damaged file now is; empty when it could not be moved
    };

    TFormStorage(QWidget& form, QString section, QString fileName);

    // Line edits, multi-line edits, check boxes, combo boxes and spin boxes,
    // in the order they are saved.
    void SetStoredProps(std::vector<QWidget*> controls) { FStoredProps = std::move(controls); }

    // Never raises: a damaged file is moved aside and told by TakeDamage().
    void Restore();
    // Raises std::runtime_error when the settings file cannot be written.
    void Save();
    // A save is due at destruction unless one was made, or tried, after the
    // last restore.
    bool Saved() const { return FSaved; }
    // The damage found since the last call; each damage is told once.
    TDamage TakeDamage();

    const QString& FileName() const { return FFileName; }

    const int Version = 0;

private:
    // Why the file in the settings' place cannot be handed to QSettings, which
    // would wait on a FIFO for ever; empty for a regular file or none.
    QString Inspect() const;
    void MoveAside(const QString& reason);
    // Loads what can be read; returns why not all of it could be.
    QString Load();

    QWidget& FForm;
    QString FSection;
    QString FFileName;
    std::vector<QWidget*> FStoredProps;
    bool FRestored = false;
    bool FSaved = false;
    TDamage FDamage;
    // A damaged file that could not be moved aside holds the file's place.
    bool FStuck = false;
};
